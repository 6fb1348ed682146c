#include "notecollection.h"

#include "notekey.h"
#include "parallel.h"
#include "settings.h"
#include "tag.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace {

// Suppresses the current-note signal while the collection rearranges rows,
// and reports one change at the end when the current note really changed.
class CurrentGuard
{
public:
    CurrentGuard(NoteCollection *collection, bool &suppress, bool report)
        : collection(collection)
        , suppress(suppress)
        , report(report)
        , before(collection->currentNote())
        , wasSuppressed(suppress)
    {
        suppress = true;
    }
    ~CurrentGuard()
    {
        suppress = wasSuppressed;
        if (!report || suppress)
            return;
        Note *after = collection->currentNote();
        // The search through the whole list is paid only when reporting.
        if (before && collection->indexOf(before) < 0)
            before = nullptr; // destroyed meanwhile
        if (after != before)
            emit collection->currentNoteChanged(after, before);
    }
    Note *previous() const { return before; }

private:
    NoteCollection *collection;
    bool &suppress;
    bool report;
    Note *before;
    bool wasSuppressed;
};

} // namespace

NoteCollection::NoteCollection(Settings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , rows(&list, settings)
    , selection(&rows)
{
    filterLabel = TagList::AllNotes;
    connect(&selection, &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current, const QModelIndex &previous) {
                if (!suppressCurrent)
                    emit currentNoteChanged(rows.noteAt(current), rows.noteAt(previous));
            });
}

NoteCollection::~NoteCollection()
{
    // The model and selection model go after this body; they must not look
    // at deleted notes.
    rows.beginReset();
    QVector<Note *> old;
    old.swap(list);
    rows.endReset();
    qDeleteAll(old);
}

int NoteCollection::nonDeletedCount() const
{
    int count = 0;
    for (const Note *note : list) {
        if (!note->deleted)
            ++count;
    }
    return count;
}

int NoteCollection::indexOf(const Note *note) const
{
    return list.indexOf(const_cast<Note *>(note));
}

Note *NoteCollection::currentNote() const
{
    return rows.noteAt(selection.currentIndex());
}

void NoteCollection::setCurrentNote(Note *note)
{
    const QModelIndex index = rows.indexOf(note);
    if (index.isValid())
        selection.setCurrentIndex(index,
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        selection.setCurrentIndex(QModelIndex(), QItemSelectionModel::Clear);
}

bool NoteCollection::goesBefore(const Note *a, const Note *b) const
{
    if (a->pinned != b->pinned)
        return a->pinned;
    if (settings->sorttype == 1)
        return a->modify >= b->modify;
    return a->title.toLower() <= b->title.toLower();
}

int NoteCollection::placeAmongOthers(const Note *note, int self) const
{
    // The list is kept in order, so "the first note this one goes before"
    // is a partition point; the note itself, if present, is skipped. The
    // result counts positions in the list without the note.
    const int others = list.size() - (self >= 0 ? 1 : 0);
    const QString key = settings->sorttype == 1 ? QString() : note->title.toLower();
    const auto before = [&](const Note *other) {
        if (note->pinned != other->pinned)
            return note->pinned;
        if (settings->sorttype == 1)
            return note->modify >= other->modify;
        return key <= other->title.toLower();
    };
    int low = 0;
    int high = others;
    while (low < high) {
        const int mid = low + (high - low) / 2;
        const int real = self >= 0 && mid >= self ? mid + 1 : mid;
        if (before(list.at(real)))
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

int NoteCollection::insertIndex(const Note *note) const
{
    const int self = indexOf(note);
    const int place = placeAmongOthers(note, self);
    const int others = list.size() - (self >= 0 ? 1 : 0);
    if (place >= others)
        return -1;
    return self >= 0 && place >= self ? place + 1 : place;
}

void NoteCollection::insertAt(int index, Note *note, bool select)
{
    list.insert(index, note);
    note->item = &rows;
    rows.noteInserted(index);
    if (select)
        setCurrentNote(note);
}

Note *NoteCollection::takeAt(int index)
{
    Note *note = list.at(index);
    rows.noteAboutToBeRemoved(index);
    list.remove(index);
    rows.noteRemoved();
    note->item = nullptr;
    return note;
}

void NoteCollection::addNote(Note *note, bool select)
{
    const int index = insertIndex(note);
    insertAt(index < 0 ? list.size() : index, note, select);
}

bool NoteCollection::reposition(Note *note, bool select)
{
    const int from = indexOf(note);
    if (from < 0)
        return false;
    const int to = placeAmongOthers(note, from);
    if (to == from)
        return false; // already in its place
    // The list's current-row signal stays quiet: the note only moves.
    CurrentGuard guard(this, suppressCurrent, false);
    list.move(from, to);
    rows.noteMoved(from, to);
    if (select)
        setCurrentNote(note);
    return true;
}

void NoteCollection::sortList(QVector<Note *> &notes) const
{
    // Equal to inserting the notes one by one at their insertIndex: sorted
    // by key, and among equal keys the later arrival first. A stable sort of
    // the reversed arrival order gives exactly that in O(n log n).
    const int count = notes.size();
    std::vector<int> order(static_cast<size_t>(count));
    std::iota(order.rbegin(), order.rend(), 0);
    const bool byDate = settings->sorttype == 1;
    std::vector<QString> keys;
    if (!byDate) {
        keys.reserve(size_t(count));
        for (const Note *note : std::as_const(notes))
            keys.push_back(note->title.toLower());
    }
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const Note *na = notes.at(a);
        const Note *nb = notes.at(b);
        if (na->pinned != nb->pinned)
            return na->pinned;
        if (byDate)
            return na->modify > nb->modify;
        return keys[size_t(a)] < keys[size_t(b)];
    });
    QVector<Note *> sorted;
    sorted.reserve(count);
    for (const int i : order)
        sorted.append(notes.at(i));
    notes.swap(sorted);
}

void NoteCollection::resort()
{
    CurrentGuard guard(this, suppressCurrent, true);
    Note *current = guard.previous();
    rows.beginReset();
    sortList(list);
    rows.endReset();
    if (current)
        setCurrentNote(current);
}

void NoteCollection::replaceAll(std::vector<std::unique_ptr<Note>> notes)
{
    emit aboutToReplaceAll();
    CurrentGuard guard(this, suppressCurrent, true);
    rows.beginReset();
    QVector<Note *> old;
    old.swap(list);
    list.reserve(int(notes.size()));
    for (auto &note : notes)
        list.append(note.release());
    // Done once here, on both cores for a large collection, so that the
    // first search keystroke does not pay for it.
    NoteRow *row = &rows;
    visitAll([row](Note *note) {
        note->item = row;
        note->prepareSearchText();
    });
    sortList(list);
    rows.endReset();
    qDeleteAll(old);
}

std::vector<std::unique_ptr<Note>> NoteCollection::takeAll()
{
    emit aboutToReplaceAll();
    CurrentGuard guard(this, suppressCurrent, true);
    rows.beginReset();
    QVector<Note *> old;
    old.swap(list);
    rows.endReset();
    std::vector<std::unique_ptr<Note>> taken;
    taken.reserve(size_t(old.size()));
    for (Note *note : std::as_const(old)) {
        note->item = nullptr;
        taken.emplace_back(note);
    }
    return taken;
}

void NoteCollection::clear()
{
    replaceAll({});
}

void NoteCollection::search(const QString &text)
{
    words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const SearchTerms terms(words);
    const bool andMode = settings->searchmode;
    rows.setVisibleRows(visitAll([&terms, andMode](Note *note) { note->match(terms, andMode); }));
}

namespace {

template<typename Visit>
void visitRange(Note *const *data, int begin, int end, Visit &visit, QVector<int> &visible)
{
    // The notes lie scattered in memory, so the next ones are fetched ahead:
    // at 100,000 notes the loop waits on memory, not on work.
    for (int i = begin; i < end; ++i) {
        if (i + 6 < end)
            data[i + 6]->prefetch();
        Note *note = data[i];
        visit(note);
        if (NoteListModel::isVisible(note))
            visible.append(i);
    }
}

} // namespace

template<typename Visit> QVector<int> NoteCollection::visitAll(Visit visit)
{
    // One pass: every note is matched and, while it is in the cache, checked
    // for visibility. A large collection is split between two threads; each
    // note is touched by one of them only, and both are done before this
    // returns, so the rest of the program never sees a second thread.
    Note *const *data = list.constData();
    QVector<int> parts[2];
    runInTwoParts(list.size(), ParallelThreshold, [&](int begin, int end, int part) {
        parts[part].reserve(end - begin);
        visitRange(data, begin, end, visit, parts[part]);
    });
    QVector<int> visible = std::move(parts[0]);
    visible += parts[1];
    return visible;
}

void NoteCollection::filterByTags(const QStringList &names, bool andMode)
{
    filterLabel = names.join(QLatin1String(", "));
    rows.setVisibleRows(
        visitAll([&names, andMode](Note *note) { note->matchTags(names, andMode); }));
}

Note *NoteCollection::findByTitle(const QString &title, bool caseSensitive) const
{
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (Note *note : list) {
        if (!note->deleted && note->title.length() == title.length() &&
            note->title.compare(title, cs) == 0)
            return note;
    }
    return nullptr;
}

Note *NoteCollection::createNote(const QString &text, bool select)
{
    return makeNote(text, QString(), select);
}

Note *NoteCollection::createNoteFromFile(const QString &text, const QString &fileTime)
{
    return makeNote(text, fileTime, false);
}

Note *NoteCollection::makeNote(const QString &text, const QString &fileTime, bool select)
{
    auto *note = new Note(settings->filedatabase, textFolder, settings->fileencode,
                          settings->fileincludetitle);
    note->dbVersion = Note::CurrentDbVersion;
    note->setContent(text);
    const QString label = filterLabel.trimmed();
    if (label != TagList::AllNotes && label != TagList::NoTagNotes)
        note->setTags(label);
    note->modify = fileTime.isEmpty() ? NoteKey::nowText() : fileTime;
    if (note->create.isEmpty())
        note->create = note->modify;
    addNote(note, select);
    // A note typed by the user gets its text file at once; one read from a
    // file has it already.
    if (fileTime.isEmpty() && note->fileMode) {
        if (NoteFileMirror *mirror = NoteFileMirror::active())
            mirror->noteCreated(*note);
    }
    emit noteCreated(note);
    return note;
}

Note *NoteCollection::createCapturedNote(const QString &text)
{
    auto *note = new Note(settings->filedatabase, textFolder, settings->fileencode,
                          settings->fileincludetitle);
    note->dbVersion = Note::CurrentDbVersion;
    note->setContent(text);
    note->modify = NoteKey::nowText();
    note->create = note->modify;
    addNote(note, false);
    if (note->fileMode) {
        if (NoteFileMirror *mirror = NoteFileMirror::active())
            mirror->noteCreated(*note);
    }
    emit noteCreated(note);
    return note;
}

bool NoteCollection::trashNote(Note *note, bool moveCurrent)
{
    const int index = indexOf(note);
    if (index < 0)
        return false;
    CurrentGuard guard(this, suppressCurrent, true);
    const int oldRow = rows.rowOfNotesIndex(index);
    note->modify = NoteKey::nowText();
    if (note->create.isEmpty())
        note->create = note->modify;
    note->sync = false;
    note->deleted = true;
    rows.noteVisibilityChanged(index);
    if (settings->filedatabase && note->fileMode) {
        if (NoteFileMirror *mirror = NoteFileMirror::active())
            mirror->noteTrashed(*note);
    }
    // Sorted by date, the new modification time moves the (now hidden) note;
    // keeping the whole list in order keeps every later placement right.
    reposition(note, false);

    // The next visible row below takes over; at the bottom, the first row.
    if (moveCurrent && oldRow >= 0 && rows.rowCount() > 0) {
        const int row = oldRow < rows.rowCount() ? oldRow : 0;
        setCurrentNote(rows.noteAtRow(row));
    }

    if (!note->key.isEmpty() || !note->content.isEmpty()) {
        // Kept in the trash whether or not the service ever had it: with
        // sync off, the trash is the only way back.
        emit noteTrashed(note);
        return false;
    }
    // An empty note that never reached the service holds nothing to bring
    // back; keeping it would only fill the trash with blank rows.
    emit aboutToDeleteNote(note);
    delete takeAt(indexOf(note));
    return true;
}

void NoteCollection::removeNote(Note *note)
{
    const int index = indexOf(note);
    if (index < 0)
        return;
    CurrentGuard guard(this, suppressCurrent, true);
    emit aboutToDeleteNote(note);
    delete takeAt(index);
}

Note *NoteCollection::visibleAfter(const Note *note) const
{
    const int index = note ? indexOf(note) : -1;
    return rows.noteAtRow(rows.rowAtOrAfter(index + 1));
}

Note *NoteCollection::visibleBefore(const Note *note) const
{
    const int index = note ? indexOf(note) : list.size();
    return rows.noteAtRow(rows.rowAtOrAfter(index < 0 ? 0 : index) - 1);
}

Note *NoteCollection::firstVisible() const
{
    return rows.noteAtRow(0);
}

Note *NoteCollection::lastVisible() const
{
    return rows.noteAtRow(rows.rowCount() - 1);
}

void NoteCollection::refreshDate(const Note *note)
{
    rows.noteDateChanged(note);
}

QString NoteCollection::countsText(const Note *note)
{
    if (!note)
        return QString();
    return QStringLiteral(
               "<font size=\"%1\">Count<br></font><font size=\"-1\">&nbsp;%2 : %3</font>")
        .arg(-1)
        .arg(note->wordCount)
        .arg(note->charCount);
}

QString NoteCollection::lastModifiedText(const Note *note)
{
    if (!note)
        return QString();
    return QStringLiteral("<font size=\"%1\">Last Modified<br></font>").arg(-1) +
        QLatin1String("<font size=\"-1\">&nbsp;") + note->dateText(true) + QLatin1String("</font>");
}

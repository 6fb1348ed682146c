/*
 * Brings notes into a collection from .txt files, Outlook and Toodledo CSV exports, or one file
 * cut at a separator. The CSV and single-file entry points read the bytes, cut them into items and
 * pass each to importEach, which carries the duplicate answer from item to item and reports
 * progress; importTextFiles runs its own loop of the same shape. Every item ends in a title lookup
 * in byTitle, followed by create or replace. byTitle is filled from the collection on the first
 * lookup, updated by create and replace, and purged through the aboutToDeleteNote connection made
 * in the constructor. Counts and status collect in result, which finish returns as a copy.
 */
#include "noteimport.h"

#include "csvscan.h"
#include "importtext.h"
#include "notecollection.h"
#include "notekey.h"
#include "tag.h"

#include <QFile>
#include <QFileInfo>
#include <utility>

namespace {

// Only used for text with no line break at all; a first line longer than this is kept whole.
const int OneLineTitleLength = 80;

// The header names a column whether the export quoted it or not.
bool isHeader(const QByteArray &bytes, Csv::Range field, const QString &unwrapped,
              QLatin1String name)
{
    // The raw bytes are compared as Latin-1, so an unquoted header matches even if unwrapping
    // changed it.
    return unwrapped == name ||
        QLatin1String(bytes.constData() + field.begin, field.size()) == name;
}

} // namespace

// The lambda captures this, so the connection must be dropped in the destructor or a later
// deletion would call into a dead importer.
NoteImporter::NoteImporter(NoteCollection *collection, TagList *tags, ImportHooks hooks)
    : collection(collection)
    , tags(tags)
    , hooks(std::move(hooks))
{
    // A note destroyed meanwhile (the trash of an empty note, a reply of the
    // service) must not stay in the index.
    deleteWatch = QObject::connect(collection, &NoteCollection::aboutToDeleteNote,
                                   [this](Note *note) { forget(note); });
}

NoteImporter::~NoteImporter()
{
    QObject::disconnect(deleteWatch);
}

QString NoteImporter::titleFromText(const QString &text)
{
    // Stops at the first CR or LF, e.g. "Shop\r\nmilk" gives "Shop"; an empty first line gives an
    // empty title.
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) == QLatin1Char('\r') || text.at(i) == QLatin1Char('\n'))
            return text.left(i);
    }
    return text.left(OneLineTitleLength);
}

bool NoteImporter::readWholeFile(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The size is taken before reading, so a short read or a file that changes length while being
    // read returns false.
    const qint64 expected = file.size();
    *bytes = file.readAll();
    return file.error() == QFileDevice::NoError && bytes->size() == expected;
}

void NoteImporter::indexTitle(Note *note)
{
    // Later notes with the same title are not inserted, so the entry stays the first indexed;
    // trashed and untitled notes never enter.
    if (!note->deleted && !note->title.isEmpty() && !byTitle.contains(note->title))
        byTitle.insert(note->title, note);
}

void NoteImporter::forget(Note *note)
{
    // Fast path: the note is still indexed under its current title.
    const auto it = byTitle.find(note->title);
    if (it != byTitle.end() && it.value() == note) {
        byTitle.erase(it);
        return;
    }
    // Its title changed behind our back: look for it under any title.
    for (auto i = byTitle.begin(); i != byTitle.end();) {
        if (i.value() == note)
            i = byTitle.erase(i);
        else
            ++i;
    }
}

Note *NoteImporter::findByTitle(const QString &title)
{
    // Indexing in collection order makes each entry the first note in list order with that title.
    if (!indexed) {
        byTitle.reserve(collection->size());
        for (Note *note : collection->notes())
            indexTitle(note);
        indexed = true;
    }
    Note *note = byTitle.value(title);
    // The entry is stale when the note was trashed or retitled elsewhere; the collection's own
    // search replaces it and is cached again.
    if (note && (note->deleted || note->title != title)) {
        // Changed by someone else since it was indexed: ask the list itself.
        byTitle.remove(title);
        note = collection->findByTitle(title, true);
        if (note)
            byTitle.insert(title, note);
    }
    return note;
}

bool NoteImporter::decide(ReplaceAnswer *answer, const QString &title)
{
    // Once YesToAll or NoToAll is given, no more questions; without the hook every duplicate gets
    // No and is counted as kept.
    if (*answer != ReplaceAnswer::YesToAll && *answer != ReplaceAnswer::NoToAll)
        *answer = hooks.askReplace ? hooks.askReplace(title) : ReplaceAnswer::No;
    return *answer != ReplaceAnswer::Cancel;
}

void NoteImporter::applyTags(Note *note, const QString &tagText)
{
    // An empty tag text leaves a replaced note's existing tags alone.
    if (tagText.isEmpty())
        return;
    note->setTags(tagText);
    // The tags are added as the note parsed them, not as the raw text.
    for (const QString &tag : std::as_const(note->tags))
        tags->addByName(tag);
}

Note *NoteImporter::create(const QString &text, const QString &tagText)
{
    // A null note from the hook is neither indexed nor counted.
    Note *note = hooks.createNote ? hooks.createNote(text) : collection->createNote(text);
    if (!note)
        return nullptr;
    applyTags(note, tagText);
    indexTitle(note);
    ++result.created;
    return note;
}

void NoteImporter::replace(Note *note, const QString &text, const QString &tagText)
{
    const QString oldTitle = note->title;
    // Counted afresh: setContent only counts a note that has no count yet.
    note->wordCount = 0;
    note->setContent(text);
    applyTags(note, tagText);
    if (note->title != oldTitle) {
        // The old entry is removed only if it points to this note, so another note indexed under
        // the old title keeps its place.
        if (byTitle.value(oldTitle) == note)
            byTitle.remove(oldTitle);
        indexTitle(note);
    }
    // The hook takes over all stamping; otherwise the note is marked unsynced and given a modify
    // time, and a create time if it had none.
    if (hooks.noteReplaced) {
        hooks.noteReplaced(note);
    } else {
        note->sync = false;
        note->modify = NoteKey::nowText();
        if (note->create.isEmpty())
            note->create = note->modify;
    }
    // A new title or date may move the note; the list must stay in order.
    collection->reposition(note, false);
    ++result.replaced;
}

ReplaceAnswer NoteImporter::importNoteText(ReplaceAnswer answer, const QString &text,
                                           const QString &title, const QString &tagText)
{
    // CSV fields and separated pieces keep the line ends of the exporting
    // program (Outlook writes CR LF inside a quoted field).
    const QString trimmed = ImportText::normalizeLineEnds(text).trimmed();
    if (trimmed.isEmpty())
        return answer;
    // An explicit title is only normalized, not trimmed, before lookup.
    const QString lookup =
        title.isEmpty() ? titleFromText(trimmed) : ImportText::normalizeLineEnds(title);
    if (Note *note = findByTitle(lookup)) {
        // Cancel goes back to the caller, which ends the run; notes already imported stay.
        if (!decide(&answer, lookup))
            return ReplaceAnswer::Cancel;
        if (answer == ReplaceAnswer::Yes || answer == ReplaceAnswer::YesToAll)
            replace(note, trimmed, tagText);
        else
            ++result.kept;
        return answer;
    }
    create(trimmed, tagText);
    return answer;
}

bool NoteImporter::step(int done, int total)
{
    if (hooks.progress && !hooks.progress(done, total)) {
        result.status = ImportOutcome::Stopped;
        return false;
    }
    return true;
}

ImportOutcome NoteImporter::finish()
{
    return result;
}

ImportOutcome NoteImporter::importTextFiles(const QStringList &paths, int encoding)
{
    // Skipped paths count as items too. Starting at Yes, which is not a "to All" answer, makes the
    // first duplicate ask.
    result.items = paths.size();
    ReplaceAnswer answer = ReplaceAnswer::Yes;
    int done = 0;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        const QString title = info.completeBaseName();
        QFile file(path);
        // For "a.b.TXT" the title is "a.b" and the suffix check passes, as it is case-insensitive.
        if (!title.isEmpty() &&
            info.suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0 &&
            file.open(QIODevice::ReadOnly)) {
            // Unlike importNoteText, this text is not trimmed, so an empty file still becomes a
            // note "<name>\n\n".
            const QString noteText = title + QLatin1String("\n\n") +
                ImportText::decodeTextFile(file.readAll(), encoding);
            if (Note *note = findByTitle(title)) {
                if (!decide(&answer, title)) {
                    result.status = ImportOutcome::Cancelled;
                    return finish();
                }
                if (answer == ReplaceAnswer::Yes || answer == ReplaceAnswer::YesToAll)
                    replace(note, noteText, QString());
                else
                    ++result.kept;
            } else {
                create(noteText, QString());
            }
        }
        // Progress counts every path, including skipped ones.
        if (!step(++done, paths.size()))
            return finish();
    }
    return finish();
}

ImportOutcome NoteImporter::importEach(
    int count, const std::function<ReplaceAnswer(int index, ReplaceAnswer answer)> &importOne)
{
    result.items = count;
    ReplaceAnswer answer = ReplaceAnswer::Yes;
    for (int index = 0; index < count; ++index) {
        // Each item gets the answer the previous one left, so a "to All" answer holds for the rest
        // of the run.
        answer = importOne(index, answer);
        if (answer == ReplaceAnswer::Cancel) {
            result.status = ImportOutcome::Cancelled;
            return finish();
        }
        // Progress is stepped after every item, header and empty ones included.
        if (!step(index + 1, count))
            return finish();
    }
    return finish();
}

ImportOutcome NoteImporter::importOutlookCsv(const QString &path)
{
    QByteArray bytes;
    // An empty CSV counts as unreadable, whereas importSingleFile passes an empty file on and it
    // yields no notes.
    if (!readWholeFile(path, &bytes) || bytes.isEmpty()) {
        result.status = ImportOutcome::Unreadable;
        return finish();
    }
    return importOutlookCsvData(bytes);
}

ImportOutcome NoteImporter::importOutlookCsvData(const QByteArray &raw)
{
    const QByteArray bytes = ImportText::collapseCarriageReturns(raw);
    const QVector<Csv::Range> records = Csv::records(bytes);
    // The lambda holds bytes and records by reference; this is valid because importEach calls it
    // before returning.
    return importEach(records.size(), [&](int index, ReplaceAnswer answer) {
        const QVector<Csv::Range> fields = Csv::fields(bytes, records.at(index));
        const QString body = Csv::unwrapField(bytes, fields.first());
        // Any record whose first field reads "Note Body" is skipped, not only the first one.
        if (isHeader(bytes, fields.first(), body, QLatin1String("Note Body")))
            return answer;
        // No title is passed, so the note is looked up by its first line.
        return importNoteText(answer, ImportText::fixEnDashes(Csv::undoubleQuotes(body)));
    });
}

ImportOutcome NoteImporter::importToodledoCsv(const QString &path)
{
    QByteArray bytes;
    if (!readWholeFile(path, &bytes) || bytes.isEmpty()) {
        result.status = ImportOutcome::Unreadable;
        return finish();
    }
    return importToodledoCsvData(bytes);
}

ImportOutcome NoteImporter::importToodledoCsvData(const QByteArray &raw)
{
    const QByteArray bytes = ImportText::collapseCarriageReturns(raw);
    const QVector<Csv::Range> records = Csv::records(bytes);
    return importEach(records.size(), [&](int index, ReplaceAnswer answer) {
        const QVector<Csv::Range> fields = Csv::fields(bytes, records.at(index));
        // A short record simply has empty columns; nothing is taken from
        // the record after it.
        const auto column = [&](int at) {
            return at < fields.size() ? Csv::unwrapField(bytes, fields.at(at)) : QString();
        };
        const QString first = column(0);
        if (isHeader(bytes, fields.first(), first, QLatin1String("TITLE")))
            return answer;
        const QString title = ImportText::fixEnDashes(Csv::undoubleQuotes(first));
        const QString tagText = ImportText::fixEnDashes(Csv::undoubleQuotes(column(1)));
        const QString note = ImportText::fixEnDashes(Csv::undoubleQuotes(column(4)));
        // The Toodledo title is passed for the lookup; e.g. title "Buy milk", tags "home", note "2
        // litres" gives text "Buy milk\n\n2 litres" with tags "home".
        return importNoteText(answer, title + QLatin1String("\n\n") + note, title, tagText);
    });
}

ImportOutcome NoteImporter::importSingleFile(const QString &path, const QString &separator)
{
    QByteArray bytes;
    if (!readWholeFile(path, &bytes)) {
        result.status = ImportOutcome::Unreadable;
        return finish();
    }
    return importSingleFileData(bytes, separator);
}

ImportOutcome NoteImporter::importSingleFileData(const QByteArray &bytes, const QString &separator)
{
    const QString text =
        ImportText::fixEnDashes(QString::fromUtf8(ImportText::collapseCarriageReturns(bytes)));
    // An empty separator makes the whole file one note. For "a--b----c" cut at "--", the empty
    // piece between the doubled separator is dropped, giving "a", "b" and "c"; whitespace-only
    // pieces stay items and importNoteText skips them.
    const QStringList pieces = separator.isEmpty()
        ? QStringList {text}
        : text.split(separator, Qt::SkipEmptyParts, Qt::CaseSensitive);
    return importEach(pieces.size(), [&](int index, ReplaceAnswer answer) {
        return importNoteText(answer, pieces.at(index));
    });
}

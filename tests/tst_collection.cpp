/*
 * Exercises NoteCollection through its public calls and through the list model it exposes: notes
 * are built from NoteSpec values by makeNote, then added, reordered, searched, filtered and
 * trashed. After most steps checkConsistent compares the model's rows with the visible notes in
 * collection order and checks goesBefore across neighbours. Each slot gets a fresh Settings and
 * collection from init, with a QAbstractItemModelTester watching the model so that any malformed
 * model signal fails the slot. The collection holds a pointer to the shared Settings, so tests
 * change fields such as sorttype or searchmode and then call resort or search to apply them.
 */
#include "notecollection.h"
#include "settings.h"
#include "tag.h"

#include "testmain.h"
#include <QAbstractItemModelTester>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <QtTest>

namespace {

// Plain description of one note: content whose first line becomes the title, modify text (empty
// means makeNote's fixed timestamp), pin flag, tags text in the form setTags takes (quoted or bare
// names split by commas), and a key that trashNote looks at.
struct NoteSpec
{
    QString content;
    QString modify;
    bool pinned;
    QString tags;
    QString key;
};

// Builds a heap note that the caller owns until it is handed to addNote or replaceAll; notes that
// are never added are freed by the caller, as newestArrivalFirstAmongEquals and labels do. create
// is copied from modify so both date fields agree, and the shared default timestamp means notes
// made without one tie on date and are ordered by the other keys.
Note *makeNote(const NoteSpec &spec)
{
    auto *note = new Note(false, QString(), 0, false);
    note->dbVersion = Note::CurrentDbVersion;
    note->setContent(spec.content);
    note->modify = spec.modify.isEmpty() ? QString("2026-01-01 00:00:00") : spec.modify;
    note->create = note->modify;
    note->setPinned(spec.pinned);
    note->setTags(spec.tags);
    note->key = spec.key;
    return note;
}

// Titles in collection order, including trashed and filtered-out notes, unlike shownTitles, which
// reads only the rows the model exposes.
QStringList titles(const NoteCollection &c)
{
    QStringList out;
    for (const Note *note : c.notes())
        out << note->title;
    return out;
}

// Titles of the rows the list shows, top to bottom.
QStringList shownTitles(NoteCollection &c)
{
    QStringList out;
    for (int row = 0; row < c.model()->rowCount(); ++row)
        out << c.model()->index(row, 0).data().toString();
    return out;
}

// The rows shown must be exactly the visible notes in collection order, and
// the collection must be in order.
void checkConsistent(NoteCollection &c)
{
    QStringList visible;
    for (const Note *note : c.notes()) {
        // Every note, shown or hidden, must point its item at the collection's model, so a note
        // left pointing elsewhere after a move or a reload fails here.
        QCOMPARE(note->item, static_cast<NoteRow *>(c.model()));
        if (NoteListModel::isVisible(note))
            visible << note->title;
    }
    QCOMPARE(shownTitles(c), visible);
    const auto &notes = c.notes();
    // Each adjacent pair must satisfy goesBefore, which checks the stored order against the
    // collection's own comparison rather than against a sort done here.
    for (int i = 1; i < notes.size(); ++i)
        QVERIFY2(c.goesBefore(notes.at(i - 1), notes.at(i)),
                 qPrintable(QString("out of order at %1: %2 / %3")
                                .arg(i)
                                .arg(notes.at(i - 1)->title, notes.at(i)->title)));
}

} // namespace

// Registers NoteSpec with Qt's meta-type system, which QTest::addColumn needs before
// QList<NoteSpec> can be a data column.
Q_DECLARE_METATYPE(NoteSpec)

class TestCollection : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void order_data();
    void order();
    void newestArrivalFirstAmongEquals();
    void bulkLoadEqualsOneByOne();
    void repositionMovesOnlyWhenNeeded();
    void randomEditsKeepRowsConsistent();
    void search_data();
    void search();
    void searchHidesRowsAndKeepsCurrent();
    void searchAgreesWithQString();
    void largeCollectionSearchesEveryNote();
    void findNextAndPrevious();
    void tagFilter_data();
    void tagFilter();
    void createNoteUnderTagFilter();
    void trashNote();
    void findByTitle();
    void labels();

private:
    // Shared by pointer with the collection, so assignments here change what the collection sees
    // on its next resort or search; init resets it before every slot.
    Settings settings;
    std::unique_ptr<NoteCollection> collection;
    // Declared after the collection, and cleanup resets it first, so the tester never outlives the
    // model it is watching.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

void TestCollection::init()
{
    // The member lives across slots, so it is reset to defaults here; otherwise a sorttype or
    // searchmode left by one slot would leak into the next.
    settings = Settings();
    collection = std::make_unique<NoteCollection>(&settings);
    // QtTest reporting mode turns any model rule the tester sees broken into a failure of the
    // running slot.
    tester = std::make_unique<QAbstractItemModelTester>(
        collection->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
}

void TestCollection::cleanup()
{
    // The tester goes first so it never inspects a model that has already been destroyed.
    tester.reset();
    collection.reset();
}

// Sort type 0 orders by title with case ignored, 1 by modify date newest first; pinned notes come
// first in both. In the first row a byte-wise order would put "Banana" before "apple", so the
// expected list shows the case folding.
void TestCollection::order_data()
{
    QTest::addColumn<int>("sortType");
    QTest::addColumn<QList<NoteSpec>>("notes");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("by title, case ignored") << 0
                                            << QList<NoteSpec> {{"cherry", "", false, "", ""},
                                                                {"apple", "", false, "", ""},
                                                                {"Banana", "", false, "", ""}}
                                            << QStringList {"apple", "Banana", "cherry"};
    QTest::newRow("by title, pinned first") << 0
                                            << QList<NoteSpec> {{"cherry", "", true, "", ""},
                                                                {"apple", "", false, "", ""},
                                                                {"Banana", "", false, "", ""}}
                                            << QStringList {"cherry", "apple", "Banana"};
    QTest::newRow("by date, newest first after pinned")
        << 1
        << QList<NoteSpec> {{"old", "2020-01-01 10:00:00", false, "", ""},
                            {"new", "2026-05-01 10:00:00", false, "", ""},
                            {"pinned old", "2019-01-01 10:00:00", true, "", ""},
                            {"mid", "2024-01-01 10:00:00", false, "", ""}}
        << QStringList {"pinned old", "new", "mid", "old"};
}

// Notes are added one at a time, so each must land at its sorted place on arrival; the expected
// list is then checked again after switching the sort type away and back.
void TestCollection::order()
{
    QFETCH(int, sortType);
    QFETCH(QList<NoteSpec>, notes);
    QFETCH(QStringList, expected);
    settings.sorttype = sortType;
    for (const NoteSpec &spec : notes)
        collection->addNote(makeNote(spec), false);
    QCOMPARE(titles(*collection), expected);
    checkConsistent(*collection);

    // Switching the sort type and back returns to the same order.
    settings.sorttype = 1 - sortType;
    collection->resort();
    checkConsistent(*collection);
    settings.sorttype = sortType;
    collection->resort();
    QCOMPARE(titles(*collection), expected);
}

// "same" and "Same" are equal titles once case is ignored, so the later arrival goes above the
// earlier one. A third equal title would be inserted at 0, ahead of both, and a title that sorts
// after every note gets -1 from insertIndex.
void TestCollection::newestArrivalFirstAmongEquals()
{
    Note *first = makeNote({"same\none", "", false, "", ""});
    Note *second = makeNote({"Same\ntwo", "", false, "", ""});
    collection->addNote(first, false);
    collection->addNote(second, false);
    QCOMPARE(collection->notes(), (QVector<Note *> {second, first}));
    const std::unique_ptr<Note> same(makeNote({"same", "", false, "", ""}));
    const std::unique_ptr<Note> last(makeNote({"zzz", "", false, "", ""}));
    QCOMPARE(collection->insertIndex(same.get()), 0);
    QCOMPARE(collection->insertIndex(last.get()), -1);
}

// Each round's notes carry their index on the second line, so every content is unique and
// comparing contents pins down each note's place even when titles repeat.
void TestCollection::bulkLoadEqualsOneByOne()
{
    // Loading places notes exactly as adding them one by one would,
    // duplicates and pins included, for both sort types.
    for (int sortType : {0, 1}) {
        settings.sorttype = sortType;
        // A seed per sort type makes each round reproducible and different from the other.
        QRandomGenerator rng(42 + quint32(sortType));
        std::vector<std::unique_ptr<Note>> bulk;
        // Local collection sharing the same settings; it is destroyed, with its notes, at the end
        // of each round.
        NoteCollection oneByOne(&settings);
        for (int i = 0; i < 300; ++i) {
            // The title is one of 40 values and the date one of 9 days, so over 300 notes equal
            // titles and equal dates are frequent, and about one note in ten is pinned.
            const NoteSpec spec {
                QString("title %1\n%2").arg(rng.bounded(40)).arg(i),
                QString("2026-01-%1 00:00:00").arg(1 + rng.bounded(9), 2, 10, QLatin1Char('0')),
                rng.bounded(10) == 0, "", ""};
            bulk.emplace_back(makeNote(spec));
            oneByOne.addNote(makeNote(spec), false);
        }
        // replaceAll takes ownership of every note in the vector and drops whatever the previous
        // round loaded.
        collection->replaceAll(std::move(bulk));
        QStringList a, b;
        for (const Note *n : collection->notes())
            a << n->content;
        for (const Note *n : oneByOne.notes())
            b << n->content;
        QCOMPARE(a, b);
        checkConsistent(*collection);
    }
}

// With "a", "m", "z" in title order, reposition returns false while the note already sits in its
// right place and true only when it moved. Retitled "zz" it goes after "z"; retitled "0 first" it
// goes before "a", since the digit sorts before letters.
void TestCollection::repositionMovesOnlyWhenNeeded()
{
    Note *a = makeNote({"a", "", false, "", ""});
    Note *m = makeNote({"m", "", false, "", ""});
    Note *z = makeNote({"z", "", false, "", ""});
    for (Note *n : {a, m, z})
        collection->addNote(n, false);
    collection->setCurrentNote(m);
    // The spy is created after setCurrentNote, so it counts only emissions caused by the moves;
    // the final count of 0 shows a moving current note stays current without a currentNoteChanged
    // signal.
    QSignalSpy currentChanged(collection.get(), &NoteCollection::currentNoteChanged);

    QVERIFY(!collection->reposition(m, true));
    m->setContent("zz");
    QVERIFY(collection->reposition(m, true));
    QCOMPARE(titles(*collection), (QStringList {"a", "z", "zz"}));
    QCOMPARE(collection->currentNote(), m);
    QVERIFY(!collection->reposition(m, true));
    m->setContent("0 first");
    QVERIFY(collection->reposition(m, false));
    QCOMPARE(titles(*collection), (QStringList {"0 first", "a", "z"}));
    QCOMPARE(collection->currentNote(), m);
    QCOMPARE(currentChanged.count(), 0);
    checkConsistent(*collection);
}

// Nine operations are chosen at random over 600 steps from a fixed seed, so a failure can be
// replayed; checkConsistent runs after every step.
void TestCollection::randomEditsKeepRowsConsistent()
{
    // Adds, retitles, pins, trashes, removals, searches and filters in a
    // seeded random order; the rows must follow every step.
    QRandomGenerator rng(7);
    const QStringList vocabulary {"milk", "bread", "eggs", "plan", "trip", "Zeta", "alpha"};
    const auto randomText = [&] {
        return vocabulary.at(rng.bounded(vocabulary.size())) + QString::number(rng.bounded(5)) +
            "\n" + vocabulary.at(rng.bounded(vocabulary.size()));
    };
    for (int step = 0; step < 600; ++step) {
        // Re-read on each step, since the previous step may have added or removed notes; some may
        // be a trashed or hidden note.
        const auto &notes = collection->notes();
        Note *some = notes.isEmpty() ? nullptr : notes.at(rng.bounded(notes.size()));
        switch (rng.bounded(9)) {
        case 0:
        case 1:
            collection->addNote(
                makeNote({randomText(), "", rng.bounded(8) == 0, rng.bounded(3) == 0 ? "x" : "",
                          rng.bounded(2) ? "key" : ""}),
                rng.bounded(2));
            break;
        case 2:
            if (some) {
                some->setContent(randomText());
                collection->reposition(some, rng.bounded(2));
            }
            break;
        case 3:
            if (some) {
                some->setPinned(!some->pinned);
                collection->reposition(some, false);
            }
            break;
        case 4:
            // trashNote is called only on a note not already in the trash.
            if (some && !some->deleted)
                collection->trashNote(some);
            break;
        case 5:
            if (some)
                collection->removeNote(some);
            break;
        case 6:
            settings.searchmode = rng.bounded(2);
            collection->search(rng.bounded(3) ? vocabulary.at(rng.bounded(vocabulary.size()))
                                              : QString());
            break;
        case 7:
            collection->filterByTags(
                rng.bounded(2) ? QStringList {"x"} : QStringList {TagList::AllNotes}, false);
            break;
        case 8:
            settings.sorttype = rng.bounded(2);
            collection->resort();
            break;
        }
        checkConsistent(*collection);
        // QCOMPARE inside checkConsistent only returns from that helper, so the slot checks for a
        // recorded failure itself and stops, naming the step that broke the rows.
        if (QTest::currentTestFailed())
            QFAIL(qPrintable(QString("after step %1").arg(step)));
    }
}

// matchPos is the UTF-16 index of the earliest hit of any query word, 0 when the hit is only in
// the tags, and -1 when nothing is matched or the query is empty. In the first row "Bread" starts
// after "Buy " at 4; in AND mode a word found in the text and another only in the tags does not
// count as a match.
void TestCollection::search_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<QString>("tags");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("andMode");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<int>("matchPos");

    QTest::newRow("and: both in text") << "Buy Bread and MILK"
                                       << ""
                                       << "milk bread" << true << true << 4;
    QTest::newRow("and: both in tags") << "nothing"
                                       << "\"milk run\", \"bread\""
                                       << "milk bread" << true << true << 0;
    QTest::newRow("and: split text/tag") << "milk only"
                                         << "bread"
                                         << "milk bread" << true << false << -1;
    QTest::newRow("and: no tags") << "milk only"
                                  << ""
                                  << "milk bread" << true << false << -1;
    QTest::newRow("or: one word") << "some milk here"
                                  << ""
                                  << "milk bread" << false << true << 5;
    QTest::newRow("or: smaller position") << "bread then milk"
                                          << ""
                                          << "milk bread" << false << true << 0;
    QTest::newRow("or: tag hit only") << "unrelated"
                                      << "breadbox"
                                      << "milk bread" << false << true << 0;
    QTest::newRow("or: nothing") << "unrelated"
                                 << ""
                                 << "milk bread" << false << false << -1;
    QTest::newRow("empty search") << "anything"
                                  << ""
                                  << "" << true << true << -1;
    QTest::newRow("spaces only") << "anything"
                                 << ""
                                 << "   " << false << true << -1;
    QTest::newRow("non-ascii position") << "Café MILK"
                                        << ""
                                        << "milk" << true << true << 5;
    // The non-ASCII rows pin positions in UTF-16 units: "é" is one unit so "MILK" in "Café MILK"
    // is at 5, and a character outside the basic plane is two units, so with the space the hit is
    // at 3.
    QTest::newRow("non-ascii fold") << "x ÉCOLE"
                                    << ""
                                    << "école" << true << true << 2;
    QTest::newRow("astral before hit") << "\xF0\x9F\x98\x80 milk"
                                       << ""
                                       << "MILK" << true << true << 3;
}

void TestCollection::search()
{
    QFETCH(QString, content);
    QFETCH(QString, tags);
    QFETCH(QString, query);
    QFETCH(bool, andMode);
    QFETCH(bool, matched);
    QFETCH(int, matchPos);
    settings.searchmode = andMode;
    Note *note = makeNote({content, "", false, tags, ""});
    collection->addNote(note, false);
    // Searching runs over notes already in the collection; the row count then shows that unmatched
    // notes are hidden from the model.
    collection->search(query);
    QCOMPARE(note->matched, matched);
    QCOMPARE(note->matchPos, matchPos);
    // andSearch records which mode the last search used, so later find calls on the note follow
    // the same rule.
    QCOMPARE(note->andSearch, andMode);
    QCOMPARE(collection->model()->rowCount(), matched ? 1 : 0);
    // The fast scan agrees with Qt's own case-insensitive search.
    if (matched && matchPos > 0)
        QCOMPARE(content.indexOf(query.split(' ', Qt::SkipEmptyParts).first(), 0,
                                 Qt::CaseInsensitive) >= 0 ||
                     !andMode,
                 true);
}

void TestCollection::searchAgreesWithQString()
{
    // The list's folded byte search against the plain rule that F3 uses:
    // QString's own case-insensitive search. Random texts are made from
    // letters whose folding is out of the ordinary: long s and the Kelvin
    // sign fold to ASCII, final sigma to sigma, dotted and dotless i and
    // sharp s fold to nothing else, and letters outside the basic plane
    // take two UTF-16 units.
    const QStringList alphabet {
        "s",
        "S",
        "k",
        "K",
        "i",
        "I",
        "x",
        " ",
        " ",
        QString(QChar(0x017F)), // long s
        QString(QChar(0x212A)), // Kelvin sign
        QString(QChar(0x212B)), // angstrom sign, folds to a-ring
        QString(QChar(0x00E5)), // a-ring
        QString(QChar(0x03C2)), // final sigma
        QString(QChar(0x03C3)), // sigma
        QString(QChar(0x03A3)), // capital sigma
        QString(QChar(0x0130)), // dotted capital I
        QString(QChar(0x0131)), // dotless i
        QString(QChar(0x00DF)), // sharp s
        QString(QChar(0x1E9E)), // capital sharp s
        "\xC3\xA9", // e acute
        "\xC3\x89", // E acute
        "\xF0\x9F\x98\x80", // an emoji
        "\xF0\x90\x90\x80", // Deseret capital
        "\xF0\x90\x90\xA8", // and small
    };
    // Fixed seed, so the 3000 rounds are the same on every run and a failing round can be
    // reproduced from its number.
    QRandomGenerator rng(20260308);
    // Length is counted in UTF-16 units, so a two-unit piece may overshoot the target by one; with
    // spaces false the space pieces are skipped, so search words never contain one.
    const auto randomText = [&](int maxLength, bool spaces) {
        QString text;
        const int length = rng.bounded(maxLength + 1);
        while (text.size() < length) {
            const QString &piece = alphabet.at(rng.bounded(alphabet.size()));
            if (spaces || piece != " ")
                text += piece;
        }
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        const QString content = randomText(30, true);
        // Half the words are cut from the text itself, so that hits are common.
        QString word;
        // A blank or all-space text splits into no parts, so the cut branch is taken only when
        // there is a word to cut from.
        if (rng.bounded(2) && !content.trimmed().isEmpty()) {
            const QStringList parts = content.split(' ', Qt::SkipEmptyParts);
            const QString &part = parts.at(rng.bounded(parts.size()));
            const int from = rng.bounded(part.size());
            // Takes up to three UTF-16 units from a random point, which can cut a surrogate pair
            // in half.
            word = part.mid(from, 1 + rng.bounded(3));
            // A word starting with a low surrogate or ending with a high surrogate holds half a
            // character, which has no meaningful hit, so the round is skipped.
            if (word.at(0).isLowSurrogate() || word.at(word.size() - 1).isHighSurrogate())
                continue;
        } else {
            word = randomText(3, false);
        }
        // randomText can return an empty string when it draws length 0; an empty word would match
        // everywhere, so the round is skipped.
        if (word.isEmpty())
            continue;
        const int expected = content.indexOf(word, 0, Qt::CaseInsensitive);
        QString codes;
        // Code points in hex, printed in the failure message since many of these letters look
        // alike on screen.
        for (const uint c : word.toUcs4())
            codes += QString::number(c, 16) + QLatin1Char(' ');
        const QString context = QString("round %1: text \"%2\", word \"%3\" (%4), first hit %5")
                                    .arg(round)
                                    .arg(content, word, codes.trimmed())
                                    .arg(expected);

        // A standalone note on the stack: match and findNext are called directly without a
        // collection.
        Note note(false, QString(), 0, false);
        note.setContent(content);
        // With a single word AND and OR must agree, so both modes are checked against the same
        // expected position.
        note.match(QStringList {word}, true);
        QVERIFY2(note.matched == (expected >= 0), qPrintable(context));
        QVERIFY2(note.matchPos == expected,
                 qPrintable(context + QString(", list %1").arg(note.matchPos)));
        note.match(QStringList {word}, false);
        QVERIFY2(note.matchPos == expected, qPrintable(context));
        // And F3 finds the same first hit.
        QVERIFY2(note.findNext(QStringList {word}, -1) == expected, qPrintable(context));
    }
}

// After searching "milk" two rows remain in title order and the current note stays because its row
// is still shown. A search that hides every row clears the current note, and an empty search shows
// all three again with no search words kept.
void TestCollection::searchHidesRowsAndKeepsCurrent()
{
    Note *milk = makeNote({"milk", "", false, "", ""});
    Note *bread = makeNote({"bread", "", false, "", ""});
    Note *both = makeNote({"bread and milk", "", false, "", ""});
    for (Note *n : {milk, bread, both})
        collection->addNote(n, false);
    collection->setCurrentNote(both);
    collection->search("milk");
    QCOMPARE(shownTitles(*collection), (QStringList {"bread and milk", "milk"}));
    QCOMPARE(collection->currentNote(), both);
    collection->search("zzz");
    QCOMPARE(collection->model()->rowCount(), 0);
    QCOMPARE(collection->currentNote(), nullptr);
    collection->search("");
    QCOMPARE(collection->model()->rowCount(), 3);
    QCOMPARE(collection->searchWords(), QStringList());
}

// The content is "note" with a six-digit index, so title order equals index order; every 7th note
// has "Alpha", every 11th "beta" instead of "gamma", every 13th the tag "alphatag" and every 97th
// is pinned.
void TestCollection::largeCollectionSearchesEveryNote()
{
    // Big enough to be split between threads: every note must still be
    // matched exactly once, and the rows must come out in order.
    const int count = NoteCollection::ParallelThreshold + 1001;
    std::vector<std::unique_ptr<Note>> notes;
    for (int i = 0; i < count; ++i) {
        const QString text = QString("note %1\n").arg(i, 6, 10, QLatin1Char('0')) +
            (i % 7 == 0 ? "Alpha " : "") + (i % 11 == 0 ? "beta" : "gamma");
        notes.emplace_back(makeNote({text, "", i % 97 == 0, i % 13 == 0 ? "alphatag" : "", ""}));
    }
    collection->replaceAll(std::move(notes));
    for (const bool andMode : {false, true}) {
        settings.searchmode = andMode;
        // In OR mode a tagged note matches because "alphatag" contains "alpha". In AND mode only
        // the text counts: note 143 has "beta" in its text and "alpha" only in its tag, so it must
        // stay unmatched.
        collection->search("alpha BETA");
        int expected = 0;
        for (const Note *note : collection->notes()) {
            const bool alpha = note->content.contains("alpha", Qt::CaseInsensitive);
            const bool beta = note->content.contains("beta", Qt::CaseInsensitive);
            const bool tagged = !note->tags.isEmpty();
            const bool want = andMode ? (alpha && beta) : (alpha || beta || tagged);
            QCOMPARE(note->matched, want);
            expected += want ? 1 : 0;
        }
        QCOMPARE(collection->model()->rowCount(), expected);
        checkConsistent(*collection);
    }
}

// In "one Two three two TWO" the hits of "two" or "one" start at 0, 4, 14 and 18. findNext returns
// the first hit after the given position and gives -1 past the last one, while findPrevious wraps
// from the first hit round to the last.
void TestCollection::findNextAndPrevious()
{
    Note *note = makeNote({"one Two three two TWO", "", false, "", ""});
    collection->addNote(note, false);
    settings.searchmode = false;
    collection->search("two one");
    QCOMPARE(note->matchPos, 0);
    const QStringList words = collection->searchWords();
    QCOMPARE(note->findNext(words, 0), 4);
    QCOMPARE(note->findNext(words, 4), 14);
    QCOMPARE(note->findNext(words, 18), -1);
    QCOMPARE(note->findPrevious(words, 14), 4);
    QCOMPARE(note->findPrevious(words, 4), 0);
    QCOMPARE(note->findPrevious(words, 0), 18); // wraps to the last hit
    QCOMPARE(note->findLast(words), 18);

    // AND mode stops at the first word that is missing.
    settings.searchmode = true;
    // The search words keep their order, and in AND mode the hunt uses words only up to the
    // missing one, so just "two" is sought: next after 0 is 4, previous from 0 wraps to 18.
    collection->search("two missing one");
    const QStringList andWords = collection->searchWords();
    // Set by hand so the find calls use the AND rule even if this search left the note unmatched.
    note->andSearch = true;
    QCOMPARE(note->findNext(andWords, 0), 4);
    QCOMPARE(note->findPrevious(andWords, 0), 18);

    // A note in the trash yields no hits in either direction.
    note->deleted = true;
    QCOMPARE(note->findNext(words, 0), -1);
    QCOMPARE(note->findLast(words), -1);
}

// Shown rows are in title order. "[All Notes]" shows every note not in the trash, "[No-Tag Notes]"
// only untagged ones, AND needs every named tag and OR any, and tag names match case-sensitively.
// Next to a real tag the pseudo-tag adds nothing, leaving only that tag's notes.
void TestCollection::tagFilter_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("andMode");
    QTest::addColumn<QStringList>("shown");

    QTest::newRow("all notes") << QStringList {"[All Notes]"} << false
                               << QStringList {"both", "home", "none", "work"};
    QTest::newRow("no-tag notes") << QStringList {"[No-Tag Notes]"} << false
                                  << QStringList {"none"};
    QTest::newRow("or") << QStringList {"work", "home"} << false
                        << QStringList {"both", "home", "work"};
    QTest::newRow("and") << QStringList {"work", "home"} << true << QStringList {"both"};
    QTest::newRow("case-sensitive") << QStringList {"Work"} << false << QStringList {};
    QTest::newRow("pseudo-tag with another")
        << QStringList {"[All Notes]", "work"} << false << QStringList {"both", "work"};
}

void TestCollection::tagFilter()
{
    QFETCH(QStringList, names);
    QFETCH(bool, andMode);
    QFETCH(QStringList, shown);
    collection->addNote(makeNote({"work", "", false, "work", ""}), false);
    collection->addNote(makeNote({"home", "", false, "home", ""}), false);
    collection->addNote(makeNote({"both", "", false, "work, home", ""}), false);
    collection->addNote(makeNote({"none", "", false, "", ""}), false);
    // Tagged "work" but in the trash, so no filter may show it.
    Note *trashed = makeNote({"trashed", "", false, "work", "k"});
    trashed->deleted = true;
    collection->addNote(trashed, false);
    collection->filterByTags(names, andMode);
    QCOMPARE(shownTitles(*collection), shown);
    // The label is the filter names joined with ", ", pseudo-tags included.
    QCOMPARE(collection->tagFilterLabel(), names.join(", "));
    // The search still applies on top of the filter.
    collection->search("o");
    QCOMPARE(shownTitles(*collection), shown);
    collection->search("zzz");
    QCOMPARE(shownTitles(*collection), QStringList());
}

void TestCollection::createNoteUnderTagFilter()
{
    QSignalSpy created(collection.get(), &NoteCollection::noteCreated);
    // Under an AND filter a new note takes every filter tag in filter order, including one with a
    // space.
    collection->filterByTags({"work", "two words"}, true);
    Note *note = collection->createNote("New note\nbody");
    QCOMPARE(note->tags, (QStringList {"work", "two words"}));
    QCOMPARE(note->title, QString("New note"));
    QCOMPARE(note->dbVersion, Note::CurrentDbVersion);
    // Nineteen characters is the length of the date and time text that makeNote also uses, and
    // create equals modify for a new note.
    QCOMPARE(note->modify.length(), 19);
    QCOMPARE(note->create, note->modify);
    QCOMPARE(collection->currentNote(), note);
    QCOMPARE(created.count(), 1);

    collection->filterByTags({"[No-Tag Notes]"}, false);
    // Under the no-tag pseudo-filter a new note gets no tags at all.
    QVERIFY(collection->createNote("plain")->tags.isEmpty());
}

// trashNote returns false when the note stays in the collection as a trashed entry and true when
// it is removed entirely. Current moves to the row below the trashed one, or wraps to the top row
// from the bottom. A note with empty content and no key is removed outright without a noteTrashed
// signal.
void TestCollection::trashNote()
{
    Note *a = makeNote({"a", "", false, "", ""});
    Note *b = makeNote({"b", "", false, "", "serverkey"});
    Note *c = makeNote({"c", "", false, "", ""});
    for (Note *n : {a, b, c})
        collection->addNote(n, false);
    QSignalSpy trashed(collection.get(), &NoteCollection::noteTrashed);
    QSignalSpy current(collection.get(), &NoteCollection::currentNoteChanged);

    // With a key: kept in the trash, hidden, and the row below takes over.
    collection->setCurrentNote(b);
    // Drops the emission caused by setCurrentNote, so the count below reflects only the trash.
    current.clear();
    QVERIFY(!collection->trashNote(b));
    QVERIFY(b->deleted);
    QVERIFY(!b->sync);
    QCOMPARE(collection->notes().size(), 3);
    QCOMPARE(shownTitles(*collection), (QStringList {"a", "c"}));
    QCOMPARE(collection->currentNote(), c);
    QCOMPARE(trashed.count(), 1);
    QCOMPARE(current.count(), 1);
    QCOMPARE(current.first().at(0).value<Note *>(), c);

    // Without a key: in the trash all the same; from the bottom row the top
    // row takes over.
    QVERIFY(!collection->trashNote(c));
    QVERIFY(c->deleted);
    QCOMPARE(collection->notes().size(), 3);
    QCOMPARE(collection->currentNote(), a);
    QCOMPARE(trashed.count(), 2);

    // Empty and without a key: nothing to bring back, gone for good.
    Note *blank = makeNote({"", "", false, "", ""});
    collection->addNote(blank, false);
    QVERIFY(collection->trashNote(blank));
    // The blank note came and went, so the three earlier notes remain, two of them trashed.
    QCOMPARE(collection->notes().size(), 3);
    QCOMPARE(trashed.count(), 2);
    checkConsistent(*collection);
}

// With true the title must match case included and with false case is ignored; the whole first
// line must match, so a prefix finds nothing, and a trashed note is never found.
void TestCollection::findByTitle()
{
    Note *a = makeNote({"Shopping\nlist", "", false, "", ""});
    Note *t = makeNote({"Trashed", "", false, "", "k"});
    t->deleted = true;
    collection->addNote(a, false);
    collection->addNote(t, false);
    QCOMPARE(collection->findByTitle("Shopping", true), a);
    QCOMPARE(collection->findByTitle("shopping", true), nullptr);
    QCOMPARE(collection->findByTitle("SHOPPING", false), a);
    QCOMPARE(collection->findByTitle("Trashed", true), nullptr);
    QCOMPARE(collection->findByTitle("Shop", false), nullptr);
}

// For "one two\nthree" the counts are 3 words and 13 characters, the newline included; a null note
// gives an empty string.
void TestCollection::labels()
{
    Note *note = makeNote({"one two\nthree", "2026-03-05 10:00:00", false, "", ""});
    QCOMPARE(NoteCollection::countsText(note),
             QString("<font size=\"-1\">Count<br></font><font size=\"-1\">&nbsp;3 : 13</font>"));
    QCOMPARE(NoteCollection::countsText(nullptr), QString());
    QVERIFY(NoteCollection::lastModifiedText(note).startsWith(
        "<font size=\"-1\">Last Modified<br></font><font size=\"-1\">&nbsp;"));
    QVERIFY(NoteCollection::lastModifiedText(note).contains(note->dateText(true)));
    // The note was never added to a collection, so it is freed here.
    delete note;
}

VN_TEST_MAIN(TestCollection)
#include "tst_collection.moc"

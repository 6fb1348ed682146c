// The importers without a window: the CSV record scan, the text clean-up,
// every importer on small fixture files, and the duplicate question with
// each of its answers.
#include "csvscan.h"
#include "importtext.h"
#include "notecollection.h"
#include "noteimport.h"
#include "settings.h"
#include "tag.h"

#include "testmain.h"
#include <QDir>
#include <QTemporaryDir>

#include <QtTest>
#include <memory>

namespace {

// VN_IMPORT_DATA is a string literal supplied at build time; the name is appended after a slash.
QString fixture(const QString &name)
{
    return QStringLiteral(VN_IMPORT_DATA "/") + name;
}

// Maps a scripted word to an answer; any other word, "cancel" included, gives Cancel.
ReplaceAnswer answerFrom(const QString &word)
{
    if (word == QLatin1String("yes"))
        return ReplaceAnswer::Yes;
    if (word == QLatin1String("yesall"))
        return ReplaceAnswer::YesToAll;
    if (word == QLatin1String("no"))
        return ReplaceAnswer::No;
    if (word == QLatin1String("noall"))
        return ReplaceAnswer::NoToAll;
    return ReplaceAnswer::Cancel;
}

// A80 and C80 are exactly 80 characters, the length a title is cut to; L81 and T81 are one longer,
// to test where a title is cut and where it is kept whole.
const QString A80 = QString(80, QLatin1Char('A'));
const QString C80 = QString(80, QLatin1Char('C'));
const QString L81 = QString(81, QLatin1Char('L'));
const QString T81 = QString(81, QLatin1Char('T'));

} // namespace

class TestImport : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void csvRecordsAndFields_data();
    void csvRecordsAndFields();
    void unwrapField_data();
    void unwrapField();
    void textClean_data();
    void textClean();
    void titleFromText_data();
    void titleFromText();

    void outlook_data();
    void outlook();
    void toodledo_data();
    void toodledo();
    void singleFile_data();
    void singleFile();
    void textFiles_data();
    void textFiles();

    void duplicateAnswers_data();
    void duplicateAnswers();
    void toodledoTagsJoinTheTagList();
    void replacedNoteMovesToItsPlace();
    void unreadableFilesImportNothing();
    void progressCanStopTheRun();

private:
    // Runs `work` on a collection holding `existing`, answering the
    // duplicate question from `answers`; checks the contents (sorted) and
    // the titles asked about.
    void check(const QStringList &existing, const QStringList &answers,
               const std::function<void(NoteImporter &)> &work, const QStringList &contents,
               const QStringList &asked);
    // Contents of the notes not flagged deleted, sorted so comparisons do not depend on note
    // order.
    QStringList contents() const;

    // Declared before the collection, which holds a pointer to it, so it is destroyed after the
    // collection.
    Settings settings;
    std::unique_ptr<NoteCollection> collection;
    TagList tags;
};

void TestImport::init()
{
    // Reset before the collection is rebuilt, since the new collection takes the address of this
    // member.
    settings = Settings();
    collection = std::make_unique<NoteCollection>(&settings);
    tags = TagList();
}

void TestImport::cleanup()
{
    collection.reset();
}

QStringList TestImport::contents() const
{
    QStringList out;
    for (const Note *note : collection->notes()) {
        if (!note->deleted)
            out << note->content;
    }
    out.sort();
    return out;
}

void TestImport::check(const QStringList &existing, const QStringList &answers,
                       const std::function<void(NoteImporter &)> &work, const QStringList &expected,
                       const QStringList &asked)
{
    // Existing notes are made before the importer so duplicate questions can arise.
    for (const QString &text : existing)
        collection->createNote(text);
    QStringList questions;
    QStringList script = answers;
    ImportHooks hooks;
    // Records each title asked and answers from the front of the script; once the script runs out
    // it answers cancel, so an unexpected extra question stops the import and shows up in `asked`.
    hooks.askReplace = [&](const QString &title) {
        questions << title;
        return answerFrom(script.isEmpty() ? QStringLiteral("cancel") : script.takeFirst());
    };
    NoteImporter importer(collection.get(), &tags, hooks);
    work(importer);
    // Sorted the same way as contents() so order in the data row does not matter.
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(contents(), sorted);
    QCOMPARE(questions, asked);
}

void TestImport::csvRecordsAndFields_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QStringList>>("records");

    QTest::newRow("crlf") << QByteArray("a,b\r\nc,d\r\n")
                          << QList<QStringList> {{"a", "b"}, {"c", "d"}};
    QTest::newRow("no final break")
        << QByteArray("a,b\nc,d") << QList<QStringList> {{"a", "b"}, {"c", "d"}};
    // The quoted field keeps its quotes and the CR LF and comma inside it: fields() gives raw
    // ranges and unwrapping is a separate step.
    QTest::newRow("quoted break and comma")
        << QByteArray("\"x\r\ny, z\",w\n") << QList<QStringList> {{"\"x\r\ny, z\"", "w"}};
    QTest::newRow("doubled quotes stay quoted")
        << QByteArray("\"say \"\"hi\"\", ok\",2\n")
        << QList<QStringList> {{"\"say \"\"hi\"\", ok\"", "2"}};
    // Blank lines of any ending are skipped, and "\r\r\n" after "a" ends one record, not two.
    QTest::newRow("blank lines skipped")
        << QByteArray("\n\r\n\r\ra\r\r\n") << QList<QStringList> {{"a"}};
    // Two commas give three empty fields; an empty text gives no records at all.
    QTest::newRow("empty fields") << QByteArray(",,\n") << QList<QStringList> {{"", "", ""}};
    QTest::newRow("empty") << QByteArray() << QList<QStringList> {};
}

void TestImport::csvRecordsAndFields()
{
    QFETCH(QByteArray, text);
    QFETCH(QList<QStringList>, records);
    QList<QStringList> got;
    // records() and fields() return ranges into `text`, not copies; each field is cut out with
    // mid(begin, size).
    for (const Csv::Range &record : Csv::records(text)) {
        QStringList fields;
        for (const Csv::Range &field : Csv::fields(text, record))
            fields << QString::fromUtf8(text.mid(field.begin, field.size()));
        got << fields;
    }
    QCOMPARE(got, records);
}

void TestImport::unwrapField_data()
{
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<QString>("value");
    QTest::newRow("quoted") << QByteArray("\"Note Body\"") << QString("Note Body");
    // The first and last characters are removed whatever they are, quotes or not: "xabcx" gives
    // "abc".
    QTest::newRow("unquoted loses its ends") << QByteArray("xabcx") << QString("abc");
    QTest::newRow("empty quotes") << QByteArray("\"\"") << QString();
    // With one character, or none, nothing is left after removing both ends.
    QTest::newRow("one character") << QByteArray("x") << QString();
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("utf-8 inside") << QByteArray("\"caf\xc3\xa9\"") << QString::fromUtf8("café");
    // The ends are removed as whole UTF-8 characters: a four-byte sequence at each end goes
    // entirely, leaving "middle".
    QTest::newRow("whole characters at the ends")
        << QByteArray("\xf0\x9f\x98\x80middle\xf0\x9f\x98\x80") << QString("middle");
}

void TestImport::unwrapField()
{
    QFETCH(QByteArray, field);
    QFETCH(QString, value);
    QCOMPARE(Csv::unwrapField(field, {0, int(field.size())}), value);
}

void TestImport::textClean_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QString>("text");
    QTest::newRow("utf-8") << QByteArray("caf\xc3\xa9") << 0 << QString::fromUtf8("café");
    // A byte order mark decides the decoding over the encoding argument: this row passes 1 yet
    // reads UTF-8, the next passes 0 yet reads UTF-16LE.
    QTest::newRow("utf-8 bom") << QByteArray("\xef\xbb\xbfx") << 1 << QString("x");
    QTest::newRow("utf-16le bom") << QByteArray("\xff\xfeh\0i\0", 6) << 0 << QString("hi");
    // In this encoding byte 0x96 becomes an en dash rather than a control character.
    QTest::newRow("latin-1 with windows dash")
        << QByteArray("a\x96z") << 1 << QString::fromUtf8("a–z");
    QTest::newRow("apple roman") << QByteArray("\x8e\xd0\xdb") << 2 << QString::fromUtf8("é–€");
    // CR, CR LF and CR CR LF all become one LF: "a\r\r\nb" gives "a\nb".
    QTest::newRow("line ends") << QByteArray("a\r\r\nb\r\nc\rd\n") << 0 << QString("a\nb\nc\nd\n");
}

void TestImport::textClean()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QFETCH(QString, text);
    QCOMPARE(ImportText::decodeTextFile(bytes, encoding), text);
}

void TestImport::titleFromText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("title");
    QTest::newRow("first line") << QString("Title\r\nbody") << QString("Title");
    // A first line followed by more text is kept whole even past 80 characters; only a text that
    // is one line is cut to 80.
    QTest::newRow("long first line is kept whole") << L81 + "\nx" << L81;
    QTest::newRow("one line cut at 80") << A80 + "B" << A80;
    QTest::newRow("short") << QString("x") << QString("x");
}

void TestImport::titleFromText()
{
    QFETCH(QString, text);
    QFETCH(QString, title);
    QCOMPARE(NoteImporter::titleFromText(text), title);
}

void TestImport::outlook_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QStringList>("asked");

    QTest::newRow("header skipped, other columns ignored")
        << "outlook-basic.csv" << QStringList() << QStringList()
        << QStringList {"Groceries\nmilk, eggs", "Call the bank"} << QStringList();
    QTest::newRow("quoted line breaks and doubled quotes")
        << "outlook-quotes.csv" << QStringList() << QStringList()
        << QStringList {"Quote\nShe said \"hello, world\"\nand left"} << QStringList();
    QTest::newRow("last record without a line break")
        << "outlook-unterminated.csv" << QStringList() << QStringList()
        << QStringList {"First", "Last without a line break"} << QStringList();
    QTest::newRow("\\r\\r\\n reads as one line end")
        << "outlook-crcrlf.csv" << QStringList() << QStringList()
        << QStringList {"Doubled\nline ends", "Second"} << QStringList();
    QTest::newRow("U+0096 becomes an en dash")
        << "outlook-dash.csv" << QStringList() << QStringList()
        << QStringList {QString::fromUtf8("Dash\n10–20 and 30–40")} << QStringList();
    QTest::newRow("unquoted field loses its first and last characters")
        << "outlook-unquoted.csv" << QStringList() << QStringList() << QStringList {"Plain body"}
        << QStringList();
    // The 81-character first line is looked up by its first 80 characters, so it finds the
    // existing A80 note; answering yes replaces it, and the question names A80.
    QTest::newRow("81-character line looked up by its first 80")
        << "outlook-long-title.csv" << QStringList {A80 + "\nold"} << QStringList {"yes"}
        << QStringList {A80 + "B and more"} << QStringList {A80};
    QTest::newRow("file name with an accent")
        << QString::fromUtf8("Café.csv") << QStringList() << QStringList()
        << QStringList {"From a file with an accent in its name"} << QStringList();
}

void TestImport::outlook()
{
    QFETCH(QString, file);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, contents);
    QFETCH(QStringList, asked);
    check(
        existing, answers,
        [&](NoteImporter &importer) {
            const ImportOutcome outcome = importer.importOutlookCsv(fixture(file));
            QCOMPARE(outcome.status, ImportOutcome::Done);
        },
        contents, asked);
}

void TestImport::toodledo_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QStringList>("asked");

    QTest::newRow("header skipped; title, blank line, note")
        << "toodledo-basic.csv" << QStringList() << QStringList()
        << QStringList {"Plan trip\n\nBook the train\nPack light", "Fix bike"} << QStringList();
    QTest::newRow("quoted line breaks and doubled quotes")
        << "toodledo-quotes.csv" << QStringList() << QStringList()
        << QStringList {"The \"best\" idea\n\nLine one\nLine \"two\", with comma"} << QStringList();
    // A record with fewer fields than expected stays one note and takes nothing from the record
    // after it.
    QTest::newRow("short record takes nothing from the next")
        << "toodledo-short.csv" << QStringList() << QStringList()
        << QStringList {"Short", "Next\n\nNext body"} << QStringList();
    QTest::newRow("last record without a line break")
        << "toodledo-unterminated.csv" << QStringList() << QStringList()
        << QStringList {"Only\n\nBody at the end"} << QStringList();
    QTest::newRow("\\r\\r\\n reads as one line end")
        << "toodledo-crcrlf.csv" << QStringList() << QStringList()
        << QStringList {"Title\n\nOne\nTwo"} << QStringList();
    QTest::newRow("U+0096 becomes an en dash")
        << "toodledo-dash.csv" << QStringList() << QStringList()
        << QStringList {QString::fromUtf8("A–B\n\nx–y")} << QStringList();
    // The Toodledo title column is used whole as the lookup title, so T81 finds the existing note;
    // answering no keeps its old content.
    QTest::newRow("title column is the lookup title, however long")
        << "toodledo-long-title.csv" << QStringList {T81 + "\nold"} << QStringList {"no"}
        << QStringList {T81 + "\nold"} << QStringList {T81};
    // The existing "Fix bike\nold" is replaced by the imported "Fix bike", which has no note text.
    QTest::newRow("duplicate title replaced")
        << "toodledo-basic.csv" << QStringList {"Fix bike\nold"} << QStringList {"yes"}
        << QStringList {"Plan trip\n\nBook the train\nPack light", "Fix bike"}
        << QStringList {"Fix bike"};
}

void TestImport::toodledo()
{
    QFETCH(QString, file);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, contents);
    QFETCH(QStringList, asked);
    check(
        existing, answers,
        [&](NoteImporter &importer) {
            QCOMPARE(importer.importToodledoCsv(fixture(file)).status, ImportOutcome::Done);
        },
        contents, asked);
}

void TestImport::singleFile_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QStringList>("asked");

    QTest::newRow("pieces trimmed, empty ones dropped")
        << "single-basic.txt" << QStringList() << QStringList()
        << QStringList {"First note\nbody", "Second note", "Third note"} << QStringList();
    QTest::newRow("\\r\\r\\n reads as one line end")
        << "single-crcrlf.txt" << QStringList() << QStringList()
        << QStringList {"Doubled\nline ends", "Next"} << QStringList();
    QTest::newRow("U+0096 becomes an en dash")
        << "single-dash.txt" << QStringList() << QStringList()
        << QStringList {QString::fromUtf8("Dash 1–2"), "More"} << QStringList();
    // The long title is cut to C80 and found; answering no keeps the old note, and "Short" is
    // still imported after it.
    QTest::newRow("81-character line looked up by its first 80")
        << "single-long-title.txt" << QStringList {C80 + "\nold"} << QStringList {"no"}
        << QStringList {C80 + "\nold", "Short"} << QStringList {C80};
    // Without the separator the whole file, trimmed, becomes one note.
    QTest::newRow("separator never found: one note")
        << "single-no-separator.txt" << QStringList() << QStringList()
        << QStringList {"Whole file\nis one note"} << QStringList();
}

void TestImport::singleFile()
{
    QFETCH(QString, file);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, contents);
    QFETCH(QStringList, asked);
    check(
        existing, answers,
        [&](NoteImporter &importer) {
            // "----" is the separator line the fixtures use between notes.
            QCOMPARE(importer.importSingleFile(fixture(file), "----").status, ImportOutcome::Done);
        },
        contents, asked);
}

void TestImport::textFiles_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QStringList>("asked");

    QTest::newRow("name, blank line, text; \\r\\r\\n reads as one line end")
        << QStringList {"Shopping.txt"} << 0 << QStringList() << QStringList()
        << QStringList {"Shopping\n\nmilk\nbread\n"} << QStringList();
    QTest::newRow("unicode name, upper-case extension")
        << QStringList {QString::fromUtf8("Café menu.TXT")} << 0 << QStringList() << QStringList()
        << QStringList {QString::fromUtf8("Café menu\n\nCrème brûlée\n")} << QStringList();
    QTest::newRow("iso 8859-1 and U+0096")
        << QStringList {"latin1.txt"} << 1 << QStringList() << QStringList()
        << QStringList {QString::fromUtf8("latin1\n\nnaïve – café\n")} << QStringList();
    QTest::newRow("apple roman with old mac line ends")
        << QStringList {"roman.txt"} << 2 << QStringList() << QStringList()
        << QStringList {QString::fromUtf8("roman\n\ncafé – old Mac\nsecond line\n")}
        << QStringList();
    QTest::newRow("other extensions and missing files skipped")
        << QStringList {"notes.md", "missing.txt"} << 0 << QStringList() << QStringList()
        << QStringList() << QStringList();
    QTest::newRow("81-character name is the title")
        << QStringList {L81 + ".txt"} << 0 << QStringList {L81 + "\nold"} << QStringList {"yes"}
        << QStringList {L81 + "\n\nlong name"} << QStringList {L81};
    QTest::newRow("yes to all asks once")
        << QStringList {"Shopping.txt", "roman.txt"} << 2
        << QStringList {"Shopping\nold", "roman\nold"} << QStringList {"yesall"}
        << QStringList {"Shopping\n\nmilk\nbread\n",
                        QString::fromUtf8("roman\n\ncafé – old Mac\nsecond line\n")}
        << QStringList {"Shopping"};
}

void TestImport::textFiles()
{
    QFETCH(QStringList, files);
    QFETCH(int, encoding);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, answers);
    QFETCH(QStringList, contents);
    QFETCH(QStringList, asked);
    QStringList paths;
    for (const QString &file : files)
        paths << fixture(QStringLiteral("text/") + file);
    check(
        existing, answers,
        [&](NoteImporter &importer) { importer.importTextFiles(paths, encoding); }, contents,
        asked);
}

void TestImport::duplicateAnswers_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<QStringList>("contents");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<int>("status");

    // The file holds Alpha, Beta, Delta (new) and Gamma, in that order.
    const QStringList all = {"Alpha\nold", "Beta\nold", "Gamma\nold"};
    // Answers go to Alpha, Beta and Gamma in file order; Delta is new and needs no question.
    QTest::newRow("yes") << QStringList {"yes", "yes", "no"}
                         << QStringList {"Alpha\nnew", "Beta\nnew", "Delta\nnew", "Gamma\nold"}
                         << QStringList {"Alpha", "Beta", "Gamma"} << int(ImportOutcome::Done);
    // One "yesall" on Alpha replaces Beta and Gamma too, with no more questions.
    QTest::newRow("yes to all") << QStringList {"yesall"}
                                << QStringList {"Alpha\nnew", "Beta\nnew", "Delta\nnew",
                                                "Gamma\nnew"}
                                << QStringList {"Alpha"} << int(ImportOutcome::Done);
    QTest::newRow("no") << QStringList {"no", "no", "yes"}
                        << QStringList {"Alpha\nold", "Beta\nold", "Delta\nnew", "Gamma\nnew"}
                        << QStringList {"Alpha", "Beta", "Gamma"} << int(ImportOutcome::Done);
    QTest::newRow("no to all") << QStringList {"noall"}
                               << QStringList {"Alpha\nold", "Beta\nold", "Delta\nnew",
                                               "Gamma\nold"}
                               << QStringList {"Alpha"} << int(ImportOutcome::Done);
    // Cancel at Beta stops the run: Alpha stays replaced, and Delta and Gamma are never imported,
    // so Delta is absent and Gamma keeps its old text.
    QTest::newRow("cancel part-way keeps what came before")
        << QStringList {"yes", "cancel"} << QStringList {"Alpha\nnew", "Beta\nold", "Gamma\nold"}
        << QStringList {"Alpha", "Beta"} << int(ImportOutcome::Cancelled);
}

void TestImport::duplicateAnswers()
{
    QFETCH(QStringList, answers);
    QFETCH(QStringList, contents);
    QFETCH(QStringList, asked);
    QFETCH(int, status);
    check(
        {"Alpha\nold", "Beta\nold", "Gamma\nold"}, answers,
        [&](NoteImporter &importer) {
            QCOMPARE(int(importer.importOutlookCsv(fixture("outlook-duplicates.csv")).status),
                     status);
        },
        contents, asked);
}

void TestImport::toodledoTagsJoinTheTagList()
{
    // Built without hooks; the file has no duplicates, so no question arises.
    NoteImporter importer(collection.get(), &tags);
    importer.importToodledoCsv(fixture("toodledo-basic.csv"));
    Note *trip = collection->findByTitle("Plan trip", true);
    QVERIFY(trip);
    // Tags keep the order they have in the file.
    QCOMPARE(trip->tags, QStringList({"travel", "summer"}));
    // The note's tags are added to the shared tag list as well.
    QVERIFY(tags.find("travel"));
    QVERIFY(tags.find("summer"));
    QVERIFY(collection->findByTitle("Fix bike", true)->tags.isEmpty());
}

void TestImport::replacedNoteMovesToItsPlace()
{
    // Sorted by date: a replaced note is the newest and goes to the top.
    settings.sorttype = 1;
    // Given old dates and resorted, Alpha sits below Zulu before the import.
    Note *alpha = collection->createNote("Alpha\nold");
    alpha->modify = alpha->create = "2020-01-01 00:00:00";
    collection->resort();
    collection->createNote("Zulu\nnewer");
    QCOMPARE(collection->notes().first()->title, QString("Zulu"));
    ImportHooks hooks;
    hooks.askReplace = [](const QString &) { return ReplaceAnswer::Yes; };
    NoteImporter importer(collection.get(), &tags, hooks);
    // Called with Yes directly, so no question is asked for this note.
    importer.importNoteText(ReplaceAnswer::Yes, "Alpha\nnew");
    // The same Note object is kept and, as the newest, moves to the top.
    QCOMPARE(collection->notes().first(), alpha);
    QCOMPARE(alpha->content, QString("Alpha\nnew"));
    // The word count is recomputed from the new content: "Alpha" and "new".
    QCOMPARE(alpha->wordCount, 2);
}

void TestImport::unreadableFilesImportNothing()
{
    QTemporaryDir dir;
    // A file that exists but is empty still counts as unreadable.
    const QString empty = dir.filePath("empty.csv");
    QFile file(empty);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    NoteImporter importer(collection.get(), &tags);
    QCOMPARE(importer.importOutlookCsv(empty).status, ImportOutcome::Unreadable);
    QCOMPARE(importer.importToodledoCsv(dir.filePath("missing.csv")).status,
             ImportOutcome::Unreadable);
    // A directory path in place of a file is also unreadable.
    QCOMPARE(importer.importSingleFile(dir.path(), "--").status, ImportOutcome::Unreadable);
    // None of the three failures created a note.
    QCOMPARE(collection->size(), 0);
}

void TestImport::progressCanStopTheRun()
{
    // A header record followed by 300 notes gives 301 records in all.
    QByteArray csv = "\"Note Body\"\r\n";
    for (int i = 0; i < 300; ++i)
        csv += "\"Note " + QByteArray::number(i) + "\"\r\n";
    QList<int> seen;
    ImportHooks hooks;
    // Returning false asks the importer to stop; that happens only at done 100 of 301.
    hooks.progress = [&](int done, int total) {
        seen << done;
        return !(done == 100 && total == 301);
    };
    NoteImporter importer(collection.get(), &tags, hooks);
    const ImportOutcome outcome = importer.importOutlookCsvData(csv);
    QCOMPARE(outcome.status, ImportOutcome::Stopped);
    // items counts every record, header included, not just those imported.
    QCOMPARE(outcome.items, 301);
    // The header was record 1; the 99 notes before the stop stay.
    QCOMPARE(outcome.created, 99);
    QCOMPARE(collection->size(), 99);
    // No progress call follows the one that asked to stop.
    QCOMPARE(seen.last(), 100);
}

VN_TEST_MAIN(TestImport)
#include "tst_import.moc"

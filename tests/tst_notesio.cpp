// Notes in and out through the main window's slots: the imports with their
// file dialogs, questions and progress, backup and restore, and the daily
// automatic copy.
#include "backups.h"
#include "iofixture.h"
#include "notecollection.h"
#include "simpletextedit.h"
#include "tagdialogs.h"

#include "testmain.h"
#include <QDir>
#include <QProgressDialog>

#include <QtTest>

namespace {

// Joins a name onto the VN_IMPORT_DATA prefix with a slash, so "text/Shopping.txt" becomes
// VN_IMPORT_DATA "/text/Shopping.txt"; every import file used by the data rows is found this way.
QString fixture(const QString &name)
{
    return QStringLiteral(VN_IMPORT_DATA "/") + name;
}

// Returns the titles of the notes not marked deleted, in the order notes() yields them, so a note
// that is only trashed never shows up in the expected lists the tests compare against.
QStringList titlesOf(NoteCollection *collection)
{
    QStringList out;
    for (const Note *note : collection->notes()) {
        if (!note->deleted)
            out << note->title;
    }
    return out;
}

} // namespace

// Each slot is one test; init rebuilds both members before every test, so no window, data
// directory, queued answer or recorded prompt carries over from one test to the next.
class TestNotesIo : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void importsThroughTheWindow_data();
    void importsThroughTheWindow();
    void replacingTheShownNoteReloadsTheEditor();
    void cancelledDialogImportsNothing();
    void singleFileNeedsASeparator();
    void largeImportShowsProgressAndCanBeCancelled();

    void backupAndRestoreRoundTrip();
    void failedRestoreKeepsTheNotes_data();
    void failedRestoreKeepsTheNotes();
    void restoreOffersTheAutomaticCopiesFirst();
    void backupFailureIsReported();
    void firstSaveOfTheDayKeepsACopy();

private:
    // Gives each test a temporary data directory, path() inside it, and the window that open()
    // builds on whatever database was seeded there before the call.
    WindowFixture f;
    // Holds the queued answers for the open, save and replace questions and records every prompt
    // shown; an empty queue makes a dialog come back as cancelled.
    IoScript script;
};

// The fixture is reset before the script is replaced and installed, so the next window's dialogs
// and questions are answered from this test's queues only.
void TestNotesIo::init()
{
    f.reset();
    // Assigning a fresh script drops answers left queued and prompts recorded by the previous
    // test; install then makes this one the active one.
    script = IoScript();
    script.install();
}

void TestNotesIo::cleanup()
{
    // The window is destroyed after each test so it cannot outlive the fixture state that the next
    // init resets.
    f.window.reset();
}

void TestNotesIo::importsThroughTheWindow_data()
{
    // Each row names a slot that is invoked by name, the files handed to its open dialog, the one
    // dialog title expected, and every title expected afterwards, including the seeded "Old note".
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("dialogTitle");
    QTest::addColumn<QStringList>("titles");

    QTest::newRow("text files") << "importTxtFiles"
                                << QStringList {fixture("text/Shopping.txt"),
                                                fixture("text/notes.md")}
                                << "VantelNotes - Import Text File(s)"
                                << QStringList {"Old note", "Shopping"};
    QTest::newRow("outlook") << "importOutlookCsvFile" << QStringList {fixture("outlook-basic.csv")}
                             << "VantelNotes - Import Outlook CSV File"
                             << QStringList {"Call the bank", "Groceries", "Old note"};
    QTest::newRow("toodledo") << "importToodledoCsvFile"
                              << QStringList {fixture("toodledo-basic.csv")}
                              << "VantelNotes - Import Toodledo CSV File"
                              << QStringList {"Fix bike", "Old note", "Plan trip"};
    // single-basic.txt is cut into three notes at the "  ----  " separator the test sets before
    // invoking the slot.
    QTest::newRow("single file") << "importSingleFile" << QStringList {fixture("single-basic.txt")}
                                 << "VantelNotes - Import Notes from Single File"
                                 << QStringList {"First note", "Old note", "Second note",
                                                 "Third note"};
    // A file name with a non-ASCII character must reach the reader intact; the import still yields
    // its one note.
    QTest::newRow("unicode file name")
        << "importOutlookCsvFile" << QStringList {fixture(QString::fromUtf8("Café.csv"))}
        << "VantelNotes - Import Outlook CSV File"
        << QStringList {"From a file with an accent in its name", "Old note"};
}

void TestNotesIo::importsThroughTheWindow()
{
    QFETCH(QString, slot);
    QFETCH(QStringList, files);
    QFETCH(QString, dialogTitle);
    QFETCH(QStringList, titles);
    // One existing note is seeded before the window opens, so each import adds to a non-empty
    // collection and every row expects "Old note" to survive.
    QVERIFY(seedDatabase(f.dir->path(), {{"Old note\nbody"}}));
    SimpleNote *window = f.open();
    // Every row gets a non-blank separator; the single-file import refuses to run without one, as
    // singleFileNeedsASeparator shows.
    window->setImportSeparator("  ----  ");
    script.open << files;
    // invokeMethod returns false when the name matches no invokable slot, so a mistyped row fails
    // here instead of passing silently.
    QVERIFY(QMetaObject::invokeMethod(window, slot.toLatin1().constData()));
    // Exactly one open dialog must have been shown, with the row's title; a second dialog or a
    // different title fails the row.
    QCOMPARE(script.shownOf("open"), QStringList {dialogTitle});
    QCOMPARE(titlesOf(window->noteCollection()), titles);
    QVERIFY(window->isDatabaseDirty());
    // The title counts the notes left visible, e.g. the outlook row ends with 3 titles and so
    // "VantelNotes 1.8.1 - 3 notes".
    QCOMPARE(window->windowTitle(), QString("VantelNotes 1.8.1 - %1 notes").arg(titles.size()));
    // The last new note is the one shown.
    QVERIFY(window->currentNote());
    // The editor must show the current note's text, not just some note; a stale editor would fail
    // here even with a current note set.
    QCOMPARE(window->noteEditor()->toPlainText(), window->currentNote()->content);
    // A clean import shows no warning at all, not even one about an empty or unreadable file.
    QCOMPARE(script.shownOf("warning"), QStringList());
}

void TestNotesIo::replacingTheShownNoteReloadsTheEditor()
{
    // Two notes with keys k1 and k2; Alpha is the one shown after open, which the next lines check
    // before going on.
    QVERIFY(seedDatabase(f.dir->path(), {{"Alpha\nold", "", "k1"}, {"Beta\nold", "", "k2"}}));
    SimpleNote *window = f.open();
    Note *alpha = window->currentNote();
    QCOMPARE(alpha->title, QString("Alpha"));
    // Setting sync lets the test see that a replace clears it, since the imported text has not
    // been sent anywhere yet.
    alpha->sync = true;
    const QString file = f.path("one.csv");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // A CSV whose only row starts with "Alpha", the title of an existing note, so the import must
    // ask whether to replace it; the quoted field keeps its embedded newline.
    out.write("\"Note Body\"\r\n\"Alpha\nnew text\"\r\n");
    out.close();
    script.open << QStringList {file};
    script.replace << ReplaceAnswer::Yes;
    window->importOutlookCsvFile();
    QCOMPARE(script.replaceTitles, QStringList {"Alpha"});
    // The same Note object stays current and is updated in place, which is why the editor has to
    // be reloaded from it.
    QCOMPARE(window->currentNote(), alpha);
    QCOMPARE(alpha->content, QString("Alpha\nnew text"));
    QCOMPARE(window->noteEditor()->toPlainText(), QString("Alpha\nnew text"));
    QVERIFY(!alpha->sync);
    // The modify time is a fixed-width date string, so a plain string comparison with the seeded
    // time orders it correctly.
    QVERIFY(alpha->modify > QString("2026-01-01 10:00:00"));
    QVERIFY(window->isDatabaseDirty());
}

void TestNotesIo::cancelledDialogImportsNothing()
{
    SimpleNote *window = f.open();
    window->setImportSeparator("--");
    // No answers are queued, so every dialog comes back empty; the four imports and the restore
    // use an open dialog, the backup a save dialog.
    for (const char *slot : {"importTxtFiles", "importOutlookCsvFile", "importToodledoCsvFile",
                             "importSingleFile", "backupFile", "restoreFile"})
        QVERIFY(QMetaObject::invokeMethod(window, slot));
    QCOMPARE(script.shownOf("open").size(), 5);
    QCOMPARE(script.shownOf("save").size(), 1);
    // Six shown prompts in all means no warning or question followed any of the cancelled dialogs.
    QCOMPARE(script.shown.size(), 6);
    QCOMPARE(window->noteCollection()->size(), 0);
}

void TestNotesIo::singleFileNeedsASeparator()
{
    SimpleNote *window = f.open();
    // A separator of only spaces counts as none: the warning comes before the open dialog, so the
    // queued file is never asked for and nothing is imported.
    window->setImportSeparator("   ");
    script.open << QStringList {fixture("single-basic.txt")};
    window->importSingleFile();
    QCOMPARE(script.shownOf("open"), QStringList());
    QCOMPARE(script.shownOf("warning").size(), 1);
    QCOMPARE(window->noteCollection()->size(), 0);
}

void TestNotesIo::largeImportShowsProgressAndCanBeCancelled()
{
    // The seeded "Note 150" collides with the 151st CSV row, so the replace question comes up
    // partway through the import.
    QVERIFY(seedDatabase(f.dir->path(), {{"Note 150\nold"}}));
    QByteArray csv = "\"Note Body\"\r\n";
    // 400 rows, "Note 0" to "Note 399", enough for the import to show its progress dialog.
    for (int i = 0; i < 400; ++i)
        csv += "\"Note " + QByteArray::number(i) + "\"\r\n";
    const QString file = f.path("big.csv");
    QFile out(file);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(csv);
    out.close();

    SimpleNote *window = f.open();
    script.open << QStringList {file};
    // At the duplicate, the user presses Cancel in the progress dialog and
    // keeps the old note.
    bool progressShown = false;
    bool askedOverProgress = false;
    // Runs when the replace question is asked: it records whether a progress dialog exists and
    // whether the question was parented to it, then presses Cancel on it.
    script.onReplace = [&] {
        auto *progress = window->findChild<QProgressDialog *>();
        progressShown = progress != nullptr;
        askedOverProgress = progress && script.replaceParent == progress;
        if (progress)
            progress->cancel();
    };
    // No answers the question, so the seeded note keeps its old body.
    script.replace << ReplaceAnswer::No;
    window->importOutlookCsvFile();
    QVERIFY(progressShown);
    QVERIFY(askedOverProgress);
    // The progress dialog must be gone once the slot returns, even though the import was
    // cancelled.
    QVERIFY(!window->findChild<QProgressDialog *>());
    // Notes 0 to 149 were imported, 150 was kept; nothing after it.
    NoteCollection *c = window->noteCollection();
    // 150 imported rows (0 to 149) plus the kept seeded note give 151; the cancel stopped the
    // import before row 151.
    QCOMPARE(c->size(), 151);
    QCOMPARE(c->findByTitle("Note 150", true)->content, QString("Note 150\nold"));
    QVERIFY(c->findByTitle("Note 149", true));
    QVERIFY(!c->findByTitle("Note 151", true));
}

void TestNotesIo::backupAndRestoreRoundTrip()
{
    // Three notes, the last one trashed by its trailing true, and a tag list holding "unused",
    // which no note carries but the restore must still bring back.
    QVERIFY(seedDatabase(f.dir->path(),
                         {{"Alpha\nfirst", "work, home", "k1"},
                          {"Beta\nsecond", "", "k2"},
                          {"Gone\ntrashed", "", "k3", true}},
                         {"work", "home", "unused"}));
    SimpleNote *window = f.open();
    // Saving first writes the database from the window, so its bytes are the reference the backup
    // and the restore are compared with.
    QVERIFY(window->saveDatabase());
    const QByteArray saved = fileBytes(f.path(DatabaseFileName));

    // The backup name holds a space, so the path must be carried whole through the save dialog and
    // into the message.
    const QString backup = f.path("my backup.vtn");
    script.save << backup;
    window->backupFile();
    QCOMPARE(fileBytes(backup), saved);
    // Prompts are recorded as "title|text", with the path given in native separators.
    QCOMPARE(script.shownOf("info"),
             QStringList {"Backup Database|Backup database file [" +
                          QDir::toNativeSeparators(backup) + "] successful"});

    // Change everything, then restore.
    window->buttonAddClicked();
    window->noteEditor()->setPlainText("Gamma\nthird");
    window->noteCollection()->setCurrentNote(window->noteCollection()->findByTitle("Alpha", true));
    window->noteEditor()->setPlainText("Alpha\nedited");
    QCOMPARE(titlesOf(window->noteCollection()), QStringList({"Alpha", "Beta", "Gamma"}));

    // Clearing the record leaves only the restore's own prompts to count.
    script.shown.clear();
    script.open << QStringList {backup};
    window->restoreFile();
    QCOMPARE(script.shownOf("warning"), QStringList());
    const QStringList info = script.shownOf("info");
    QCOMPARE(info.size(), 1);
    // startsWith because the message goes on after "successful"; the end of this test checks that
    // it also names the kept copy.
    QVERIFY(info.first().startsWith("Restore Database|Restore database file [" +
                                    QDir::toNativeSeparators(backup) + "] successful"));
    QCOMPARE(titlesOf(window->noteCollection()), QStringList({"Alpha", "Beta"}));
    QCOMPARE(window->currentNote()->title, QString("Alpha"));
    QCOMPARE(window->noteEditor()->toPlainText(), QString("Alpha\nfirst"));
    QCOMPARE(window->windowTitle(), QString("VantelNotes 1.8.1 - 2 notes"));
    // The tag list comes back from the backup too, unused tags included.
    QVERIFY(window->tagList().find("unused"));
    QVERIFY(!window->tagList().find("Gamma"));
    // Restored notes are saved at once, byte for byte as backed up.
    QCOMPARE(fileBytes(f.path(DatabaseFileName)), saved);

    // The notes it replaced were kept first.
    const QStringList kept =
        QDir(Backups::folder(f.dir->path())).entryList({"vantelnotesdata-before-restore-*.xml"});
    QCOMPARE(kept.size(), 1);
    DatabaseContent before;
    // The copy must read back as a valid database and hold both the edited Alpha and the new
    // Gamma.
    QCOMPARE(readDatabaseFile(Backups::folder(f.dir->path()) + '/' + kept.first(), {}, &before),
             DatabaseReadResult::Ok);
    QStringList keptContents;
    for (const auto &note : before.notes)
        keptContents << note->content;
    QVERIFY(keptContents.contains("Alpha\nedited"));
    QVERIFY(keptContents.contains("Gamma\nthird"));
    QVERIFY(info.first().contains(QDir::toNativeSeparators(kept.first())));
}

void TestNotesIo::failedRestoreKeepsTheNotes_data()
{
    // Three ways a restore can fail: a file that is not XML, XML cut off mid-object, and a path
    // where no file exists.
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<bool>("exists");
    QTest::newRow("not xml") << QByteArray("this is not a database") << true;
    QTest::newRow("cut short") << QByteArray("<?xml version=\"1.0\"?>\n<database>\n\t<object>\n")
                               << true;
    QTest::newRow("missing") << QByteArray() << false;
}

void TestNotesIo::failedRestoreKeepsTheNotes()
{
    QFETCH(QByteArray, contents);
    QFETCH(bool, exists);
    // Beta has no body, so its editor text is just "Beta".
    QVERIFY(seedDatabase(f.dir->path(), {{"Alpha\nfirst", "", "k1"}, {"Beta", "", "k2"}}));
    SimpleNote *window = f.open();
    // A non-default current note lets the test see that a failed restore leaves the selection
    // where it was.
    window->noteCollection()->setCurrentNote(window->noteCollection()->findByTitle("Beta", true));
    const QByteArray before = fileBytes(f.path(DatabaseFileName));
    const QString path = f.path("broken.vtn");
    if (exists) {
        // The QFile closes at the end of this block, so its bytes are on disk before the restore
        // reads them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    script.open << QStringList {path};
    window->restoreFile();
    const QStringList warnings = script.shownOf("warning");
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().startsWith("Restore Database|Restore database file [" +
                                        QDir::toNativeSeparators(path) + "] failed"));
    QCOMPARE(titlesOf(window->noteCollection()), QStringList({"Alpha", "Beta"}));
    QCOMPARE(window->currentNote()->title, QString("Beta"));
    QCOMPARE(window->noteEditor()->toPlainText(), QString("Beta"));
    QCOMPARE(fileBytes(f.path(DatabaseFileName)), before);
    // The chosen file is left as it was, and no copy was needed.
    QCOMPARE(QFileInfo::exists(path), exists);
    // The backups folder was never created: the before-restore copy is made only once the chosen
    // file has been read successfully.
    QVERIFY(!QFileInfo::exists(Backups::folder(f.dir->path())));
}

void TestNotesIo::restoreOffersTheAutomaticCopiesFirst()
{
    QVERIFY(seedDatabase(f.dir->path(), {{"Alpha"}}));
    SimpleNote *window = f.open();
    // Nothing is queued, so the dialog is cancelled; with no automatic copies yet it opens with no
    // start folder and the database filter first.
    window->restoreFile();
    QVERIFY(script.openFolder.isEmpty());
    QVERIFY(script.openFilter.startsWith("VantelNotes Database (*.vtn)"));

    // The first save of the day keeps a copy (a save with nothing to write
    // writes nothing, and copies nothing).
    window->noteEditor()->setPlainText("Alpha\nchanged");
    QVERIFY(window->saveDatabase());
    window->restoreFile();
    // With a daily copy present, the dialog starts in the backups folder and offers the
    // automatic-backups filter first.
    QCOMPARE(script.openFolder, Backups::folder(f.dir->path()));
    QVERIFY(script.openFilter.startsWith("Automatic Backups (vantelnotesdata-*.xml);;"));
    QCOMPARE(script.shownOf("open").last(), QString("VantelNotes - Restore Data File"));
}

void TestNotesIo::backupFailureIsReported()
{
    SimpleNote *window = f.open();
    // The folder does not exist, so writing the backup fails and exactly one warning must name the
    // path.
    const QString path = f.path("no such folder/backup.vtn");
    script.save << path;
    window->backupFile();
    const QStringList warnings = script.shownOf("warning");
    QCOMPARE(warnings.size(), 1);
    QVERIFY(warnings.first().startsWith("Backup Database|Backup database file [" +
                                        QDir::toNativeSeparators(path) + "] failed"));
}

void TestNotesIo::firstSaveOfTheDayKeepsACopy()
{
    QVERIFY(seedDatabase(f.dir->path(), {{"Alpha\nas loaded"}}));
    // The file's bytes as seeded, before the window has saved anything, which is what the daily
    // copy must hold.
    const QByteArray loaded = fileBytes(f.path(DatabaseFileName));
    SimpleNote *window = f.open();
    window->noteEditor()->setPlainText("Alpha\nchanged");
    QVERIFY(window->saveDatabase());
    // Today's copy lives in the backups folder under the name dailyFileName gives for the current
    // date.
    const QString copy =
        Backups::folder(f.dir->path()) + '/' + Backups::dailyFileName(QDate::currentDate());
    QCOMPARE(fileBytes(copy), loaded);
    window->noteEditor()->setPlainText("Alpha\nchanged again");
    QVERIFY(window->saveDatabase());
    // A second save the same day leaves the copy untouched; only the first save of the day writes
    // it.
    QCOMPARE(fileBytes(copy), loaded);
    // The main file holds the note text base64-encoded, so the new text is searched for in that
    // form.
    QVERIFY(fileBytes(f.path(DatabaseFileName))
                .contains(QByteArray("Alpha\nchanged again").toBase64()));
}

VN_TEST_MAIN(TestNotesIo)
#include "tst_notesio.moc"

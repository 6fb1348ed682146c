// The window's side of the options dialog, the text-file mirror and the
// recovery of deleted notes.
#include "config.h"
#include "configdialog.h"
#include "ioprompts.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "notelistview.h"
#include "promptlog.h"
#include "recoverdialog.h"
#include "settings.h"
#include "simplelineedit.h"
#include "simplenote.h"
#include "simpletextedit.h"
#include "textfolder.h"

#include "testmain.h"
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QTemporaryDir>

#include <QtTest>

namespace {

// One note for seed(); the fields follow brace order, so {"text", "k1", true} is a trashed note
// with key k1, and modify is used as both create and modify time.
struct Seed
{
    QString content;
    QString key;
    bool deleted = false;
    QString modify = QStringLiteral("2026-01-01 10:00:00");
};

// The prompt log with two more records; it is a global because the captureless lambdas installed
// in initTestCase have no other place to write.
struct Answers : PromptLog
{
    QStringList information;
    QStringList fileDialogs;
};
// Reset in init before every test; the prompt hooks stay installed for the whole run and keep
// writing here.
Answers answers;

// Finds a named child of type T and stops the whole run with the name, rather than handing back a
// null the test would then dereference.
template<typename T> T *control(ConfigDialog *dialog, const char *name)
{
    T *w = dialog->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

} // namespace

class TestOptions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void acceptedOptionsTakeEffectAndAreSaved();
    void cancelForgets();
    void lookOptionsLeaveTheNoteAlone_data();
    void lookOptionsLeaveTheNoteAlone();
    void actionButtonDiscardsChanges();
    void simplenoteTabFocusesEmail();
    void textFilesSwitchedOnAndTitleSetting();
    void missingTextFolderAtStart();
    void undecodableFileIsShownInStatusArea();
    void accountChangeKeepsACopy_data();
    void accountChangeKeepsACopy();
    void nothingToRecover();
    void recoverThree();
    void recoverNoteWithoutKey();
    void restoreWithSyncOffIsKeptForTheService();
    void permanentDelete_data();
    void permanentDelete();

private:
    // Writes the database file into dir directly; it must run before open(), which reads it.
    void seed(const QList<Seed> &notes);
    SimpleNote *open();
    // Opens the options dialog on `tab` and lets `drive` work it; `drive`
    // must close it.
    void runOptions(int tab, const std::function<void(ConfigDialog *)> &drive);
    // Like runOptions, but the dialog is always accepted after drive has run.
    void runRecovery(const std::function<void(RecoverDialog *)> &drive);
    // The first-column text of each row of the list view's model, in the order shown.
    QStringList shownTitles() const;

    // dir is the data directory and folder the place for the text-file mirror; both are recreated
    // in init.
    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<QTemporaryDir> folder;
    // The window keeps a pointer to this object, so the tests read its changes straight from here.
    Settings settings;
    std::unique_ptr<SimpleNote> window;
};

void TestOptions::initTestCase()
{
    // Installed once for the run: the base answers come from the log, with information messages
    // recorded as "title|text".
    Prompts prompts = answers.prompts();
    prompts.information = [](QWidget *, const QString &title, const QString &text) {
        answers.information << title + QLatin1Char('|') + text;
    };
    SimpleNote::setPrompts(prompts);
    // The action buttons lead on to file dialogs; here every one is cancelled.
    IoPrompts io = IoPrompts::standard();
    // Every file dialog records its title and returns nothing, which the window treats as a
    // cancel.
    io.openFiles = [](QWidget *, const QString &title, const QString &, bool, const QString &) {
        answers.fileDialogs << title;
        return QStringList();
    };
    io.saveFile = [](QWidget *, const QString &title, const QString &, const QString &) {
        answers.fileDialogs << title;
        return QString();
    };
    setIoPrompts(io);
}

void TestOptions::init()
{
    // No keyring in these tests: the passwords stay in the file.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    // Answers, directories and settings are all new for each test; the settings point at the new
    // data directory.
    answers = Answers();
    dir = std::make_unique<QTemporaryDir>();
    folder = std::make_unique<QTemporaryDir>();
    settings = Settings();
    settings.dataDir = dir->path();
    settings.configLoaded = true;
}

void TestOptions::cleanup()
{
    // The window goes before the directories it was given.
    window.reset();
    folder.reset();
    dir.reset();
}

void TestOptions::seed(const QList<Seed> &notes)
{
    // owned keeps each Note alive until the file is written; list holds the raw pointers
    // writeDatabaseFile takes.
    std::vector<std::unique_ptr<Note>> owned;
    QVector<Note *> list;
    for (const Seed &s : notes) {
        auto note = std::make_unique<Note>(false, QString(), 0, false);
        note->dbVersion = Note::CurrentDbVersion;
        note->setContent(s.content);
        note->key = s.key;
        note->deleted = s.deleted;
        note->modify = note->create = s.modify;
        list << note.get();
        owned.push_back(std::move(note));
    }
    // A failing QVERIFY in a helper returns only from seed; the calling test goes on.
    QVERIFY(writeDatabaseFile(dir->filePath(DatabaseFileName), list, TagList()));
}

SimpleNote *TestOptions::open()
{
    // Replaces any earlier window; tests that reopen rely on this to read back what the last one
    // saved.
    window = std::make_unique<SimpleNote>(&settings);
    window->show();
    window->activateWindow();
    // Focus checks depend on an active window; failing to get one only warns.
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("window not active");
    return window.get();
}

void TestOptions::runOptions(int tab, const std::function<void(ConfigDialog *)> &drive)
{
    bool driven = false;
    // openConfigDialog returns only once the dialog is closed, so this zero timer fires while it
    // is open; the reference captures hold because that happens before runOptions returns.
    QTimer::singleShot(0, window.get(), [&] {
        ConfigDialog *dialog = window->optionsDialog();
        QVERIFY(dialog && dialog->isVisible());
        drive(dialog);
        driven = true;
        if (dialog->isVisible())
            dialog->reject(); // a failed step must not leave it open
    });
    window->openConfigDialog(tab);
    // driven stays false when a check inside drive failed and returned early, which fails the test
    // here.
    QVERIFY(driven);
}

void TestOptions::runRecovery(const std::function<void(RecoverDialog *)> &drive)
{
    bool driven = false;
    QTimer::singleShot(0, window.get(), [&] {
        RecoverDialog *dialog = window->recoveryDialog();
        QVERIFY(dialog && dialog->isVisible());
        drive(dialog);
        driven = true;
        // Accepting closes the dialog so recoverNote can return.
        dialog->accept();
    });
    window->recoverNote();
    QVERIFY(driven);
}

QStringList TestOptions::shownTitles() const
{
    QStringList out;
    QAbstractItemModel *model = window->noteListView()->model();
    for (int row = 0; row < model->rowCount(); ++row)
        out << model->index(row, 0).data().toString();
    return out;
}

void TestOptions::acceptedOptionsTakeEffectAndAreSaved()
{
    // Banana is older and apple newer; both orders put apple first, so the date edit and resort
    // below are what show that sorttype 1 is in use.
    seed({{"Banana\nold", "", false, "2026-01-03 10:00:00"},
          {"apple\nnew", "", false, "2026-01-05 10:00:00"}});
    open();
    QCOMPARE(shownTitles(), (QStringList {"apple", "Banana"}));
    QVERIFY(!window->noteListView()->isColumnHidden(1));
    window->noteEditor()->setFocus();
    runOptions(ConfigDialog::OptionsTab, [](ConfigDialog *d) {
        QCOMPARE(d->tabWidget()->currentIndex(), int(ConfigDialog::OptionsTab));
        control<QRadioButton>(d, "sorttype1")->setChecked(true);
        control<QRadioButton>(d, "displaymode1")->setChecked(true);
        control<QCheckBox>(d, "showmodifydate")->setChecked(false);
        // The spaces around the address are trimmed when it is saved.
        control<QLineEdit>(d, "userdata1")->setText("  me@example.org ");
        d->buttonOkClicked();
    });
    // At once: the order, the layout, the date column.
    QCOMPARE(settings.sorttype, 1);
    QCOMPARE(shownTitles(), (QStringList {"apple", "Banana"}));
    // Changing a date and resorting shows the collection now orders by the new rule at once,
    // without a restart.
    window->noteCollection()->notes().at(1)->modify = "2026-02-01 00:00:00";
    window->noteCollection()->resort();
    QCOMPARE(shownTitles(), (QStringList {"Banana", "apple"}));
    QCOMPARE(window->mainSplitter()->orientation(), Qt::Vertical);
    QVERIFY(window->noteListView()->isColumnHidden(1));
    // The editor had focus before the dialog and gets it back afterwards.
    QCOMPARE(window->focusWidget(), window->noteEditor());
    // Saved: the settings file holds them.
    Settings stored;
    stored.dataDir = dir->path();
    QVERIFY(readConfig(&stored));
    QCOMPARE(stored.sorttype, 1);
    QCOMPARE(stored.displaymode, 1);
    QCOMPARE(stored.showmodifydate, false);
    QCOMPARE(stored.email, QStringLiteral("me@example.org"));
}

void TestOptions::cancelForgets()
{
    open();
    runOptions(ConfigDialog::SimplenoteTab, [](ConfigDialog *d) {
        control<QLineEdit>(d, "userdata1")->setText("typed@example.org");
        control<QRadioButton>(d, "sorttype1")->setChecked(true);
        // Cancel by the button this time; the second run below cancels through the slot.
        control<QPushButton>(d, "buttonCancel")->click();
    });
    QVERIFY(settings.email.isEmpty());
    QCOMPARE(settings.sorttype, 0);
    // A cancelled dialog writes no settings file at all.
    QVERIFY(!QFileInfo::exists(dir->filePath(ConfigFileName)));
    runOptions(ConfigDialog::SimplenoteTab, [](ConfigDialog *d) {
        // Reopening shows the stored values, not what was typed before the cancel.
        QVERIFY(control<QLineEdit>(d, "userdata1")->text().isEmpty());
        QVERIFY(control<QRadioButton>(d, "sorttype0")->isChecked());
        d->buttonCancelClicked();
    });
}

void TestOptions::lookOptionsLeaveTheNoteAlone_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("value"); // a combo box's entry, or a check box's "on"/"off"
    QTest::addColumn<QString>("body");
    // The body holds markup and a link to the other note's title, so each look option could change
    // how it is shown.
    const QString body = "*bold* [[Newer]] text";
    QTest::newRow("note font size") << "notefontsize"
                                    << "21" << body;
    // The editor hands such a space back as a plain one.
    QTest::newRow("note font size, no-break space")
        << "notefontsize"
        << "21" << QString::fromUtf8("*bold* 100\xc2\xa0kg");
    QTest::newRow("list font size") << "listfontsize"
                                    << "19" << body;
    QTest::newRow("text format off") << "textformat"
                                     << "off" << body;
    QTest::newRow("links off") << "internallink"
                               << "off" << body;
    QTest::newRow("right to left") << "righttoleft"
                                   << "on" << body;
}

void TestOptions::lookOptionsLeaveTheNoteAlone()
{
    // How notes look is no change to the note shown: it keeps its date, its
    // place in the list and its synced state.
    QFETCH(QString, control);
    QFETCH(QString, value);
    QFETCH(QString, body);
    // Sort type 1 lists the newest first, so any touch to Older's date would move it above Newer.
    settings.sorttype = 1;
    seed({{"Older\n\n" + body, "k1", false, "2026-01-03 10:00:00"},
          {"Newer\n\nplain", "k2", false, "2026-01-05 10:00:00"}});
    open();
    Note *older = window->noteCollection()->findByTitle("Older", true);
    QVERIFY(older);
    // Marking it synced lets the test see whether applying the options re-flags it for sending.
    older->sync = true;
    window->noteCollection()->setCurrentNote(older);
    QCOMPARE(window->currentNote(), older);
    window->noteEditor()->setFocus();
    // Waits, retrying, until nothing is unsaved, so any later dirty state can only come from the
    // options.
    QTRY_VERIFY(!window->isDatabaseDirty());

    runOptions(ConfigDialog::OptionsTab, [&](ConfigDialog *d) {
        // The row names a combo box, set by its entry text, or a check box, set by "on" or "off".
        QWidget *w = d->findChild<QWidget *>(control);
        QVERIFY2(w, qPrintable(control));
        if (auto *combo = qobject_cast<QComboBox *>(w)) {
            const int index = combo->findText(value);
            QVERIFY(index >= 0);
            combo->setCurrentIndex(index);
        } else {
            qobject_cast<QCheckBox *>(w)->setChecked(value == "on");
        }
        d->buttonOkClicked();
    });
    QCOMPARE(older->modify, QString("2026-01-03 10:00:00"));
    QVERIFY(!older->edit);
    QVERIFY(older->sync);
    QCOMPARE(older->content, "Older\n\n" + body);
    // Still Newer first: the date that fixes the order was left alone.
    QCOMPARE(shownTitles(), (QStringList {"Newer", "Older"}));
    QVERIFY(!window->isDatabaseDirty());
}

void TestOptions::actionButtonDiscardsChanges()
{
    open();
    int backups = 0;
    runOptions(ConfigDialog::StorageTab, [&](ConfigDialog *d) {
        // Counts the dialog's backup signal; the connection dies with the dialog.
        connect(d, &ConfigDialog::backupFile, this, [&] { ++backups; });
        control<QRadioButton>(d, "sorttype1")->setChecked(true);
        control<QCheckBox>(d, "hideicons")->setChecked(true);
        // A separator typed before an action button click is applied even though the other changes
        // are dropped.
        control<QLineEdit>(d, "separator")->setText("%%");
        control<QPushButton>(d, "buttonBackup")->click();
    });
    QCOMPARE(backups, 1);
    // The window's backup runs after the dialog has closed.
    QCOMPARE(answers.fileDialogs, QStringList {QStringLiteral("VantelNotes - Backup Data File")});
    // The sort type and hideicons changes made in the same session were thrown away.
    QCOMPARE(settings.sorttype, 0);
    QCOMPARE(settings.hideicons, false);
    // The separator stays readable for the import that follows a click.
    QCOMPARE(window->importSeparator(), QStringLiteral("%%"));
}

void TestOptions::simplenoteTabFocusesEmail()
{
    open();
    runOptions(ConfigDialog::SimplenoteTab, [](ConfigDialog *d) {
        QCOMPARE(d->tabWidget()->currentIndex(), int(ConfigDialog::SimplenoteTab));
        // Focus is only reliable once the dialog is the active window.
        QVERIFY(QTest::qWaitForWindowActive(d));
        QCOMPARE(d->focusWidget(), control<QWidget>(d, "userdata1"));
        d->buttonCancelClicked();
    });
}

void TestOptions::textFilesSwitchedOnAndTitleSetting()
{
    // Alpha has an accented letter for the encoding check, Beta has no key, and Gone is trashed.
    seed({{"Alpha\n\nfirst caf\u00e9", "k1"},
          {"Beta\n\nsecond", ""},
          {"Gone\n\ntrashed", "k3", true}});
    open();
    const QString path = folder->path();
    // Folder and encoding at once: the files go to the new folder only, in
    // the new encoding.
    runOptions(ConfigDialog::StorageTab, [&](ConfigDialog *d) {
        control<QRadioButton>(d, "filedatabase1")->setChecked(true);
        control<QLineEdit>(d, "userdata9")->setText(path);
        // The entry at index 1 writes é as the single byte 0xE9, as read back below.
        control<QComboBox>(d, "fileencode")->setCurrentIndex(1);
        d->buttonOkClicked();
    });
    QVERIFY(settings.filedatabase);
    const QDir files(path);
    // Only the two live notes get files, each named after its title; the trashed note gets none.
    QCOMPARE(files.entryList(QDir::Files, QDir::Name), (QStringList {"Alpha.txt", "Beta.txt"}));
    QFile alpha(files.filePath("Alpha.txt"));
    QVERIFY(alpha.open(QIODevice::ReadOnly));
    // By default a file holds the body without the title line and blank line.
    QCOMPARE(alpha.readAll(), QByteArray("first caf\xe9"));
    alpha.close();
    // The files go to the chosen folder only, none to the data directory.
    QCOMPARE(QDir(dir->path()).entryList({"*.txt"}), QStringList());

    // Typing a new title renames the file.
    Note *beta = window->noteCollection()->findByTitle("Beta", true);
    window->noteCollection()->setCurrentNote(beta);
    window->noteEditor()->setFocus();
    QTextCursor cursor = window->noteEditor()->textCursor();
    // Position 4 is just after "Beta", so typing "s" makes the title "Betas" and the file is
    // renamed.
    cursor.setPosition(4);
    window->noteEditor()->setTextCursor(cursor);
    QTest::keyClicks(window->noteEditor(), "s");
    QCOMPARE(files.entryList(QDir::Files, QDir::Name), (QStringList {"Alpha.txt", "Betas.txt"}));

    runOptions(ConfigDialog::StorageTab, [](ConfigDialog *d) {
        // With the title included, the same file is rewritten with the title line and blank line
        // in front.
        control<QCheckBox>(d, "fileincludetitle")->setChecked(true);
        d->buttonOkClicked();
    });
    QVERIFY(alpha.open(QIODevice::ReadOnly));
    QCOMPARE(alpha.readAll(), QByteArray("Alpha\n\nfirst caf\xe9"));
}

void TestOptions::missingTextFolderAtStart()
{
    // The mirror starts switched on but points at a folder that does not exist.
    settings.filedatabase = true;
    settings.textFolder = folder->filePath("unplugged");
    seed({{"Alpha\n\nfirst", "k1"}});
    open();
    QCOMPARE(answers.warnings,
             QStringList {"Data directory doesn't exist.\nPlease enter a new "
                          "directory in the options."});
    // The warning switches the mirror off in the settings, so it is not retried.
    QVERIFY(!settings.filedatabase);
    // Nothing was taken for deleted.
    QCOMPARE(shownTitles(), QStringList {"Alpha"});
}

void TestOptions::undecodableFileIsShownInStatusArea()
{
    settings.filedatabase = true;
    settings.textFolder = folder->path();
    seed({{"Alpha\n\nfirst", "k1"}});
    open();
    QVERIFY(QFileInfo::exists(folder->filePath("Alpha.txt")));
    QFile bad(folder->filePath("latin.txt"));
    // A file holding a byte the mirror cannot decode, next to the note's own file.
    QVERIFY(bad.open(QIODevice::WriteOnly));
    bad.write("caf\xe9");
    bad.close();
    window->textFileMirror()->scan(false);
    QVERIFY(window->statusBar()->isVisible());
    QVERIFY(window->statusBar()->currentMessage().contains("latin.txt"));
    // The bad file is named in the status bar and adds no note.
    QCOMPARE(window->noteCollection()->size(), 1);
}

void TestOptions::accountChangeKeepsACopy_data()
{
    QTest::addColumn<bool>("keep");
    QTest::newRow("keep the notes") << true;
    QTest::newRow("remove them") << false;
}

void TestOptions::accountChangeKeepsACopy()
{
    QFETCH(bool, keep);
    // The old account, and three notes: one with a key, one trashed with a key, and one local note
    // without a key.
    settings.email = "old@example.org";
    settings.password = "pw";
    seed({{"Synced\n\none", "k1"}, {"Trashed\n\ntwo", "k2", true}, {"Local\n\nthree", ""}});
    open();
    // The one reply answers the question whether to keep the notes.
    answers.replies << keep;
    runOptions(ConfigDialog::SimplenoteTab, [](ConfigDialog *d) {
        control<QLineEdit>(d, "userdata1")->setText("new@example.org");
        d->buttonOkClicked();
    });
    QCOMPARE(answers.asked.size(), 1);
    QVERIFY(answers.asked.first().contains("old@example.org"));
    // A before-account-change copy in the data directory holds all three notes, the trashed one
    // included, whatever the answer.
    const QStringList copies = QDir(dir->path()).entryList({"*before-account-change*"});
    QCOMPARE(copies.size(), 1);
    DatabaseContent copy;
    QCOMPARE(readDatabaseFile(dir->filePath(copies.first()), NoteFileSettings(), &copy),
             DatabaseReadResult::Ok);
    QCOMPARE(int(copy.notes.size()), 3);

    NoteCollection *c = window->noteCollection();
    // Kept notes lose their keys, so they belong to no account; otherwise only the keyless note
    // stays, and it is shown.
    if (keep) {
        QCOMPARE(c->size(), 3);
        for (const Note *note : c->notes())
            QVERIFY(note->key.isEmpty());
    } else {
        QCOMPARE(c->size(), 1);
        QCOMPARE(c->notes().first()->title, QStringLiteral("Local"));
        QCOMPARE(window->currentNote(), c->notes().first());
    }
    // The database on disk already says so.
    DatabaseContent saved;
    QCOMPARE(readDatabaseFile(dir->filePath(DatabaseFileName), NoteFileSettings(), &saved),
             DatabaseReadResult::Ok);
    QCOMPARE(int(saved.notes.size()), keep ? 3 : 1);
}

void TestOptions::nothingToRecover()
{
    open();
    // With no notes at all, recoverNote shows nothing.
    window->recoverNote(); // no notes at all: nothing happens
    QVERIFY(answers.information.isEmpty());
    // The second open builds a new window on the database just seeded.
    seed({{"Alive", "k1"}});
    open();
    window->recoverNote();
    QCOMPARE(answers.information,
             QStringList {"VantelNotes|There is no deleted note to be recovered."});
    QVERIFY(!window->recoveryDialog() || !window->recoveryDialog()->isVisible());
}

void TestOptions::recoverThree()
{
    // One live note and four trashed ones; the filter shows only the live one.
    seed({{"Alive", "k0"},
          {"One\n\n1", "k1", true},
          {"Two\n\n2", "k2", true},
          {"Three\n\n3", "k3", true},
          {"Four\n\n4", "k4", true}});
    open();
    window->searchBox()->setText("Alive");
    QCOMPARE(shownTitles(), QStringList {"Alive"});
    runRecovery([](RecoverDialog *d) {
        QCOMPARE(d->windowTitle(), QStringLiteral("VantelNotes - Note Recovery"));
        QCOMPARE(d->count(), 4);
        QVERIFY(!d->recoverButton()->isEnabled() && !d->deleteButton()->isEnabled());
        // The first row is Four, and its tooltip is the note's whole text.
        QCOMPARE(d->listWidget()->item(0)->toolTip(), QStringLiteral("Four\n\n4"));
        for (int row = 0; row < 3; ++row)
            d->listWidget()->item(row)->setSelected(true);
        QVERIFY(d->recoverButton()->isEnabled() && d->deleteButton()->isEnabled());
        d->recoverButton()->click();
        // The recovered rows leave the list and, with no selection left, both buttons are disabled
        // again.
        QCOMPARE(d->count(), 1);
        QVERIFY(!d->recoverButton()->isEnabled() && !d->deleteButton()->isEnabled());
    });
    // Shown at once, though the search would hide them; the current note stays.
    QCOMPARE(shownTitles(), (QStringList {"Alive", "Four", "One", "Three"}));
    QCOMPARE(window->currentNote()->title, QStringLiteral("Alive"));
    QVERIFY(window->isDatabaseDirty());
    QVERIFY(window->noteCollection()->findByTitle("Two", true) == nullptr);
}

void TestOptions::recoverNoteWithoutKey()
{
    // No account: the trash is the only way back from a delete, across a
    // restart too, and the note comes back as it was.
    seed({{"Alive", "k0"}, {"Local only\n\ntext", ""}});
    settings.optoutdelete = true;
    open();
    Note *local = window->noteCollection()->findByTitle("Local only", true);
    QVERIFY(local);
    // Tags and the create time are set and read so the test can see they come back after the
    // restart.
    local->tags = QStringList {"kept"};
    const QString created = local->create;
    window->noteCollection()->setCurrentNote(local);
    window->buttonDeleteClicked();
    // The deleted note stays in the collection, marked deleted and hidden from the list.
    QCOMPARE(window->noteCollection()->size(), 2);
    QVERIFY(local->deleted);
    QCOMPARE(shownTitles(), QStringList {"Alive"});
    // Closing and rebuilding the window reads the trash back from the saved file.
    window->close();
    window.reset();

    open();
    runRecovery([](RecoverDialog *d) {
        QCOMPARE(d->count(), 1);
        d->listWidget()->item(0)->setSelected(true);
        d->recoverButton()->click();
    });
    QCOMPARE(window->noteCollection()->size(), 2);
    local = window->noteCollection()->findByTitle("Local only", true);
    QVERIFY(local && !local->deleted);
    QCOMPARE(local->tags, QStringList {"kept"});
    QCOMPARE(local->create, created);
    QCOMPARE(shownTitles(), (QStringList {"Alive", "Local only"}));
    // Recovering does not make the recovered note the current one.
    QCOMPARE(window->currentNote()->title, QStringLiteral("Alive"));
}

void TestOptions::restoreWithSyncOffIsKeptForTheService()
{
    // Sync is off: the restore waits in the saved flags for the next pass
    // instead of being dropped.
    seed({{"Alive", "k0"}, {"Trashed", "k1", true}});
    // Sync is turned off before the window opens.
    settings.enablesync = false;
    open();
    runRecovery([](RecoverDialog *d) {
        d->listWidget()->item(0)->setSelected(true);
        d->recoverButton()->click();
    });
    // Closing the window saves; the saved file is then read without it.
    window->close();
    window.reset();
    DatabaseContent saved;
    QCOMPARE(readDatabaseFile(dir->filePath(DatabaseFileName), NoteFileSettings(), &saved),
             DatabaseReadResult::Ok);
    QCOMPARE(saved.notes.size(), size_t(2));
    const Note &note = *saved.notes.at(1);
    QCOMPARE(note.title, QStringLiteral("Trashed"));
    QVERIFY(!note.deleted);
    // The recovered note is saved as edited and not synced, ready for a later pass.
    QVERIFY(note.edit && !note.sync);
}

void TestOptions::permanentDelete_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("remaining");
    // The service removes it; a later pass drops it from the collection.
    QTest::newRow("with a key") << "k1" << 2;
    // Never on the service: it goes at once.
    QTest::newRow("without a key") << "" << 1;
}

void TestOptions::permanentDelete()
{
    QFETCH(QString, key);
    QFETCH(int, remaining);
    // Alive stays; the trashed note has the row's key or none.
    seed({{"Alive", "k0"}, {"Doomed\n\ntext", key, true}});
    open();
    runRecovery([](RecoverDialog *d) {
        d->listWidget()->item(0)->setSelected(true);
        d->deleteButton()->click();
        QCOMPARE(d->count(), 0);
    });
    // With a key the note stays in the collection until a later pass, without one it goes at once;
    // either way only Alive is listed.
    QCOMPARE(window->noteCollection()->size(), remaining);
    QCOMPARE(shownTitles(), QStringList {"Alive"});
    QVERIFY(window->isDatabaseDirty());
}

VN_TEST_MAIN(TestOptions)
#include "tst_options.moc"

/*
 * Drives the configuration dialog through its named child widgets and checks what it accepts,
 * rejects, stores and signals. QtTest calls init before each test, so every test gets a fresh
 * dialog. In that dialog, the warning, question and directory prompts are replaced by lambdas that
 * record title and text and answer questions from a queue, so no real message box opens. Tests
 * script control changes with act, run OK validation through buttonOkClicked, then compare stored
 * Settings with the loaded ones line by line through changedKeys. A few cases call helpers
 * directly: keyEntry and Theme::darkWanted.
 */
#include "config.h"
#include "configdialog.h"
#include "fontchoice.h"
#include "qtcompat.h"
#include "settings.h"
#include "theme.h"

#include "testmain.h"
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>

#include <QtTest>

class TestConfigDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void validation_data();
    void validation();
    void missingDirectoryIsOffered_data();
    void missingDirectoryIsOffered();
    void loadAndStoreEveryControl();
    void eachControlStoresItsSetting_data();
    void eachControlStoresItsSetting();
    void hotKeyEntries_data();
    void hotKeyEntries();
    void choosingAFamilyPicksItsRegularFace_data();
    void choosingAFamilyPicksItsRegularFace();
    void missingFamilyShowsTheSystemFont();
    void dependentControls();
    void actionButtons_data();
    void actionButtons();
    void resyncAsksFirst();
    void themeForTheRun_data();
    void themeForTheRun();
    void noMisspelledWords_data();
    void noMisspelledWords();

private:
    // Runs small scripted steps on the dialog's controls, found by name:
    // "check:NAME", "uncheck:NAME", "toggle:NAME", "click:NAME", "text:NAME:VALUE",
    // "pick:NAME:ENTRY".
    void act(const QStringList &steps);
    QSet<QString> changedKeys(const Settings &before, const Settings &after) const;
    void openDialog();

    // Temporary folder used as the dialog's relative base; init gives it a notes subfolder, and
    // $BASE in steps and expected values is replaced with its path.
    std::unique_ptr<QTemporaryDir> base;
    std::unique_ptr<ConfigDialog> dialog;
    // Each warning prompt the dialog raised, in order, as title and text joined by a bar.
    QStringList warnings;
    // Replies for question prompts, taken from the front; once empty, every further question is
    // answered false.
    QList<bool> answers;
    // Each question prompt raised, in order, as title and text joined by a bar.
    QStringList questions;
};

void TestConfigDialog::init()
{
    // A new folder per test, with a notes subfolder so that the relative entry " notes " in
    // validation names an existing directory.
    base = std::make_unique<QTemporaryDir>();
    QDir(base->path()).mkdir(QStringLiteral("notes"));
    // Cleared here so counts and comparisons see only the current test's prompts.
    warnings.clear();
    questions.clear();
    answers.clear();
    dialog = std::make_unique<ConfigDialog>(true, false);
    ConfigDialog::Prompts prompts;
    // Stands in for the dialog's warning box; tests compare the recorded entries with the window
    // title, a bar and the expected message.
    prompts.warning = [this](QWidget *, const QString &title, const QString &text) {
        warnings << title + QLatin1Char('|') + text;
    };
    prompts.question = [this](QWidget *, const QString &title, const QString &text) {
        questions << title + QLatin1Char('|') + text;
        // With nothing queued a question gets false, so an unexpected question is declined rather
        // than blocking.
        return answers.isEmpty() ? false : answers.takeFirst();
    };
    // The directory picker always returns an empty string, so no test depends on a chosen folder.
    prompts.chooseDirectory = [](QWidget *, const QString &, const QString &) { return QString(); };
    dialog->setPrompts(prompts);
    // Relative folder entries resolve against the temporary folder, so "no/such/folder" means that
    // path inside base.
    dialog->setRelativeBase(base->path(), QStringLiteral("relative to the data folder"));
}

void TestConfigDialog::cleanup()
{
    // The dialog is released before the temporary folder, whose destruction removes the folder and
    // everything in it.
    dialog.reset();
    base.reset();
}

void TestConfigDialog::openDialog()
{
    // Loads default Settings, then shows the dialog and waits until it is active; tests that check
    // visibility and the focused control rely on it being shown and active.
    dialog->loadSettings(Settings());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
}

void TestConfigDialog::act(const QStringList &steps)
{
    for (const QString &step : steps) {
        // Splits on every colon: "text:userdata9:/a:b" gives verb "text", name "userdata9" and the
        // rest joined back as "/a:b", so values may hold colons.
        const QStringList part = step.split(QLatin1Char(':'));
        QWidget *w = dialog->findChild<QWidget *>(part.value(1));
        // Records a failure naming the missing control and leaves act before a null widget is
        // used.
        QVERIFY2(w, qPrintable(QStringLiteral("no control named ") + part.value(1)));
        const QString &verb = part.at(0);
        // $BASE becomes the temporary folder's path; surrounding spaces are kept, so rows can test
        // that the dialog trims them.
        const QString value =
            part.mid(2).join(QLatin1Char(':')).replace(QLatin1String("$BASE"), base->path());
        if (verb == QLatin1String("check") || verb == QLatin1String("uncheck")) {
            // Sets the state directly; a box already in the requested state is left as it is.
            qobject_cast<QAbstractButton *>(w)->setChecked(verb == QLatin1String("check"));
        } else if (verb == QLatin1String("toggle")) {
            // Also where the box is disabled: its value is still stored.
            auto *button = qobject_cast<QAbstractButton *>(w);
            button->setChecked(!button->isChecked());
        } else if (verb == QLatin1String("click")) {
            // click emits clicked, so handlers bound to the click itself, such as the radio
            // buttons and action buttons, run.
            qobject_cast<QAbstractButton *>(w)->click();
        } else if (verb == QLatin1String("text")) {
            qobject_cast<QLineEdit *>(w)->setText(value);
        } else if (verb == QLatin1String("pick")) {
            auto *combo = qobject_cast<QComboBox *>(w);
            // findText with its default flags matches the whole item text exactly and
            // case-sensitively, so "pick:hotkeykey:N" needs an entry reading N.
            const int index = combo->findText(value);
            QVERIFY2(index >= 0, qPrintable(value));
            combo->setCurrentIndex(index);
        } else {
            // An unknown verb fails with the whole step as the message.
            QFAIL(qPrintable(step));
        }
    }
}

QSet<QString> TestConfigDialog::changedKeys(const Settings &before, const Settings &after) const
{
    // Every stored setting is one line of the file; the keys of the lines
    // that differ are the settings that changed.
    const auto lines = [](const Settings &s) {
        QSet<QString> set;
        // Each line of the serialized settings becomes one set element; identical lines collapse,
        // which is harmless since only differences are used.
        for (const QByteArray &line : configText(s).split('\n'))
            set.insert(QString::fromUtf8(line));
        return set;
    };
    QSet<QString> keys;
    const QSet<QString> a = lines(before);
    const QSet<QString> b = lines(after);
    // Symmetric difference: a value changed on one key gives one line in each set, and both lines
    // yield the same key, so the result holds it once.
    for (const QString &line : (a - b) + (b - a))
        keys.insert(line.section(QLatin1Char('>'), 0, 0).section(QLatin1Char('<'), 1));
    return keys;
}

void TestConfigDialog::validation_data()
{
    // Columns: steps to run, the single expected warning (empty when OK must accept), the tab the
    // dialog must switch to and the control that must hold focus; the last two are unused for
    // accepted rows.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("focus");

    const QString modifier =
        QStringLiteral("Please select at least one modifier key (Ctrl, Shift or Alt)");
    // The empty folder entry with the file database on would warn by itself, yet only the modifier
    // warning is expected, so hot keys are checked before the folder and checking stops at the
    // first failure.
    QTest::newRow("global key without modifier")
        << QStringList {"check:hashotkey",   "uncheck:hotkeyctrl", "uncheck:hotkeyshift",
                        "uncheck:hotkeyalt", "text:userdata9:",    "check:filedatabase1"}
        << modifier << 0 << "hashotkey";
    // Both new-note and search keys lack modifiers but only the new-note message is expected, so
    // the new-note check comes first.
    QTest::newRow("new-note key without modifier")
        << QStringList {"check:hashotnewkey",        "uncheck:hotnewkeyctrl",
                        "uncheck:hotnewkeyshift",    "uncheck:hotnewkeyalt",
                        "check:hashotsearchkey",     "uncheck:hotsearchkeyctrl",
                        "uncheck:hotsearchkeyshift", "uncheck:hotsearchkeyalt"}
        << modifier + " for new note" << 0 << "hashotnewkey";
    QTest::newRow("search key without modifier")
        << QStringList {"check:hashotsearchkey", "uncheck:hotsearchkeyctrl",
                        "uncheck:hotsearchkeyshift", "uncheck:hotsearchkeyalt"}
        << modifier + " for search note" << 0 << "hashotsearchkey";
    // With modifier boxes untouched, picking N for both makes the two combinations equal; focus
    // goes to the later key of the pair.
    QTest::newRow("global and new-note keys alike")
        << QStringList {"check:hashotkey", "check:hashotnewkey", "pick:hotkeykey:N",
                        "pick:hotnewkeykey:N"}
        << "Please choose different active hot key and new note hot key" << 0 << "hashotnewkey";
    // Only the search key is picked, as O, and shift is dropped from both; the duplicate is
    // expected, so this row relies on the global key's default being O with matching default
    // modifiers.
    QTest::newRow("global and search keys alike")
        << QStringList {"check:hashotkey", "check:hashotsearchkey", "uncheck:hotkeyshift",
                        "uncheck:hotsearchkeyshift", "pick:hotsearchkeykey:O"}
        << "Please choose different active hot key and search hot key" << 0 << "hashotsearchkey";
    QTest::newRow("new-note and search keys alike")
        << QStringList {"check:hashotnewkey", "check:hashotsearchkey", "pick:hotnewkeykey:F5",
                        "pick:hotsearchkeykey:F5"}
        << "Please choose different active new note key and search hot key" << 0
        << "hashotsearchkey";
    // Spaces alone count as empty, so the entry is trimmed before checking; the folder controls
    // sit on tab 2.
    QTest::newRow("no directory") << QStringList {"check:filedatabase1", "text:userdata9:   "}
                                  << "Please enter a directory." << 2 << "userdata9";
    // A path naming an existing file is rejected with the does-not-exist message.
    QTest::newRow("a file is no directory")
        << QStringList {"check:filedatabase1", "text:userdata9:/etc/hostname"}
        << "Directory doesn't exist.\nPlease enter a new directory." << 2 << "userdata9";
    const QString port = "Please enter a proxy port from 1 to 65535.";
    // 70000 lies above 65535; proxy controls sit on tab 1.
    QTest::newRow("proxy port past 16 bits")
        << QStringList {"check:enableproxy", "text:proxyserver:proxy.example",
                        "text:proxyport:70000"}
        << port << 1 << "proxyport";
    // The port is checked even with the proxy box left off, and 0 lies below the range.
    QTest::newRow("proxy port 0, proxy off")
        << QStringList {"text:proxyport:0"} << port << 1 << "proxyport";
    // Accepted.
    QTest::newRow("highest proxy port")
        << QStringList {"check:enableproxy", "text:proxyserver:proxy.example",
                        "text:proxyport:65535"}
        << QString() << -1 << QString();
    // Same default modifiers but keys N and M, so no duplicate.
    QTest::newRow("keys differing only in the key")
        << QStringList {"check:hashotkey", "check:hashotnewkey", "pick:hotkeykey:N",
                        "pick:hotnewkeykey:M"}
        << QString() << -1 << QString();
    // Same key O, differing only in shift: accepted, so modifiers take part in the comparison.
    QTest::newRow("keys differing only in a modifier")
        << QStringList {"check:hashotkey", "check:hashotnewkey", "pick:hotnewkeykey:O",
                        "uncheck:hotnewkeyshift"}
        << QString() << -1 << QString();
    // The default combinations of the three keys differ from one another, so enabling all three
    // passes.
    QTest::newRow("all three keys at their defaults")
        << QStringList {"check:hashotkey", "check:hashotnewkey", "check:hashotsearchkey"}
        << QString() << -1 << QString();
    // Surrounding spaces are trimmed and notes resolves against base, where init made it.
    QTest::newRow("relative directory under the data folder")
        << QStringList {"check:filedatabase1", "text:userdata9: notes "} << QString() << -1
        << QString();
    QTest::newRow("absolute directory")
        << QStringList {"check:filedatabase1", "text:userdata9:$BASE"} << QString() << -1
        << QString();
    // With the file database off the folder entry is not checked at all.
    QTest::newRow("directory not checked for the database")
        << QStringList {"text:userdata9:no/such/folder"} << QString() << -1 << QString();
}

void TestConfigDialog::validation()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, message);
    QFETCH(int, tab);
    QFETCH(QString, focus);
    openDialog();
    // Starts on tab 1, so rows expecting tab 0 or 2 show the dialog switched tabs; the proxy rows
    // expect tab 1 either way.
    dialog->tabWidget()->setCurrentIndex(1);
    act(steps);
    // On success the dialog closes as Accepted; on failure it stays open on the offending control.
    dialog->buttonOkClicked();
    if (message.isEmpty()) {
        QVERIFY(warnings.isEmpty());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(!dialog->isVisible());
        return;
    }
    // Exactly one warning, since validation stops at the first failing check.
    QCOMPARE(warnings, QStringList {QStringLiteral("VantelNotes|") + message});
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->tabWidget()->currentIndex(), tab);
    // Guards the objectName call below against a null focus widget.
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), focus);
}

void TestConfigDialog::missingDirectoryIsOffered_data()
{
    // Columns: the folder entry, the answer to the create question, the folder expected afterwards
    // (empty when none is made) and the expected warning.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("made"); // the folder that must exist afterwards
    QTest::addColumn<QString>("warning");

    QTest::newRow("relative, created")
        << "no/such/folder" << true << "$BASE/no/such/folder" << QString();
    QTest::newRow("absolute, created") << "$BASE/fresh" << true << "$BASE/fresh" << QString();
    // Declined: nothing is made and no warning follows; the dialog simply stays open.
    QTest::newRow("declined") << "no/such/folder" << false << QString() << QString();
    // The test writes a plain file named file into base, so a folder below it cannot be created
    // and a warning follows the accepted question.
    QTest::newRow("cannot be made") << "$BASE/file/sub" << true << QString()
                                    << "The folder $BASE/file/sub could not be created.";
}

void TestConfigDialog::missingDirectoryIsOffered()
{
    QFETCH(QString, entry);
    QFETCH(bool, answer);
    QFETCH(QString, made);
    QFETCH(QString, warning);
    const auto expand = [this](QString text) {
        return text.replace(QLatin1String("$BASE"), base->path());
    };
    // Creates the empty base/file that the cannot-be-made row builds on.
    QFile file(base->filePath("file"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    openDialog();
    act({"check:filedatabase1", "text:userdata9:" + entry});
    // Queued just before OK so that the create question is the one that takes it.
    answers << answer;
    dialog->buttonOkClicked();
    // Exactly one question per OK, whatever the answer.
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions.first().startsWith("VantelNotes|The folder "),
             qPrintable(questions.first()));
    QVERIFY2(questions.first().contains("Create it?"), qPrintable(questions.first()));
    if (!made.isEmpty()) {
        QVERIFY(QFileInfo(expand(made)).isDir());
        QVERIFY(warnings.isEmpty());
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QVERIFY(!dialog->isVisible());
        return;
    }
    // Nothing under base/no exists, so the declined row created no part of no/such/folder.
    QVERIFY(!QFileInfo::exists(base->filePath("no")));
    QCOMPARE(warnings,
             warning.isEmpty() ? QStringList() : QStringList {"VantelNotes|" + expand(warning)});
    QVERIFY(dialog->isVisible());
    // Failure lands on tab 2 with the folder entry focused, as in validation.
    QCOMPARE(dialog->tabWidget()->currentIndex(), 2);
    QVERIFY(QApplication::focusWidget());
    QCOMPARE(QApplication::focusWidget()->objectName(), QString("userdata9"));
}

void TestConfigDialog::loadAndStoreEveryControl()
{
    // Every field the dialog shows set away from its default.
    const QStringList families = QtCompat::fontFamilies();
    // At least one installed family is needed for the list and print fonts below.
    QVERIFY(families.size() >= 1);
    Settings s;
    s.sorttype = 1;
    s.displaymode = 1;
    s.autoindent = false;
    s.enablemarkdown = false;
    s.noextramarkdown = true;
    s.optoutdelete = true;
    s.showmodifydate = false;
    s.tagsupport = false;
    s.internallink = true;
    s.textformat = false;
    s.righttoleft = true;
    s.systray = false;
    s.esctominimize = true;
    s.startminimized = true;
    s.alwaysontop = true;
    s.lighttrayicon = true;
    s.hideicons = true;
    s.theme = Settings::ThemeLight;
    s.hashotkey = true;
    s.hotkeyctrl = false;
    s.hotkeyalt = true;
    s.hotkeykey = 'K';
    s.hashotnewkey = true;
    s.hotnewkeyshift = true;
    s.hotnewkeywin = true;
    s.hotnewkeykey = 114; // F3
    s.hashotsearchkey = true;
    s.hotsearchkeyctrl = true;
    s.hotsearchkeyalt = true;
    s.hotsearchkeykey = '7';
    s.listFontFamily = families.last();
    // The family's first listed style, or an empty string if it has none.
    s.listFontStyle = QtCompat::fontStyles(families.last()).value(0);
    s.listfontsize = 12;
    // A family absent here must still round-trip unchanged with its style and size;
    // missingFamilyShowsTheSystemFont relies on the same rule.
    s.noteFontFamily = QStringLiteral("A Font This System Lacks");
    s.noteFontStyle = QStringLiteral("Semi Bold Italic");
    s.notefontsize = 31;
    s.printFontFamily = families.first();
    s.printFontStyle = QStringLiteral("Normal");
    s.printfontsize = 4;
    s.email = QStringLiteral("me@example.org");
    // Spaces around passwords must survive, unlike the email and folder entries, which are
    // trimmed.
    s.password = QStringLiteral(" secret with spaces ");
    s.enablesync = true;
    s.autosyncfreq = 6;
    s.enableproxy = true;
    s.proxyserver = QStringLiteral("proxy.example.org");
    s.proxyport = 3128;
    s.proxyUser = QStringLiteral("proxyuser");
    s.proxyPassword = QStringLiteral(" proxy pass ");
    s.filedatabase = true;
    s.fileincludetitle = true;
    // An existing folder, so OK passes the directory check.
    s.textFolder = base->path();
    s.fileencode = 2;
    s.userPasswordOn = true;
    s.userPassword = QStringLiteral("local");

    dialog->loadSettings(s);
    // OK must pass with all these values before they are stored.
    dialog->buttonOkClicked();
    QVERIFY(warnings.isEmpty());
    Settings back;
    dialog->storeSettings(&back);
    // The text comparison shows any difference in full; changedKeys then names the keys involved.
    QCOMPARE(QString::fromUtf8(configText(back)), QString::fromUtf8(configText(s)));
    QCOMPARE(changedKeys(s, back), QSet<QString>());

    // The defaults come back as defaults, the hot keys off and each at a
    // key of its own.
    dialog->loadSettings(Settings());
    Settings defaults;
    dialog->storeSettings(&defaults);
    QCOMPARE(changedKeys(Settings(), defaults), QSet<QString>());
    QVERIFY(!defaults.hashotkey && !defaults.hashotnewkey && !defaults.hashotsearchkey);
    // A set of the three codes has size 3 only when all of them differ.
    QCOMPARE(
        QSet<int>({defaults.hotkeykey, defaults.hotnewkeykey, defaults.hotsearchkeykey}).size(), 3);
}

void TestConfigDialog::eachControlStoresItsSetting_data()
{
    // steps change one control or group; keys is the exact set of stored keys that must differ
    // afterwards, no more and no fewer.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("keys");
    // Each flag row is named after its key, toggles the box of that name and expects only that key
    // to change.
    const auto flag = [](const char *key) {
        QTest::newRow(key) << QStringList {QStringLiteral("toggle:") + QLatin1String(key)}
                           << QStringList {QLatin1String(key)};
    };
    for (const char *key :
         {"autoindent",      "enablemarkdown",  "noextramarkdown",  "optoutdelete",
          "showmodifydate",  "tagsupport",      "internallink",     "textformat",
          "righttoleft",     "systray",         "esctominimize",    "startminimized",
          "alwaysontop",     "lighttrayicon",   "hideicons",        "hashotkey",
          "hotkeyctrl",      "hotkeyshift",     "hotkeyalt",        "hotkeywin",
          "hashotnewkey",    "hotnewkeyctrl",   "hotnewkeyshift",   "hotnewkeyalt",
          "hotnewkeywin",    "hashotsearchkey", "hotsearchkeyctrl", "hotsearchkeyshift",
          "hotsearchkeyalt", "hotsearchkeywin", "enablesync",       "fileincludetitle"})
        flag(key);
    // A click on the second radio of the group must change the stored key.
    QTest::newRow("sorttype") << QStringList {"click:sorttype1"} << QStringList {"sorttype"};
    QTest::newRow("displaymode") << QStringList {"click:displaymode1"}
                                 << QStringList {"displaymode"};
    QTest::newRow("hotkeykey") << QStringList {"pick:hotkeykey:Q"} << QStringList {"hotkeykey"};
    QTest::newRow("hotnewkeykey") << QStringList {"pick:hotnewkeykey:F12"}
                                  << QStringList {"hotnewkeykey"};
    QTest::newRow("hotsearchkeykey")
        << QStringList {"pick:hotsearchkeykey:9"} << QStringList {"hotsearchkeykey"};
    QTest::newRow("listfontsize") << QStringList {"pick:listfontsize:20"}
                                  << QStringList {"listfontsize"};
    QTest::newRow("notefontsize") << QStringList {"pick:notefontsize:5"}
                                  << QStringList {"notefontsize"};
    QTest::newRow("printfontsize")
        << QStringList {"pick:printfontsize:14"} << QStringList {"printfontsize"};
    // Spaces around the address are dropped; the stored email is checked against the bare address
    // in the test below.
    QTest::newRow("email, trimmed")
        << QStringList {"text:userdata1: me@example.org "} << QStringList {"userdata1"};
    QTest::newRow("password") << QStringList {"text:userdata2:pw"} << QStringList {"userdata2"};
    QTest::newRow("autosyncfreq") << QStringList {"pick:autosyncfreq:1 hour"}
                                  << QStringList {"autosyncfreq"};
    QTest::newRow("proxy") << QStringList {"click:enableproxy", "text:proxyserver: host ",
                                           "text:proxyport:8080"}
                           << QStringList {"enableproxy", "proxyserver", "proxyport"};
    // A blank port keeps the proxy off although its box was clicked, and raises no port warning;
    // only the server changes.
    QTest::newRow("proxy without port stays off")
        << QStringList {"click:enableproxy", "text:proxyserver:host", "text:proxyport:   "}
        << QStringList {"proxyserver"};
    QTest::newRow("proxy user") << QStringList {"text:userdata7:u"} << QStringList {"userdata7"};
    QTest::newRow("proxy password")
        << QStringList {"text:userdata8:p"} << QStringList {"userdata8"};
    // The folder entry is trimmed and must be stored as the base path itself.
    QTest::newRow("text files") << QStringList {"click:filedatabase1", "text:userdata9: $BASE "}
                                << QStringList {"filedatabase", "userdata9"};
    QTest::newRow("fileencode") << QStringList {"pick:fileencode:ISO 8859-1"}
                                << QStringList {"fileencode"};
    QTest::newRow("theme") << QStringList {"pick:theme:Dark"} << QStringList {"theme"};
}

void TestConfigDialog::eachControlStoresItsSetting()
{
    QFETCH(QStringList, steps);
    QFETCH(QStringList, keys);
    Settings before;
    // An installed family and its first style for all three fonts, so that picking a size changes
    // only the size: with a missing family, a picked size also stores the shown system family.
    before.listFontFamily = before.noteFontFamily = before.printFontFamily =
        QtCompat::fontFamilies().value(0);
    before.listFontStyle = before.noteFontStyle = before.printFontStyle =
        QtCompat::fontStyles(before.listFontFamily).value(0);
    // Same key on all three with every hot key off, so toggling one enable box meets no duplicate
    // and each pick row changes one key only.
    before.hotkeykey = before.hotnewkeykey = before.hotsearchkeykey = 'R';
    dialog->loadSettings(before);
    act(steps);
    dialog->buttonOkClicked();
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    // Starts from a copy of before, so fields the dialog does not store compare equal.
    Settings after = before;
    dialog->storeSettings(&after);
    QCOMPARE(changedKeys(before, after), QSet<QString>(keys.begin(), keys.end()));
    if (keys.contains(QLatin1String("userdata1")))
        QCOMPARE(after.email, QStringLiteral("me@example.org"));
    if (keys.contains(QLatin1String("userdata9")))
        QCOMPARE(after.textFolder, base->path());
}

void TestConfigDialog::hotKeyEntries_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("entry");
    // Code 0 has no entry of its own and shows R.
    QTest::newRow("0 shows R") << 0 << "R";
    QTest::newRow("digit") << 48 << "0";
    QTest::newRow("letter") << 90 << "Z";
    QTest::newRow("F1") << 112 << "F1";
    QTest::newRow("F12") << 123 << "F12";
}

void TestConfigDialog::hotKeyEntries()
{
    QFETCH(int, code);
    QFETCH(QString, entry);
    // keyEntry is checked on its own, then as the combo box text after loading the code.
    QCOMPARE(ConfigDialog::keyEntry(code), entry);
    Settings s;
    s.hotsearchkeykey = code;
    dialog->loadSettings(s);
    QCOMPARE(dialog->findChild<QComboBox *>(QStringLiteral("hotsearchkeykey"))->currentText(),
             entry);
    // Skipped for 0, which is shown as R and so cannot read back as 0.
    if (code != 0)
        QCOMPARE(dialog->hotSearchKeyCode(), code);
}

void TestConfigDialog::choosingAFamilyPicksItsRegularFace_data()
{
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("regular");
    // Families whose styles the font database lists in an order that does
    // not start with the regular face.
    QTest::newRow("list, DejaVu Serif") << "list"
                                        << "DejaVu Serif"
                                        << "Book";
    QTest::newRow("note, DejaVu Sans Condensed") << "note"
                                                 << "DejaVu Sans Condensed"
                                                 << "Book";
    QTest::newRow("print, DejaVu Sans Mono") << "print"
                                             << "DejaVu Sans Mono"
                                             << "Book";
}

void TestConfigDialog::choosingAFamilyPicksItsRegularFace()
{
    QFETCH(QString, row);
    QFETCH(QString, family);
    QFETCH(QString, regular);
    // Skipped where the family is not installed, since its styles cannot be listed.
    if (!FontChoice::isInstalled(family))
        QSKIP(qPrintable(family + " is not installed here"));
    QVERIFY(QtCompat::fontStyles(family).contains(regular));
    openDialog();
    act({"pick:" + row + "fontfamily:" + family});
    auto *style = dialog->findChild<QComboBox *>(row + "fontstyle");
    // The regular face is selected and placed first, while the count shows no style was dropped or
    // added.
    QCOMPARE(style->currentText(), regular);
    QCOMPARE(style->itemText(0), regular);
    QCOMPARE(style->count(), QtCompat::fontStyles(family).size());
    Settings back;
    dialog->storeSettings(&back);
    // Chooses the stored style field that matches the row.
    const QString stored = row == "list" ? back.listFontStyle
        : row == "note"                  ? back.noteFontStyle
                                         : back.printFontStyle;
    QCOMPARE(stored, regular);
}

void TestConfigDialog::missingFamilyShowsTheSystemFont()
{
    Settings s;
    s.noteFontFamily = s.listFontFamily = s.printFontFamily = "A Font This System Lacks";
    s.notefontsize = s.listfontsize = s.printfontsize = 23;
    dialog->loadSettings(s);
    // QFontInfo gives the family and point size actually resolved for the system font.
    const QFontInfo system(FontChoice::systemFont());
    for (const QString row : {"list", "note", "print"}) {
        QCOMPARE(dialog->findChild<QComboBox *>(row + "fontfamily")->currentText(),
                 system.family());
        QCOMPARE(dialog->findChild<QComboBox *>(row + "fontsize")->currentText(),
                 QString::number(system.pointSize()));
    }
    // Left as shown, the stored choice stays, so that the window goes on
    // following the system's font.
    Settings back;
    dialog->storeSettings(&back);
    QCOMPARE(back.noteFontFamily, s.noteFontFamily);
    QCOMPARE(back.notefontsize, 23);
    QCOMPARE(back.noteFontStyle, s.noteFontStyle);
    // A size chosen goes with the family shown.
    act({"pick:notefontsize:14"});
    dialog->storeSettings(&back);
    QCOMPARE(back.noteFontFamily, system.family());
    QCOMPARE(back.notefontsize, 14);
    // The untouched list row keeps its stored missing family.
    QCOMPARE(back.listFontFamily, s.listFontFamily);
}

void TestConfigDialog::themeForTheRun_data()
{
    // Per these rows, word forces dark over a light theme and over a light desktop; otherwise
    // light and dark themes decide, and ThemeAsDesktop follows desktopDark.
    QTest::addColumn<bool>("word");
    QTest::addColumn<int>("theme");
    QTest::addColumn<bool>("desktopDark");
    QTest::addColumn<bool>("dark");
    const int desktop = Settings::ThemeAsDesktop;
    const int light = Settings::ThemeLight;
    const int darkTheme = Settings::ThemeDark;
    QTest::newRow("as a light desktop") << false << desktop << false << false;
    QTest::newRow("as a dark desktop") << false << desktop << true << true;
    QTest::newRow("light on a dark desktop") << false << light << true << false;
    QTest::newRow("dark on a light desktop") << false << darkTheme << false << true;
    QTest::newRow("the word over light") << true << light << false << true;
    QTest::newRow("the word over a light desktop") << true << desktop << false << true;
    // An unknown theme value such as 7 falls back to following the desktop.
    QTest::newRow("no such setting: the desktop") << false << 7 << true << true;
}

void TestConfigDialog::themeForTheRun()
{
    QFETCH(bool, word);
    QFETCH(int, theme);
    QFETCH(bool, desktopDark);
    QFETCH(bool, dark);
    QCOMPARE(Theme::darkWanted(word, theme, desktopDark), dark);
}

void TestConfigDialog::dependentControls()
{
    openDialog();
    const auto enabled = [this](const char *name) {
        return dialog->findChild<QWidget *>(QLatin1String(name))->isEnabled();
    };
    // At defaults the global hot key is off, so its modifiers and key are disabled.
    QVERIFY(!enabled("hotkeyctrl") && !enabled("hotkeykey"));
    act({"check:hashotkey"});
    QVERIFY(enabled("hotkeyctrl") && enabled("hotkeywin") && enabled("hotkeykey"));
    // Enabling one hot key leaves the other keys' controls disabled.
    QVERIFY(!enabled("hotnewkeyctrl"));

    QVERIFY(!enabled("autosyncfreq"));
    act({"check:enablesync"});
    QVERIFY(enabled("autosyncfreq"));

    QVERIFY(enabled("startminimized"));
    // Start minimized is only available while the tray icon is on.
    act({"uncheck:systray"});
    QVERIFY(!enabled("startminimized"));

    for (const char *name : {"fileincludetitle", "userdata9", "buttonFileDirectory", "fileencode"})
        QVERIFY(!enabled(name));
    act({"check:filedatabase1"});
    for (const char *name : {"fileincludetitle", "userdata9", "buttonFileDirectory", "fileencode"})
        QVERIFY(enabled(name));

    QVERIFY(!enabled("buttonImport"));
    // Whitespace alone does not enable the single-file import.
    act({"text:separator:  "});
    QVERIFY(!enabled("buttonImport"));
    act({"text:separator:---"});
    QVERIFY(enabled("buttonImport"));
    QCOMPARE(dialog->separator(), QStringLiteral("---"));
    // Every opening starts with an empty separator.
    dialog->loadSettings(Settings());
    QVERIFY(dialog->separator().isEmpty());
    QVERIFY(!enabled("buttonImport"));
}

void TestConfigDialog::actionButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QByteArray>("signal");
    QTest::newRow("backup") << "buttonBackup" << QByteArray(SIGNAL(backupFile()));
    QTest::newRow("restore") << "buttonRestore" << QByteArray(SIGNAL(restoreFile()));
    QTest::newRow("recover") << "buttonRecover" << QByteArray(SIGNAL(recoverNote()));
    QTest::newRow("text files") << "buttonImportTxt" << QByteArray(SIGNAL(importTxtFiles()));
    QTest::newRow("Outlook") << "buttonImportOutlookCsv"
                             << QByteArray(SIGNAL(importOutlookCsvFile()));
    QTest::newRow("Toodledo") << "buttonImportToodledoCsv"
                              << QByteArray(SIGNAL(importToodledoCsvFile()));
    QTest::newRow("single file") << "buttonImport" << QByteArray(SIGNAL(importSingleFile()));
}

void TestConfigDialog::actionButtons()
{
    QFETCH(QString, button);
    QFETCH(QByteArray, signal);
    openDialog();
    // A separator is entered so the single-file import button is enabled; every button row is then
    // clicked the same way.
    act({"text:separator:###"});
    // The signal column holds SIGNAL() strings, which QSignalSpy accepts as signal signatures.
    QSignalSpy spy(dialog.get(), signal.constData());
    // Closed (as cancelled) before the window is told.
    bool closedFirst = false;
    // finished sees an empty spy only if the dialog closed before the button's signal was emitted.
    QObject::connect(dialog.get(), &QDialog::finished, this, [&] { closedFirst = spy.isEmpty(); });
    act({"click:" + button});
    QCOMPARE(spy.count(), 1);
    QVERIFY(closedFirst);
    // Closing through an action button counts as a reject, not an accept.
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!dialog->isVisible());
}

void TestConfigDialog::resyncAsksFirst()
{
    openDialog();
    QSignalSpy spy(dialog.get(), &ConfigDialog::resyncNotes);
    // First the question is declined: nothing is emitted and the dialog stays open.
    answers << false;
    act({"click:buttonResync"});
    QCOMPARE(questions,
             QStringList {"Re-sync Notes|Are you sure you want to re-sync all notes "
                          "from Simplenote?"});
    QVERIFY(dialog->isVisible());
    QCOMPARE(spy.count(), 0);
    // Then accepted: the signal fires once and the dialog closes.
    answers << true;
    act({"click:buttonResync"});
    QCOMPARE(spy.count(), 1);
    QVERIFY(!dialog->isVisible());
}

void TestConfigDialog::noMisspelledWords_data()
{
    // What was once misspelled, and what it reads now.
    QTest::addColumn<QString>("wrong");
    QTest::addColumn<QString>("right");
    QTest::newRow("internal") << "Intenal Link"
                              << "Enable Internal Link with [ and ]";
    QTest::newRow("frequency") << "Frenquency"
                               << "Automatic Sync Frequency";
    QTest::newRow("set up") << "setup account"
                            << "set up account";
    QTest::newRow("generates") << "automatically generate "
                               << "automatically generates";
    QTest::newRow("escape") << "when press ESC"
                            << "Minimize when ESC is pressed";
    QTest::newRow("log in") << "Login to"
                            << "Log in to Simplenote";
}

void TestConfigDialog::noMisspelledWords()
{
    QFETCH(QString, wrong);
    QFETCH(QString, right);
    // Every text the dialog shows: captions, check boxes, buttons, links.
    QStringList texts;
    // The dialog need not be shown; findChildren searches its widget tree as built.
    for (const QLabel *label : dialog->findChildren<QLabel *>())
        texts << label->text();
    for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>())
        texts << button->text();
    for (const QGroupBox *group : dialog->findChildren<QGroupBox *>())
        texts << group->title();
    // Joined with newlines so a phrase cannot match across the texts of two controls.
    const QString all = texts.join(QLatin1Char('\n'));
    // Both checks matter: the old wording must be gone and the new wording present, so a row
    // cannot pass on a dialog that lost the caption entirely.
    QVERIFY2(!all.contains(wrong), qPrintable(wrong));
    QVERIFY2(all.contains(right), qPrintable(right));
}

VN_TEST_MAIN(TestConfigDialog)
#include "tst_configdialog.moc"

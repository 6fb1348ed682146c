// The program on a real (virtual) X server: the tray icon with a real tray
// host, global hot keys pressed through XTEST, and the whole program
// closed to the tray or quit from its menu. The suite starts its own Xvfb
// and skips when Xvfb is not installed.
#include "config.h"
#include "configdialog.h"
#include "globalhotkeys.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "settings.h"
#include "simplebutton.h"
#include "simplelineedit.h"
#include "simplenote.h"
#include "simpletextedit.h"
#include "traycontroller.h"
#include "vnapp.h"
#include "x11hotkeys.h"

#include "programrun.h"
#include "testmain.h"
#include "xdesktop.h"
#include <QAction>
#include <QComboBox>
#include <QHideEvent>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QTemporaryDir>

#include <QtTest>

#include <cstdlib>
#include <xcb/xcb.h>

namespace {

using VnTest::clickAt;
using VnTest::notesFile;
using VnTest::startProgram;
using VnTest::xdotool;

// The title pattern is written as a regular expression: the caret anchors it at the start of the
// window name, and the backslashes make the dots literal.
const QString MainWindowName = QStringLiteral("^VantelNotes 1\\.8\\.1");

// Collects the text of every question and warning the program tries to show. init empties it and
// cleanup fails the test unless it is still empty, so any unexpected dialog counts as a failure.
QStringList warnings;

// Casting the application instance is valid only because main constructs a VNApp before any test
// runs, and that object lives until qExec returns.
VNApp *vnApp()
{
    return static_cast<VNApp *>(QCoreApplication::instance());
}

// Reads the notes file for `home` with default NoteFileSettings. Any result other than Ok gives an
// empty list, so a missing or unreadable file compares the same as a file with no notes. The texts
// keep the order of content.notes.
QStringList noteTexts(const QString &home)
{
    DatabaseContent content;
    if (readDatabaseFile(notesFile(home), NoteFileSettings(), &content) != DatabaseReadResult::Ok)
        return {};
    QStringList texts;
    for (const auto &note : content.notes)
        texts << note->content;
    return texts;
}

// The button is found only by its tooltip text. If that text changes, this returns nullptr.
SimpleButton *exitButton(SimpleNote &window)
{
    for (SimpleButton *button : window.findChildren<SimpleButton *>()) {
        if (button->toolTip() == QLatin1String("Exit VantelNotes (Ctrl-Q)"))
            return button;
    }
    return nullptr;
}

// A connection of its own: to the X server it is another program.
struct OtherProgram
{
    // The members are initialised in declaration order: the connection is opened first (on the
    // display named by DISPLAY, since the name is null), then the hot key object is built on it,
    // and `keys` is bound to that object.
    OtherProgram()
        : connection(xcb_connect(nullptr, nullptr))
        , grabs(new X11HotKeys(connection))
        , keys(*grabs)
    { }
    // The hot key object is destroyed before the connection it was built on is closed.
    ~OtherProgram()
    {
        grabs.reset();
        xcb_disconnect(connection);
    }

    // The modifier and lock state the server holds right now.
    quint16 modifierState()
    {
        // Asks about the pointer on the first screen's root window because the reply's mask
        // carries the key-modifier and lock bits. The reply is malloc'ed by xcb, hence std::free.
        // A failed request reads as no bits set.
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
        xcb_query_pointer_reply_t *reply = xcb_query_pointer_reply(
            connection, xcb_query_pointer(connection, screen->root), nullptr);
        const quint16 mask = reply ? reply->mask : 0;
        std::free(reply);
        return mask;
    }

    // The window of the notification area, or 0 while there is none.
    quint32 trayOwner()
    {
        // Only screen 0's tray selection is checked. A failed atom lookup or owner query gives 0,
        // the same answer as "no tray". Both replies are freed before returning.
        const char name[] = "_NET_SYSTEM_TRAY_S0";
        xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
            connection, xcb_intern_atom(connection, 0, quint16(qstrlen(name)), name), nullptr);
        if (!atom)
            return 0;
        xcb_get_selection_owner_reply_t *owner = xcb_get_selection_owner_reply(
            connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
        const quint32 window = owner ? owner->owner : 0;
        std::free(owner);
        std::free(atom);
        return window;
    }

    // What a window manager's close button does.
    void askToClose(const QString &window)
    {
        // Interns an atom by name. A failed reply yields XCB_ATOM_NONE rather than a null
        // dereference.
        const auto atom = [this](const char *name) {
            xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(
                connection, xcb_intern_atom(connection, 0, quint16(qstrlen(name)), name), nullptr);
            const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
            std::free(reply);
            return value;
        };
        // The event is zero-filled so any unset fields are 0. Format 32 is what makes data32 the
        // payload. A WM_PROTOCOLS message whose first word is WM_DELETE_WINDOW is the standard
        // close request. The window id comes from xdotool as a decimal string; toUInt yields 0 if
        // it is not a number.
        xcb_client_message_event_t event {};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window.toUInt();
        event.type = atom("WM_PROTOCOLS");
        event.data.data32[0] = atom("WM_DELETE_WINDOW");
        event.data.data32[1] = XCB_CURRENT_TIME;
        // Sent with an empty event mask to the target window itself, so the event goes to the
        // client that created that window.
        xcb_send_event(connection, 0, event.window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        // xcb buffers requests, so without a flush the message might never reach the server before
        // the test waits on it.
        xcb_flush(connection);
    }

    // Must stay declared before `grabs`, which is constructed from it.
    xcb_connection_t *connection;
    std::unique_ptr<X11HotKeys> grabs;
    // An alias for `*grabs`; it stays valid as long as `grabs` is not reset, which happens only in
    // the destructor.
    X11HotKeys &keys;
};

// The shown windows of a program, by its window class (the program's, or
// this test's own): its main window, its tray icon, an open menu.
QStringList shownWindows(const QString &windowClass = QStringLiteral("vantelnotes"))
{
    QString out;
    // xdotool's class search takes a regular expression, so the class is anchored at both ends to
    // avoid matching longer names. Its output is one window id per line; SkipEmptyParts drops the
    // empty piece after the final newline.
    xdotool({"search", "--onlyvisible", "--class", "^" + windowClass + "$"}, &out);
    return out.split('\n', Qt::SkipEmptyParts);
}

// A program's tray icon, once the tray has embedded and shown it: its one
// small shown window, where the X server has it.
QRect trayIcon(const QString &windowClass = QStringLiteral("vantelnotes"))
{
    // Takes the first shown window of the class that has a width and is at most 64 pixels each
    // way. For example, a 22x22 window qualifies and the main window does not. With none found it
    // returns a null QRect, which callers test with isEmpty().
    for (const QString &window : shownWindows(windowClass)) {
        const QRect r = VnTest::windowGeometry(window);
        if (r.width() > 0 && r.width() <= 64 && r.height() <= 64)
            return r;
    }
    return QRect();
}

// Windows created inside this test process carry the test's own class. The in-process SimpleNote's
// icon is therefore looked up by the application name rather than by the program's class.
QRect ownTrayIcon()
{
    return trayIcon(QCoreApplication::applicationName());
}

} // namespace

// Each test gets a fresh temporary data folder from init, which cleanup deletes. Tests that need a
// tray start their own TrayHost inside the test. The display is only referenced, so main keeps it
// alive for the whole run.
class TestDesktop : public QObject
{
    Q_OBJECT

public:
    // Stores a reference only: the VirtualDisplay must outlive this object, as it does in main.
    explicit TestDesktop(const VnTest::VirtualDisplay &display)
        : display(display)
    { }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void trayIconAppearsWithItsMenu();
    void clickHidesAndShows();
    void doubleClickAndMenuChangeNothing();
    void windowActionsFollowTheWindow();
    void newNotesFlag();
    void minimizeAndCloseGoToTray();
    void systrayOffBringsWindowBack();

    void hotKeysAct_data();
    void hotKeysAct();
    void hotKeyIgnoresLockKeys_data();
    void hotKeyIgnoresLockKeys();
    void sameCombinationTwice();
    void takenByAnotherProgram();
    void turningOffReleasesGrab();
    void swappedKeysBothWork();

    void programClosesToTrayAndSaves();
    void programQuitsFromTrayMenu();
    void programWithoutTrayHost();
    void trayHostThatComesAndGoes();
    void themeAtStart_data();
    void themeAtStart();

private:
    SimpleNote *open(Settings &settings);
    void startTray(VnTest::TrayHost &host);
    void pressKeys(const QString &keys);

    const VnTest::VirtualDisplay &display;
    // Created by init and deleted by cleanup, so it is null outside a running test.
    QTemporaryDir *dir = nullptr;
};

// A settings file in the data folder under `home`, as an earlier run leaves
// it, so that the program starts without its first-start question.
static bool writeSettingsIn(const QString &home)
{
    // Writes the configuration into home/.VantelNotes. The folder is made first because
    // writeConfig writes into stored.dataDir. If mkpath fails, the short-circuit skips the write
    // and returns false.
    Settings stored;
    stored.dataDir = home + QStringLiteral("/.VantelNotes");
    return QDir().mkpath(stored.dataDir) && writeConfig(&stored);
}

void TestDesktop::initTestCase()
{
    // With no virtual display the whole suite is skipped, with the reason shown. A missing xdotool
    // fails instead.
    if (!display.isRunning())
        QSKIP(qPrintable(display.whyNot));
    QVERIFY2(VnTest::haveXdotool(), "xdotool is not installed (scripts/install-deps)");
    // The tests talk to the X server directly, so anything but the xcb platform makes their checks
    // meaningless.
    QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
    Prompts prompts;
    // Questions are answered "no" and warnings swallowed. Both record their text in `warnings`,
    // which is what cleanup checks.
    prompts.question = [](QWidget *, const QString &, const QString &text) {
        warnings << text;
        return false;
    };
    prompts.warning = [](QWidget *, const QString &, const QString &text) { warnings << text; };
    SimpleNote::setPrompts(prompts);
}

void TestDesktop::init()
{
    warnings.clear();
    dir = new QTemporaryDir;
}

void TestDesktop::cleanup()
{
    // Each test's window is owned by a unique_ptr in that test and is already destroyed when
    // cleanup runs. Clearing the application's pointer keeps later code from reaching a deleted
    // window.
    vnApp()->mainWindow = nullptr;
    delete dir;
    dir = nullptr;
    // Checked after the folder is deleted, so a prompt raised during teardown fails the test as
    // well.
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
}

SimpleNote *TestDesktop::open(Settings &settings)
{
    // The window keeps a pointer to these settings. Tests declare `settings` before the window so
    // that the settings outlive it.
    settings.dataDir = dir->path();
    // As after an earlier run: no first-start question.
    settings.configLoaded = true;
    // The caller owns the window. It is not shown here, so tests that need it on screen call show
    // themselves.
    auto *window = new SimpleNote(&settings);
    vnApp()->mainWindow = window;
    return window;
}

void TestDesktop::startTray(VnTest::TrayHost &host)
{
    QString why;
    // On failure the host's reason becomes the test message.
    QVERIFY2(host.start(&why), qPrintable(why));
    // Asked of the server itself: Qt here may still remember the tray of
    // the test before.
    OtherProgram probe;
    // The server is asked first through a separate connection. Qt's own availability check is then
    // awaited as well, because the window's tray support is decided from Qt's view.
    QTRY_VERIFY_WITH_TIMEOUT(probe.trayOwner() != 0, 30000);
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);
}

void TestDesktop::pressKeys(const QString &keys)
{
    // Takes xdotool's chord syntax, for example "ctrl+alt+v", and fails the test if xdotool
    // reports an error.
    QVERIFY(xdotool({"key", keys}));
}

void TestDesktop::trayIconAppearsWithItsMenu()
{
    VnTest::TrayHost host;
    startTray(host);
    Settings settings;
    std::unique_ptr<SimpleNote> window(open(settings));
    QVERIFY(window->isSystemTrayAvailable());
    TrayController *tray = window->trayController();
    QVERIFY(tray);
    QVERIFY(tray->icon()->isVisible());
    // Embedded in the tray and shown there.
    QTRY_VERIFY_WITH_TIMEOUT(!ownTrayIcon().isEmpty(), 30000);
    QCOMPARE(tray->icon()->toolTip(), QString("VantelNotes"));
    QCOMPARE(tray->imagePath(), QString(":/note/notes.png"));
    // With a tray available, the window's exit button is shown.
    QVERIFY(exitButton(*window)->isVisibleTo(window.get()));

    QStringList entries;
    // Separators are written as "-" and mnemonic ampersands are kept, so the comparison pins down
    // both the order and the accelerators.
    for (QAction *action : tray->menu()->actions())
        entries << (action->isSeparator() ? QString("-") : action->text());
    QCOMPARE(
        entries,
        (QStringList {"&Add New Note", "-", "Mi&nimize", "Ma&ximize", "&Restore", "-", "&Quit"}));
}

void TestDesktop::clickHidesAndShows()
{
    VnTest::TrayHost host;
    startTray(host);
    Settings settings;
    std::unique_ptr<SimpleNote> window(open(settings));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QTRY_VERIFY_WITH_TIMEOUT(!ownTrayIcon().isEmpty(), 30000);
    // The icon's position is taken once and reused for both clicks.
    const QRect icon = ownTrayIcon();

    QVERIFY(clickAt(icon));
    // Polled with a timeout because the click reaches the window through the tray host and the
    // event loop, not synchronously.
    QTRY_VERIFY_WITH_TIMEOUT(window->isHidden(), 10000);
    QVERIFY(clickAt(icon));
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
}

void TestDesktop::doubleClickAndMenuChangeNothing()
{
    VnTest::TrayHost host;
    startTray(host);
    Settings settings;
    std::unique_ptr<SimpleNote> window(open(settings));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    TrayController *tray = window->trayController();
    QTRY_VERIFY_WITH_TIMEOUT(!ownTrayIcon().isEmpty(), 30000);
    const QRect icon = ownTrayIcon();

    QSignalSpy ignored(tray, &TrayController::doubleClickIgnored);
    QSignalSpy clicked(tray, &TrayController::clicked);
    // A double click with the left button must be reported as ignored. No single click may be left
    // pending or emitted afterwards, and the window stays up.
    QVERIFY(clickAt(icon, 1, 2));
    QTRY_COMPARE_WITH_TIMEOUT(ignored.count(), 1, 10000);
    QVERIFY(!tray->isClickPending());
    QCOMPARE(clicked.count(), 0);
    QVERIFY(window->isVisible());

    // The right button opens the menu and nothing else.
    QVERIFY(clickAt(icon, 3));
    // Button 3 is the right button. The menu opens without changing the window or leaving a click
    // pending. Escape then closes the menu.
    QTRY_VERIFY_WITH_TIMEOUT(tray->menu()->isVisible(), 10000);
    QVERIFY(!tray->isClickPending());
    QVERIFY(window->isVisible());
    pressKeys("Escape");
    QTRY_VERIFY_WITH_TIMEOUT(!tray->menu()->isVisible(), 10000);
    QCOMPARE(clicked.count(), 0);
    QVERIFY(window->isVisible());
}

void TestDesktop::windowActionsFollowTheWindow()
{
    VnTest::TrayHost host;
    startTray(host);
    Settings settings;
    std::unique_ptr<SimpleNote> window(open(settings));
    TrayController *tray = window->trayController();
    // Encodes the three action states as letters. For example, "nx-" means minimize and maximize
    // are enabled and restore is not. After maximizing it becomes "n-r", and once minimized to the
    // tray "--r".
    const auto enabled = [tray] {
        return QString("%1%2%3")
            .arg(tray->minimizeAction()->isEnabled() ? "n" : "-")
            .arg(tray->maximizeAction()->isEnabled() ? "x" : "-")
            .arg(tray->restoreAction()->isEnabled() ? "r" : "-");
    };
    window->show();
    QCOMPARE(enabled(), QString("nx-"));
    tray->maximizeAction()->trigger();
    QVERIFY(window->isMaximized());
    QCOMPARE(enabled(), QString("n-r"));
    tray->minimizeAction()->trigger();
    QVERIFY(window->isHidden());
    QCOMPARE(enabled(), QString("--r"));
    tray->restoreAction()->trigger();
    QVERIFY(window->isVisible());
    QVERIFY(!window->isMaximized());
    QCOMPARE(enabled(), QString("nx-"));

    // The menu's add entry brings a hidden window up first.
    window->hide();
    // The add action on a hidden window shows it and starts exactly one note.
    tray->addAction()->trigger();
    QVERIFY(window->isVisible());
    QCOMPARE(window->noteCollection()->size(), 1);
}

void TestDesktop::newNotesFlag()
{
    VnTest::TrayHost host;
    startTray(host);
    Settings settings;
    std::unique_ptr<SimpleNote> window(open(settings));
    TrayController *tray = window->trayController();
    window->show();

    window->setNewNotesFlag(true);
    QVERIFY(window->hasNewNotesFlag());
    // The flag changes both the tooltip and the icon image.
    QCOMPARE(tray->icon()->toolTip(), QString("VantelNotes - New Note(s)"));
    QCOMPARE(tray->imagePath(), QString(":/note/notes_new.png"));

    // A click clears it and writes the settings.
    const QString config = dir->filePath(ConfigFileName);
    // The configuration must not exist yet, so finding it afterwards proves the activation wrote
    // it.
    QVERIFY(!QFileInfo::exists(config));
    // The activation is fed to the window directly rather than through a real click.
    window->sysTrayActivated(QSystemTrayIcon::Trigger);
    QTRY_VERIFY_WITH_TIMEOUT(window->isHidden(), 10000);
    QVERIFY(!window->hasNewNotesFlag());
    QCOMPARE(tray->icon()->toolTip(), QString("VantelNotes"));
    QVERIFY(QFileInfo::exists(config));

    settings.lighttrayicon = true;
    window->applyTraySettings();
    // The light setting changes only the normal image. The new-notes image stays the same and is
    // replaced by the light one again when the flag clears.
    QCOMPARE(tray->imagePath(), QString(":/note/notesbw.png"));
    window->setNewNotesFlag(true);
    QCOMPARE(tray->imagePath(), QString(":/note/notes_new.png"));
    window->setNewNotesFlag(false);
    QCOMPARE(tray->imagePath(), QString(":/note/notesbw.png"));
}

void TestDesktop::minimizeAndCloseGoToTray()
{
    VnTest::TrayHost host;
    startTray(host);
    Settings settings;
    std::unique_ptr<SimpleNote> window(open(settings));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // The system minimizing the window: a hide event while it still counts
    // as visible.
    QHideEvent minimized;
    // A hide event sent while the window is still visible stands for the system minimizing it. The
    // window answers by going to the tray.
    QCoreApplication::sendEvent(window.get(), &minimized);
    QTRY_VERIFY_WITH_TIMEOUT(window->isHidden(), 10000);

    window->show();
    window->noteEditor()->setPlainText("Kept while closed to the tray");
    // close() returning false means the close was refused and the window was hidden instead. The
    // note typed into the editor must already be in the database file, and the settings file must
    // exist.
    QVERIFY(!window->close());
    QVERIFY(window->isHidden());
    DatabaseContent saved;
    QCOMPARE(readDatabaseFile(dir->filePath(DatabaseFileName), NoteFileSettings(), &saved),
             DatabaseReadResult::Ok);
    QCOMPARE(int(saved.notes.size()), 1);
    QCOMPARE(saved.notes.front()->content, QString("Kept while closed to the tray"));
    QVERIFY(QFileInfo::exists(dir->filePath(ConfigFileName)));
}

void TestDesktop::systrayOffBringsWindowBack()
{
    VnTest::TrayHost host;
    startTray(host);
    Settings settings;
    std::unique_ptr<SimpleNote> window(open(settings));
    // The window is closed to the tray while maximized. Switching the tray off must bring it back
    // still maximized, hide the icon and hide the exit button.
    window->showMaximized();
    QVERIFY(!window->close());
    QVERIFY(window->isHidden());

    settings.systray = false;
    window->applyTraySettings();
    QVERIFY(window->isVisible());
    QVERIFY(window->isMaximized());
    QVERIFY(!window->trayController()->icon()->isVisible());
    QVERIFY(!exitButton(*window)->isVisibleTo(window.get()));

    // Minimized, it stays on the task bar; closed, it ends.
    QHideEvent minimized;
    QCoreApplication::sendEvent(window.get(), &minimized);
    // The short wait gives any deferred hide a chance to happen before the window is checked to
    // still be visible.
    QTest::qWait(50);
    QVERIFY(window->isVisible());
    // Without a tray, close() is accepted and returns true.
    QVERIFY(window->close());
}

void TestDesktop::hotKeysAct_data()
{
    // `key` holds the code the settings store for the key: the character itself for letters and
    // digits, and the listed number for the function keys. `keys` is the same chord spelled for
    // xdotool.
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("ctrl");
    QTest::addColumn<bool>("shift");
    QTest::addColumn<bool>("alt");
    QTest::addColumn<bool>("win");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("keys");

    QTest::newRow("show: Ctrl+Alt+letter") << int(SimpleNote::ShowHotKey) << true << false << true
                                           << false << int('V') << "ctrl+alt+v";
    QTest::newRow("new note: Ctrl+Shift+digit") << int(SimpleNote::NewNoteHotKey) << true << true
                                                << false << false << int('7') << "ctrl+shift+7";
    QTest::newRow("search: Win+Shift+F12") << int(SimpleNote::SearchHotKey) << false << true
                                           << false << true << 123 << "super+shift+F12";
    QTest::newRow("show: Alt+F1") << int(SimpleNote::ShowHotKey) << false << false << true << false
                                  << 112 << "alt+F1";
}

void TestDesktop::hotKeysAct()
{
    QFETCH(int, id);
    QFETCH(bool, ctrl);
    QFETCH(bool, shift);
    QFETCH(bool, alt);
    QFETCH(bool, win);
    QFETCH(int, key);
    QFETCH(QString, keys);

    Settings settings;
    // Points at the enable flag of the hot key under test. Any id other than show or new note
    // falls to the search key.
    bool *has = id == SimpleNote::ShowHotKey ? &settings.hashotkey
        : id == SimpleNote::NewNoteHotKey    ? &settings.hashotnewkey
                                             : &settings.hashotsearchkey;
    *has = true;
    if (id == SimpleNote::ShowHotKey) {
        settings.hotkeyctrl = ctrl;
        settings.hotkeyshift = shift;
        settings.hotkeyalt = alt;
        settings.hotkeywin = win;
        settings.hotkeykey = key;
    } else if (id == SimpleNote::NewNoteHotKey) {
        settings.hotnewkeyctrl = ctrl;
        settings.hotnewkeyshift = shift;
        settings.hotnewkeyalt = alt;
        settings.hotnewkeywin = win;
        settings.hotnewkeykey = key;
    } else {
        settings.hotsearchkeyctrl = ctrl;
        settings.hotsearchkeyshift = shift;
        settings.hotsearchkeyalt = alt;
        settings.hotsearchkeywin = win;
        settings.hotsearchkeykey = key;
    }
    // Registered by the constructor, from the settings alone.
    std::unique_ptr<SimpleNote> window(open(settings));
    QVERIFY(window->globalHotKeys()->isSupported());
    QVERIFY(window->isHotKeyRegistered(id));
    // Text placed beforehand so the search key's selection of existing text can be checked.
    window->searchBox()->setText("earlier words");
    QVERIFY(window->isHidden());

    pressKeys(keys);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    if (id == SimpleNote::NewNoteHotKey) {
        QTRY_COMPARE_WITH_TIMEOUT(window->noteCollection()->size(), 1, 10000);
    } else if (id == SimpleNote::SearchHotKey) {
        QTRY_VERIFY_WITH_TIMEOUT(window->searchBox()->hasFocus(), 10000);
        QCOMPARE(window->searchBox()->selectedText(), QString("earlier words"));
    }
    // Only the new-note key may create a note; the show and search keys must leave the collection
    // empty.
    if (id != SimpleNote::NewNoteHotKey)
        QCOMPARE(window->noteCollection()->size(), 0);
}

void TestDesktop::hotKeyIgnoresLockKeys_data()
{
    QTest::addColumn<QString>("lockKey");
    QTest::addColumn<int>("lockMask");
    // Each row names the lock key to toggle and the modifier bit the test expects that lock to
    // set. The bit is confirmed through the server before the hot key is pressed.
    QTest::newRow("Num Lock") << "Num_Lock" << int(XCB_MOD_MASK_2);
    QTest::newRow("Caps Lock") << "Caps_Lock" << int(XCB_MOD_MASK_LOCK);
}

void TestDesktop::hotKeyIgnoresLockKeys()
{
    QFETCH(QString, lockKey);
    QFETCH(int, lockMask);
    Settings settings;
    settings.hashotkey = true;
    settings.hotkeyalt = true;
    settings.hotkeyctrl = true;
    settings.hotkeyshift = false;
    settings.hotkeykey = 'L';
    std::unique_ptr<SimpleNote> window(open(settings));
    QVERIFY(window->isHotKeyRegistered(SimpleNote::ShowHotKey));

    OtherProgram probe;
    // The lock must start off. After toggling, the state is polled until the bit appears, the hot
    // key must still work, and the lock is toggled back so later tests start with it off.
    QCOMPARE(probe.modifierState() & lockMask, 0);
    pressKeys(lockKey);
    QTRY_COMPARE_WITH_TIMEOUT(probe.modifierState() & lockMask, lockMask, 10000);
    pressKeys("ctrl+alt+l");
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    pressKeys(lockKey);
    QTRY_COMPARE_WITH_TIMEOUT(probe.modifierState() & lockMask, 0, 10000);
}

void TestDesktop::sameCombinationTwice()
{
    // Ctrl is left at the Settings default. Both keys use the same combination, and ctrl+alt+k is
    // pressed below.
    Settings settings;
    settings.hashotkey = true;
    settings.hotkeykey = 'K';
    settings.hotkeyalt = true;
    settings.hotkeyshift = false;
    settings.hashotnewkey = true;
    settings.hotnewkeykey = 'K';
    settings.hotnewkeyalt = true;
    settings.hotnewkeyshift = false;
    std::unique_ptr<SimpleNote> window(open(settings));
    QVERIFY(window->isHotKeyRegistered(SimpleNote::ShowHotKey));
    // The second registration of an identical combination fails, so only the show key holds it.
    QVERIFY(!window->isHotKeyRegistered(SimpleNote::NewNoteHotKey));

    // Only the first acts: the window comes up, no note is started.
    pressKeys("ctrl+alt+k");
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    QCOMPARE(window->noteCollection()->size(), 0);
}

void TestDesktop::takenByAnotherProgram()
{
    OtherProgram other;
    // The other connection grabs the combination first. The fields are in the order ctrl, shift,
    // alt, win, key, matching how the settings pair with them in these tests.
    QVERIFY(other.keys.registerKey(1, {true, false, true, false, 'T'}));
    Settings settings;
    settings.hashotkey = true;
    settings.hotkeyalt = true;
    settings.hotkeyshift = false;
    settings.hotkeykey = 'T';
    std::unique_ptr<SimpleNote> window(open(settings));
    // Silently: no message (cleanup() checks), the key simply does nothing.
    QVERIFY(!window->isHotKeyRegistered(SimpleNote::ShowHotKey));
}

void TestDesktop::turningOffReleasesGrab()
{
    Settings settings;
    settings.hashotsearchkey = true;
    settings.hotsearchkeyshift = true;
    settings.hotsearchkeyalt = false;
    settings.hotsearchkeykey = 'J';
    std::unique_ptr<SimpleNote> window(open(settings));
    QVERIFY(window->isHotKeyRegistered(SimpleNote::SearchHotKey));
    OtherProgram other;
    const HotKeyCombination same {true, true, false, false, 'J'};
    // While the window holds the grab, another client cannot take the same combination.
    QVERIFY(!other.keys.registerKey(1, same));

    settings.hashotsearchkey = false;
    // The search key is re-applied from the changed settings, which releases the grab.
    window->registerHotSearchKey();
    QVERIFY(!window->isHotKeyRegistered(SimpleNote::SearchHotKey));
    QVERIFY(other.keys.registerKey(1, same));

    // Switched on again with another key: that key is taken, the old one
    // stays free.
    other.keys.unregisterKey(1);
    settings.hashotsearchkey = true;
    settings.hotsearchkeykey = 'U';
    window->registerHotSearchKey();
    QVERIFY(window->isHotKeyRegistered(SimpleNote::SearchHotKey));
    QVERIFY(!other.keys.registerKey(2, {true, true, false, false, 'U'}));
    QVERIFY(other.keys.registerKey(1, same));
}

void TestDesktop::swappedKeysBothWork()
{
    // Two keys trade their combinations in one visit to the options: each
    // holds its new one at once.
    Settings settings;
    settings.hashotkey = true;
    settings.hotkeyalt = true;
    settings.hotkeyshift = false;
    settings.hotkeykey = 'K';
    settings.hashotnewkey = true;
    settings.hotnewkeyalt = true;
    settings.hotnewkeyshift = false;
    settings.hotnewkeykey = 'M';
    std::unique_ptr<SimpleNote> window(open(settings));
    QVERIFY(window->isHotKeyRegistered(SimpleNote::ShowHotKey));
    QVERIFY(window->isHotKeyRegistered(SimpleNote::NewNoteHotKey));

    bool driven = false;
    // A zero-delay timer runs only once events are processed, which happens inside
    // openConfigDialog. `driven` being true after that call shows the dialog was driven before it
    // returned.
    QTimer::singleShot(0, window.get(), [&] {
        ConfigDialog *dialog = window->optionsDialog();
        const auto pick = [dialog](const char *name, const QString &entry) {
            // The combo boxes are found by object name. The entry is chosen by its text and then
            // checked, so a missing entry fails instead of leaving index -1.
            auto *keys = dialog->findChild<QComboBox *>(QLatin1String(name));
            QVERIFY(keys);
            keys->setCurrentIndex(keys->findText(entry));
            QCOMPARE(keys->currentText(), entry);
        };
        pick("hotkeykey", "M");
        pick("hotnewkeykey", "K");
        dialog->buttonOkClicked();
        driven = true;
        // Rejected only if OK left the dialog open, so that openConfigDialog can return.
        if (dialog->isVisible())
            dialog->reject();
    });
    window->openConfigDialog(ConfigDialog::OptionsTab);
    QVERIFY(driven);
    // Both settings hold their swapped keys and both grabs succeeded: neither combination can be
    // taken by another client.
    QCOMPARE(settings.hotkeykey, int('M'));
    QCOMPARE(settings.hotnewkeykey, int('K'));
    QVERIFY(window->isHotKeyRegistered(SimpleNote::ShowHotKey));
    QVERIFY(window->isHotKeyRegistered(SimpleNote::NewNoteHotKey));
    OtherProgram other;
    QVERIFY(!other.keys.registerKey(1, {true, false, true, false, 'K'}));
    QVERIFY(!other.keys.registerKey(2, {true, false, true, false, 'M'}));

    // The show key is Ctrl+Alt+M now.
    QVERIFY(!window->isVisible());
    pressKeys("ctrl+alt+m");
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    // Ctrl+Alt+M shows the window without starting a note, so M now belongs to the show key and
    // not to the new-note key.
    QCOMPARE(window->noteCollection()->size(), 0);
}

void TestDesktop::programClosesToTrayAndSaves()
{
    VnTest::TrayHost host;
    startTray(host);
    QVERIFY(writeSettingsIn(dir->path()));
    QProcess program;
    // The program runs as a separate process with the temporary folder as its home, on the xcb
    // platform and this display. The settings written first spare it the first-start question.
    QVERIFY(startProgram(program, dir->path(), {}, "xcb", display.name));
    QTRY_COMPARE_WITH_TIMEOUT(VnTest::visibleWindows(MainWindowName).size(), 1, 30000);
    const QString window = VnTest::visibleWindows(MainWindowName).first();
    QTRY_VERIFY_WITH_TIMEOUT(!trayIcon().isEmpty(), 30000);

    // The window is focused and waited on before typing, so the typed text reaches the program.
    QVERIFY(xdotool({"windowfocus", "--sync", window}));
    QVERIFY(xdotool({"type", "--delay", "10", "Closed to the tray"}));
    OtherProgram windowManager;
    // The close request comes from a separate connection, as a window manager's would.
    windowManager.askToClose(window);
    QTRY_VERIFY_WITH_TIMEOUT(VnTest::visibleWindows(MainWindowName).isEmpty(), 30000);
    // The window is gone but the process still runs, and the typed note is already on disk.
    QCOMPARE(program.state(), QProcess::Running);
    QCOMPARE(noteTexts(dir->path()), QStringList {"Closed to the tray"});

    // A click on the icon brings it back.
    QVERIFY(clickAt(trayIcon()));
    QTRY_COMPARE_WITH_TIMEOUT(VnTest::visibleWindows(MainWindowName).size(), 1, 30000);
    // The program must end with exit code 0 when terminated after being restored from the tray.
    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
}

void TestDesktop::programQuitsFromTrayMenu()
{
    VnTest::TrayHost host;
    startTray(host);
    QVERIFY(writeSettingsIn(dir->path()));
    QProcess program;
    QVERIFY(startProgram(program, dir->path(), {}, "xcb", display.name));
    QTRY_COMPARE_WITH_TIMEOUT(VnTest::visibleWindows(MainWindowName).size(), 1, 30000);
    const QString window = VnTest::visibleWindows(MainWindowName).first();
    QTRY_VERIFY_WITH_TIMEOUT(!trayIcon().isEmpty(), 30000);
    QVERIFY(xdotool({"windowfocus", "--sync", window}));
    QVERIFY(xdotool({"type", "--delay", "10", "Saved by Quit"}));

    // Counts the shown windows first so that the opened menu shows up as exactly one more.
    const int shown = shownWindows().size();
    QVERIFY(clickAt(trayIcon(), 3));
    QTRY_COMPARE_WITH_TIMEOUT(shownWindows().size(), shown + 1, 30000);
    // "q" picks the menu entry with that mnemonic, "&Quit". The process must then exit normally
    // with code 0, having saved the typed note.
    pressKeys("q");
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(noteTexts(dir->path()), QStringList {"Saved by Quit"});
}

// The share of a window's pixels that are pure black (not yet drawn on this
// server) and its mean lightness, from what the server shows.
struct WindowShade
{
    // These defaults mean "all unpainted, lightness unknown". They are returned as-is when the
    // grab fails, so a retry keeps waiting.
    double unpainted = 1;
    int lightness = -1;
};

static WindowShade windowShade(const QString &window)
{
    // The window id string from xdotool is turned into a WId and grabbed from the primary screen.
    // The image is converted to RGB32 so every pixel is read the same way.
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(WId(window.toULongLong()))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    WindowShade shade;
    if (image.isNull())
        return shade;
    qint64 black = 0;
    qint64 sum = 0;
    // Counts pixels that are exactly black and sums their HSL lightness, which runs from 0 to 255.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            black += c.rgb() == qRgb(0, 0, 0) ? 1 : 0;
            sum += c.lightness();
        }
    }
    const qint64 pixels = qint64(image.width()) * image.height();
    // For example, a 100x50 grab with 1000 black pixels gives 0.2, which does not pass the "< 0.2"
    // wait below. The mean lightness uses integer division. An empty image keeps the default
    // values.
    shade.unpainted = pixels ? double(black) / pixels : 1;
    shade.lightness = pixels ? int(sum / pixels) : -1;
    return shade;
}

void TestDesktop::themeAtStart_data()
{
    QTest::addColumn<int>("theme");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << int(Settings::ThemeLight) << QStringList() << false;
    QTest::newRow("dark") << int(Settings::ThemeDark) << QStringList() << true;
    // The argument "black" must give a dark window even though the stored theme is light.
    QTest::newRow("light, but the theme word")
        << int(Settings::ThemeLight) << QStringList {"black"} << true;
    // This bare X server gives programs a light palette and no scheme.
    QTest::newRow("as the desktop") << int(Settings::ThemeAsDesktop) << QStringList() << false;
}

void TestDesktop::themeAtStart()
{
    QFETCH(int, theme);
    QFETCH(QStringList, args);
    QFETCH(bool, dark);
    Settings stored;
    stored.dataDir = dir->path() + "/.VantelNotes";
    QVERIFY(QDir().mkpath(stored.dataDir));
    stored.theme = theme;
    // The theme is written to the settings file before the program starts, so it applies to the
    // first paint.
    QVERIFY(writeConfig(&stored));
    QProcess program;
    QVERIFY(startProgram(program, dir->path(), args, "xcb", display.name));
    QTRY_COMPARE_WITH_TIMEOUT(VnTest::visibleWindows(MainWindowName).size(), 1, 30000);
    const QString window = VnTest::visibleWindows(MainWindowName).first();
    // Once drawn: a window is black on this server until its program paints
    // it, and neither look paints much pure black.
    WindowShade shade;
    // The assignment inside the retried expression keeps the last grab for the lightness checks
    // that follow.
    QTRY_VERIFY_WITH_TIMEOUT((shade = windowShade(window)).unpainted < 0.2, 30000);
    // The thresholds 80 and 150 leave a gap, so a half-dark window fails both expectations.
    if (dark)
        QVERIFY2(shade.lightness < 80, qPrintable(QString::number(shade.lightness)));
    else
        QVERIFY2(shade.lightness > 150, qPrintable(QString::number(shade.lightness)));
    program.terminate();
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
}

void TestDesktop::programWithoutTrayHost()
{
    OtherProgram probe;
    // Any tray host from an earlier test must be gone. This is waited on both at the server and in
    // Qt's view.
    QTRY_COMPARE_WITH_TIMEOUT(probe.trayOwner(), quint32(0), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 30000);
    {
        // No tray: no icon, no exit button, minimize and close as usual.
        Settings settings;
        // The inner scope destroys this window before the program process starts.
        std::unique_ptr<SimpleNote> window(open(settings));
        QVERIFY(!window->isSystemTrayAvailable());
        QVERIFY(!window->trayController());
        QVERIFY(!exitButton(*window)->isVisibleTo(window.get()));
        window->show();
        QHideEvent minimized;
        QCoreApplication::sendEvent(window.get(), &minimized);
        QTest::qWait(50);
        QVERIFY(window->isVisible());
        QVERIFY(window->close());
    }

    // Start minimized has no effect: the window shows, and closing it ends
    // the program after saving.
    const QString home = dir->filePath("home");
    Settings stored;
    stored.dataDir = home + "/.VantelNotes";
    QVERIFY(QDir().mkpath(stored.dataDir));
    stored.systray = true;
    stored.startminimized = true;
    QVERIFY(writeConfig(&stored));
    QProcess program;
    QVERIFY(startProgram(program, home, {}, "xcb", display.name));
    QTRY_COMPARE_WITH_TIMEOUT(VnTest::visibleWindows(MainWindowName).size(), 1, 30000);
    const QString window = VnTest::visibleWindows(MainWindowName).first();
    QVERIFY(xdotool({"windowfocus", "--sync", window}));
    QVERIFY(xdotool({"type", "--delay", "10", "No tray here"}));
    OtherProgram windowManager;
    windowManager.askToClose(window);
    // Closing ends the process without any tray interaction, with exit code 0, and the typed note
    // saved.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(noteTexts(home), QStringList {"No tray here"});
}

void TestDesktop::trayHostThatComesAndGoes()
{
    // The program starts before the desktop's tray (a session that starts
    // its panel late), and the tray is restarted later on.
    OtherProgram probe;
    QTRY_COMPARE_WITH_TIMEOUT(probe.trayOwner(), quint32(0), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), 30000);
    Settings settings;
    settings.systray = true;
    std::unique_ptr<SimpleNote> window(open(settings));
    window->show();
    QVERIFY(!window->isSystemTrayAvailable());
    QVERIFY(!exitButton(*window)->isVisibleTo(window.get()));

    VnTest::TrayHost host;
    startTray(host);
    // The window notices the new tray without being reopened, creates its tray controller and
    // shows the exit button.
    QTRY_VERIFY_WITH_TIMEOUT(window->isSystemTrayAvailable(), 30000);
    QVERIFY(window->trayController());
    QTRY_VERIFY_WITH_TIMEOUT(!ownTrayIcon().isEmpty(), 30000);
    QVERIFY(exitButton(*window)->isVisibleTo(window.get()));
    // Closing now goes to the tray.
    QVERIFY(!window->close());
    QVERIFY(window->isHidden());

    // The tray goes: nothing could bring the window back from it.
    host.stop();
    // When the tray goes, a window hidden in it is shown again and the exit button is hidden.
    QTRY_VERIFY_WITH_TIMEOUT(!window->isSystemTrayAvailable(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(window->isVisible(), 10000);
    QVERIFY(!exitButton(*window)->isVisibleTo(window.get()));

    // It comes back, and the icon with it.
    VnTest::TrayHost again;
    startTray(again);
    // A new host brings back both the availability and the embedded icon.
    QTRY_VERIFY_WITH_TIMEOUT(window->isSystemTrayAvailable(), 30000);
    QTRY_VERIFY_WITH_TIMEOUT(!ownTrayIcon().isEmpty(), 30000);
    window->hide();
}

int main(int argc, char **argv)
{
    QTemporaryDir home;
    // The temporary home is set up before anything else, so the tests and the programs they start
    // use it.
    if (!VnTest::useTemporaryHome(home))
        return 1;
    // A display of our own, before the application object connects.
    VnTest::VirtualDisplay display;
    // Started before the VNApp is constructed because the application connects to the display at
    // that point. A failed start is reported by initTestCase as a skip.
    display.start();
    // No session bus: the tray is the X one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + QFile::encodeName(home.filePath("no-bus")));
    VNApp app(argc, argv);
    // The test holds a reference to `display`, and both live in main's scope until qExec returns.
    TestDesktop test(display);
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_desktop.moc"

// The window's place on the desktop: the tray icon and its menu, the
// global hot keys, minimizing and closing to the tray, and the requests a
// later start hands over (show, new note, search, quick capture).
#include "config.h"
#include "globalhotkeys.h"
#include "notebook.h"
#include "notecollection.h"
#include "settings.h"
#include "simplebutton.h"
#include "simplelineedit.h"
#include "simplenote.h"
#include "traycontroller.h"

#include <QAction>
#include <QGuiApplication>
#include <QHideEvent>
#include <QTimer>

void SimpleNote::createTrayAndHotKeys()
{
    trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (trayAvailable)
        createTray();

    hotKeys = GlobalHotKeys::create(this);
    // Queued: the key arrives inside the platform's event processing; the
    // window acts once that is done.
    connect(hotKeys, &GlobalHotKeys::activated, this, &SimpleNote::hotKeyActivated,
            Qt::QueuedConnection);
    registerHotKey();
    registerHotNewKey();
    registerHotSearchKey();
}

void SimpleNote::createTray()
{
    tray = new TrayController(settings, this);
    connect(tray->icon(), &QSystemTrayIcon::activated, this, &SimpleNote::sysTrayActivated);
    connect(tray, &TrayController::clicked, this, &SimpleNote::trayClicked);
    connect(tray->addAction(), &QAction::triggered, this, &SimpleNote::trayAddNewNote);
    connect(tray->minimizeAction(), &QAction::triggered, this, &QWidget::hide);
    connect(tray->maximizeAction(), &QAction::triggered, this, &QWidget::showMaximized);
    connect(tray->restoreAction(), &QAction::triggered, this, &QWidget::showNormal);
    connect(tray->quitAction(), &QAction::triggered, this, &SimpleNote::quitApplication);
    tray->updateWindowActions(isVisible(), isMaximized());
    tray->refresh();
}

void SimpleNote::followTrayAvailability()
{
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    if (available == trayAvailable)
        return;
    trayAvailable = available;
    if (available) {
        // Qt puts an icon it shows into a tray that comes back by itself.
        if (tray)
            tray->refresh();
        else
            createTray();
    } else {
        // Nothing could bring a hidden window back now, and closing the
        // window ends the program again.
        QGuiApplication::setQuitOnLastWindowClosed(true);
        if (isHidden())
            bringForward();
    }
    applyIconVisibility();
}

bool SimpleNote::closesToTray() const
{
    return trayAvailable && tray && settings->systray && tray->isIconVisible();
}

void SimpleNote::applyTraySettings()
{
    if (!tray)
        return;
    const bool wasShown = tray->isIconVisible();
    tray->refresh();
    // Without the icon nothing could bring a hidden window back.
    if (wasShown && !settings->systray) {
        bringForward();
    }
    applyIconVisibility();
}

void SimpleNote::setNewNotesFlag(bool on)
{
    if (tray)
        tray->setNewNotes(on);
}

bool SimpleNote::hasNewNotesFlag() const
{
    return tray && tray->hasNewNotes();
}

void SimpleNote::sysTrayActivated(QSystemTrayIcon::ActivationReason reason)
{
    // The controller decides what counts as a click (a double click does
    // not); trayClicked() acts on it.
    tray->activate(reason);
}

void SimpleNote::trayClicked()
{
    if (isHidden())
        bringForward();
    else
        hide();
    if (tray->hasNewNotes()) {
        tray->setNewNotes(false);
        writeConfig(settings);
    }
}

void SimpleNote::showMainWindow()
{
    bringForward();
}

void SimpleNote::trayAddNewNote()
{
    if (!isVisible())
        bringForward();
    buttonAddClicked();
}

void SimpleNote::showNewNote()
{
    bringForward();
    buttonAddClicked();
}

void SimpleNote::showSearch(const QString &words)
{
    bringForward();
    if (!words.isNull())
        search->setText(words);
    findClicked();
}

bool SimpleNote::captureNote(const QString &text)
{
    Note *note = collection->createCapturedNote(text);
    note->filePending = false;
    updateWindowTitle();
    // Whoever sent the text has nothing else to keep it by.
    return saveDatabase();
}

void SimpleNote::hotKeyActivated(int id)
{
    switch (id) {
    case ShowHotKey:
        showMainWindow();
        break;
    case NewNoteHotKey:
        showNewNote();
        break;
    case SearchHotKey:
        showSearch();
        break;
    default:
        break;
    }
}

bool SimpleNote::isHotKeyRegistered(int id) const
{
    switch (id) {
    case ShowHotKey:
        return hotKeyRegistered[0];
    case NewNoteHotKey:
        return hotKeyRegistered[1];
    case SearchHotKey:
        return hotKeyRegistered[2];
    default:
        return false;
    }
}

int SimpleNote::hotKeySlot(int id)
{
    return id == ShowHotKey ? 0 : id == NewNoteHotKey ? 1 : 2;
}

void SimpleNote::releaseHotKey(int id)
{
    bool &registered = hotKeyRegistered[hotKeySlot(id)];
    if (registered) {
        hotKeys->unregisterKey(id);
        registered = false;
    }
}

void SimpleNote::registerOneHotKey(int id, bool enabled, const HotKeyCombination &keys)
{
    releaseHotKey(id);
    if (enabled)
        hotKeyRegistered[hotKeySlot(id)] = hotKeys->registerKey(id, keys);
}

void SimpleNote::registerHotKey()
{
    registerOneHotKey(ShowHotKey, settings->hashotkey,
                      {settings->hotkeyctrl, settings->hotkeyshift, settings->hotkeyalt,
                       settings->hotkeywin, settings->hotkeykey});
}

void SimpleNote::registerHotNewKey()
{
    registerOneHotKey(NewNoteHotKey, settings->hashotnewkey,
                      {settings->hotnewkeyctrl, settings->hotnewkeyshift, settings->hotnewkeyalt,
                       settings->hotnewkeywin, settings->hotnewkeykey});
}

void SimpleNote::registerHotSearchKey()
{
    registerOneHotKey(SearchHotKey, settings->hashotsearchkey,
                      {settings->hotsearchkeyctrl, settings->hotsearchkeyshift,
                       settings->hotsearchkeyalt, settings->hotsearchkeywin,
                       settings->hotsearchkeykey});
}

void SimpleNote::setVisible(bool visible)
{
    if (tray)
        tray->updateWindowActions(visible, isMaximized());
    QMainWindow::setVisible(visible);
}

void SimpleNote::hideEvent(QHideEvent *event)
{
    QMainWindow::hideEvent(event);
    // Still counted as visible: the system minimized the window. It leaves
    // the task bar and lives in the tray.
    if (closesToTray() && isVisible())
        QTimer::singleShot(0, this, &QWidget::hide);
}

#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QTimer;
struct Settings;

// The notification-area icon and its menu. The window owns it when the
// desktop has a tray and wires its signals; the rules for the icon's
// picture, tooltip and the menu's enabled entries live here.
class TrayController : public QObject
{
    Q_OBJECT

public:
    explicit TrayController(const Settings *settings, QObject *parent = nullptr);
    ~TrayController() override;

    QSystemTrayIcon *icon() const { return trayIcon; }
    QMenu *menu() const { return trayMenu; }
    QAction *addAction() const { return addNoteAction; }
    QAction *minimizeAction() const { return minimize; }
    QAction *maximizeAction() const { return maximize; }
    QAction *restoreAction() const { return restore; }
    QAction *quitAction() const { return quit; }

    // Shows or hides the icon by the "systray" setting, then sets its
    // picture and tooltip.
    void refresh();
    bool isIconVisible() const;

    // Notes arrived from the service: the picture and the tooltip say so
    // until the user clicks the icon.
    void setNewNotes(bool on);
    bool hasNewNotes() const { return newNotes; }
    QString toolTip() const;
    QString imagePath() const;

    // Keeps the menu in step with the window: Minimize while it is shown,
    // Maximize while it is not maximized, Restore while it is maximized or
    // hidden.
    void updateWindowActions(bool beingShown, bool maximized);

    // Takes the icon's activation: a click counts once the double-click
    // time has passed without a second one; a double click, the context
    // menu and the middle button count for nothing.
    void activate(QSystemTrayIcon::ActivationReason reason);
    // True between a click and the moment it counts as a single click.
    bool isClickPending() const;

signals:
    // A single click on the icon; a double click emits nothing.
    void clicked();
    void doubleClickIgnored();

private:
    const Settings *settings;
    QSystemTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    QAction *addNoteAction = nullptr;
    QAction *minimize = nullptr;
    QAction *maximize = nullptr;
    QAction *restore = nullptr;
    QAction *quit = nullptr;
    QTimer *clickTimer = nullptr;
    bool newNotes = false;
};

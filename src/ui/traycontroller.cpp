#include "traycontroller.h"

#include "settings.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QMenu>
#include <QTimer>

TrayController::TrayController(const Settings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
    trayMenu = new QMenu;
    addNoteAction =
        trayMenu->addAction(QIcon(QStringLiteral(":/note/add.png")), tr("&Add New Note"));
    trayMenu->addSeparator();
    minimize = trayMenu->addAction(QIcon(QStringLiteral(":/note/showmin.png")), tr("Mi&nimize"));
    maximize = trayMenu->addAction(QIcon(QStringLiteral(":/note/showmax.png")), tr("Ma&ximize"));
    restore = trayMenu->addAction(QIcon(QStringLiteral(":/note/shownormal.png")), tr("&Restore"));
    trayMenu->addSeparator();
    quit = trayMenu->addAction(QIcon(QStringLiteral(":/note/exit.png")), tr("&Quit"));

    trayIcon = new QSystemTrayIcon(this);
    trayIcon->setToolTip(QStringLiteral("VantelNotes"));
    trayIcon->setContextMenu(trayMenu);

    // A double click starts with a click; the click only counts once the
    // double-click time has passed without a second one.
    clickTimer = new QTimer(this);
    clickTimer->setSingleShot(true);
    clickTimer->setInterval(QApplication::doubleClickInterval());
    connect(clickTimer, &QTimer::timeout, this, &TrayController::clicked);
}

TrayController::~TrayController()
{
    trayIcon->hide();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    delete trayMenu;
}

void TrayController::refresh()
{
    trayIcon->setIcon(QIcon(imagePath()));
    trayIcon->setToolTip(toolTip());
    trayIcon->setVisible(settings->systray);
    // While the program lives in the tray, closing the last window it
    // shows (a message box over the hidden window, say) must not end it:
    // only Quit does.
    QGuiApplication::setQuitOnLastWindowClosed(!settings->systray);
}

bool TrayController::isIconVisible() const
{
    return trayIcon->isVisible();
}

void TrayController::setNewNotes(bool on)
{
    newNotes = on;
    trayIcon->setIcon(QIcon(imagePath()));
    trayIcon->setToolTip(toolTip());
}

QString TrayController::toolTip() const
{
    return newNotes ? QStringLiteral("VantelNotes - New Note(s)") : QStringLiteral("VantelNotes");
}

QString TrayController::imagePath() const
{
    if (newNotes)
        return QStringLiteral(":/note/notes_new.png");
    return settings->lighttrayicon ? QStringLiteral(":/note/notesbw.png")
                                   : QStringLiteral(":/note/notes.png");
}

void TrayController::updateWindowActions(bool beingShown, bool maximized)
{
    minimize->setEnabled(beingShown);
    maximize->setEnabled(!maximized);
    restore->setEnabled(maximized || !beingShown);
}

bool TrayController::isClickPending() const
{
    return clickTimer->isActive();
}

void TrayController::activate(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        // Some trays report a double click as two clicks.
        if (clickTimer->isActive()) {
            clickTimer->stop();
            emit doubleClickIgnored();
        } else {
            clickTimer->start();
        }
        break;
    case QSystemTrayIcon::DoubleClick:
        clickTimer->stop();
        emit doubleClickIgnored();
        break;
    default:
        // The context menu and the middle button change nothing.
        break;
    }
}

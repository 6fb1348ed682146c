// The window's side of synchronisation: the notebook owns the engine; the
// window shows what the engine reports (the connection label, its icon-less twin and the
// connection button, the notes that change) and forwards what the user asks.
#include "configdialog.h"
#include "debugdialog.h"
#include "notebook.h"
#include "notecollection.h"
#include "settings.h"
#include "simplebutton.h"
#include "simplelistednote.h"
#include "simplenote.h"
#include "simpletextedit.h"
#include "syncengine.h"
#include "windowtitle.h"

#include <QLabel>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

void SimpleNote::setupSync()
{
    if (DebugDialog::requested()) {
        debugWindow = new DebugDialog(settings->darkMode);
        debugWindow->show();
    }

    core->startSync();
    sync = core->syncEngine();
    if (debugWindow) {
        sync->setDebugLogging(true);
        connect(sync, &SyncEngine::logLine, debugWindow, &DebugDialog::appendLog);
        // Closed once, it stays closed: nothing is logged any more.
        connect(debugWindow, &QDialog::finished, sync, [this] { sync->setDebugLogging(false); });
    }
    connect(sync, &SyncEngine::statusChanged, this, &SimpleNote::showConnectionStatus);
    connect(sync, &SyncEngine::noteUpdated, this, &SimpleNote::syncedNoteUpdated);
    connect(sync, &SyncEngine::noteAboutToBeRemoved, this, &SimpleNote::syncedNoteRemoved);
    // Notes from the service light up the tray icon until it is clicked.
    connect(sync, &SyncEngine::newNotesArrived, this, [this] { setNewNotesFlag(true); });

    connectButton->setEnabled(true);
    connect(connectButton, &SimpleButton::clicked, this, &SimpleNote::buttonConnectClicked);
    auto *shortcut = new QShortcut(QKeySequence(QStringLiteral("Ctrl+S")), this);
    shortcut->setContext(Qt::WindowShortcut);
    connect(shortcut, &QShortcut::activated, this, &SimpleNote::buttonConnectClicked);

    showConnectionStatus(sync->connectionStatus());
    if (!settings->configLoaded)
        QTimer::singleShot(0, this, &SimpleNote::setupSimplenoteAccount);
    if (settings->enablesync)
        QTimer::singleShot(0, this, &SimpleNote::syncNotes);
}

void SimpleNote::showConnectionStatus(const StatusView &view)
{
    const QString html = view.labelHtml();
    connectionStatus->setText(html);
    connectionStatus->setToolTip(view.tip);
    connectionPlain->setText(html);
    connectionPlain->setToolTip(view.tip);
    connectButton->setPixmap(QPixmap(view.icon));
    connectButton->setToolTip(view.buttonTip());
}

void SimpleNote::updateConnectionStatus()
{
    if (sync)
        sync->updateConnectionStatus();
}

void SimpleNote::buttonConnectClicked()
{
    if (!sync)
        return;
    switch (sync->connectionStatus().action) {
    case ConnectAction::Synchronize:
        sync->syncNow();
        break;
    case ConnectAction::OpenSettings:
        // The rows that send the user to the options are about the account.
        openAccountSettings(1);
        break;
    case ConnectAction::Nothing:
        break;
    }
}

void SimpleNote::setupSimplenoteAccount()
{
    if (!ask(QStringLiteral("Setup Simplenote"),
             QStringLiteral("Do you want to set up your Simplenote account?")))
        return;
    // Whoever enters an account here wants it synchronized: the separate
    // "Synchronize" box ticks itself as the account is filled in.
    if (!configDialog)
        createConfigDialog();
    configDialog->setSyncFollowsAccount(true);
    openAccountSettings(1);
    if (configDialog)
        configDialog->setSyncFollowsAccount(false);
}

void SimpleNote::openAccountSettings(int tab)
{
    openConfigDialog(tab == 1 ? ConfigDialog::SimplenoteTab : ConfigDialog::OptionsTab);
}

void SimpleNote::syncNotes()
{
    if (sync)
        sync->syncNotes();
}

void SimpleNote::noteLogin()
{
    if (sync)
        sync->noteLogin();
}

void SimpleNote::noteIndex()
{
    if (sync)
        sync->noteIndex();
}

void SimpleNote::noteGet(Note *note)
{
    if (sync)
        sync->noteGet(note);
}

void SimpleNote::noteNew(Note *note)
{
    core->noteNew(note);
}

void SimpleNote::processCreateNote()
{
    if (sync)
        sync->processCreateNote();
}

void SimpleNote::resyncNotes()
{
    if (sync)
        sync->resyncNotes();
}

void SimpleNote::syncedNoteUpdated(Note *note)
{
    if (note != current)
        return;
    if (note->deleted) {
        // Deleted on another device: it leaves the screen like a trashed note.
        selectNextVisibleOrRelease();
        return;
    }
    // The service's copy replaces the text on screen; the cursor, the
    // selection and the scroll position stay where they were.
    const QTextCursor old = editor->textCursor();
    const int anchor = old.anchor();
    const int position = old.position();
    const int scroll = editor->verticalScrollBar()->value();
    showNote(note);
    const int end = editor->document()->characterCount() - 1;
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(qMin(anchor, end));
    cursor.setPosition(qMin(position, end), QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    editor->verticalScrollBar()->setValue(scroll);
    showNoteTags();
    updateButtonStates();
}

void SimpleNote::syncedNoteRemoved(Note *note)
{
    // Purged on the service: it must not stay on screen, nor may text
    // typed into the editor afterwards end up in a new note by accident.
    if (note == current)
        releaseCurrentNote();
    if (note == previousItem)
        previousItem = nullptr;
}

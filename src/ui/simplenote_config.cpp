// The options dialog and what accepting it changes, the text-file mirror's
// side in the window, the trash recovery, and the passwords in the keyring.
#include "config.h"
#include "configdialog.h"
#include "datadirectory.h"
#include "notebook.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "notelistview.h"
#include "recoverdialog.h"
#include "secretstore.h"
#include "serviceclient.h"
#include "settings.h"
#include "simplehighlighter.h"
#include "simplelineedit.h"
#include "simplelistednote.h"
#include "simplenote.h"
#include "simpletextedit.h"
#include "syncengine.h"
#include "tagdialogs.h"
#include "textfolder.h"
#include "windowtitle.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QNetworkProxy>
#include <QScreen>
#include <QStatusBar>
#include <QWindow>
#include <utility>

namespace {

// A dialog of its own (see SimpleNote::configDialog) still opens over the
// window and stays in front of it.
void placeOver(QWidget *owner, QDialog *dialog)
{
    dialog->resize(dialog->size().expandedTo(dialog->minimumSizeHint()));
    QRect place(QPoint(), dialog->size());
    place.moveCenter(owner->frameGeometry().center());
    // Never past the screen's edges: the window may be smaller than it.
    if (QScreen *screen = owner->screen()) {
        const QRect area = screen->availableGeometry();
        place.moveLeft(
            qBound(area.left(), place.left(), qMax(area.left(), area.right() - place.width())));
        place.moveTop(
            qBound(area.top(), place.top(), qMax(area.top(), area.bottom() - place.height())));
    }
    dialog->move(place.topLeft());
    dialog->winId();
    if (QWindow *window = dialog->windowHandle())
        window->setTransientParent(owner->windowHandle());
}

} // namespace

// What an accepted options dialog changed, for the parts that act on it.
struct SimpleNote::OptionChanges
{
    bool hotKey = false;
    bool hotNewKey = false;
    bool hotSearchKey = false;
    bool sysTray = false;
    bool trayIcon = false;
    bool syncFrequency = false;
    bool proxy = false;
    bool account = false;
    bool accepted = false;
};

// ---------------------------------------------------------------------------
// Text-file mirror

void SimpleNote::textFileReread(Note *note)
{
    // The text (and perhaps the title and date) came from the file: the
    // note moves to its place, and the editor shows the new text where the
    // cursor was.
    collection->reposition(note, note == current);
    collection->refreshDate(note);
    if (note != current)
        return;
    const int position = editor->textCursor().position();
    showNote(note);
    placeCursor(qMin(position, note->content.length()));
}

void SimpleNote::offerToCreateTextFolder()
{
    const QString path = core->configuredTextFolder();
    const QString folder = path.isEmpty() ? path : QDir::cleanPath(path);
    const QString later = tr("Text files stay off until you choose a folder in Options > Storage.");
    if (folder.isEmpty()) {
        warn(ProductName,
             tr("No folder is set for the notes' text files.") + QStringLiteral("\n\n") + later);
        return;
    }
    // A folder on a disk that is not connected must not be made anew on the
    // empty mount point without the user's word: they decide.
    if (!ask(ProductName,
             tr("The folder for the notes' text files does not exist:\n%1\n\nCreate it and "
                "write the notes' text files there?\n\nIf it is on a disk that is not "
                "connected, click No: text files stay off for now, and nothing is deleted.")
                 .arg(QDir::toNativeSeparators(folder))))
        return;
    if (!core->createMissingTextFolder()) {
        warn(ProductName,
             tr("The folder %1 could not be created.").arg(QDir::toNativeSeparators(folder)) +
                 QStringLiteral("\n\n") + later);
    }
}

void SimpleNote::showStatus(const QString &text)
{
    QStatusBar *bar = statusBar();
    // The bar is only there while it has something to say.
    if (!bar->property("vnHidesWhenEmpty").toBool()) {
        bar->setProperty("vnHidesWhenEmpty", true);
        connect(bar, &QStatusBar::messageChanged, bar,
                [bar](const QString &message) { bar->setVisible(!message.isEmpty()); });
    }
    bar->show();
    bar->showMessage(text, 60000);
}

// ---------------------------------------------------------------------------
// Options dialog

ConfigDialog *SimpleNote::createConfigDialog()
{
    configDialog = std::make_unique<ConfigDialog>(trayAvailable, settings->darkMode);
    ConfigDialog::Prompts dialogPrompts;
    dialogPrompts.question = [](QWidget *parent, const QString &title, const QString &text) {
        return SimpleNote::prompts().question(parent, title, text);
    };
    dialogPrompts.warning = [](QWidget *parent, const QString &title, const QString &text) {
        SimpleNote::prompts().warning(parent, title, text);
    };
    configDialog->setPrompts(dialogPrompts);
    configDialog->setRelativeBase(TextFiles::relativeBase(settings),
                                  TextFiles::relativeBaseDescription());
    ConfigDialog *dialog = configDialog.get();
    connect(dialog, &ConfigDialog::recoverNote, this, &SimpleNote::recoverNote);
    connect(dialog, &ConfigDialog::importTxtFiles, this, &SimpleNote::importTxtFiles);
    connect(dialog, &ConfigDialog::importOutlookCsvFile, this, &SimpleNote::importOutlookCsvFile);
    connect(dialog, &ConfigDialog::importToodledoCsvFile, this, &SimpleNote::importToodledoCsvFile);
    // The separator is read when the button is pressed, before the dialog
    // forgets what was typed.
    connect(dialog, &ConfigDialog::importSingleFile, this, [this, dialog] {
        setImportSeparator(dialog->separator());
        importSingleFile();
    });
    connect(dialog, &ConfigDialog::backupFile, this, &SimpleNote::backupFile);
    connect(dialog, &ConfigDialog::resyncNotes, this, &SimpleNote::resyncNotes);
    connect(dialog, &ConfigDialog::restoreFile, this, &SimpleNote::restoreFile);
    return dialog;
}

void SimpleNote::buttonConfigClicked()
{
    openConfigDialog(ConfigDialog::OptionsTab);
}

QString SimpleNote::importSeparator() const
{
    return configDialog ? configDialog->separator() : QString();
}

void SimpleNote::openConfigDialog(int tab)
{
    serviceBeforeOptions();
    saveGeometry();
    QWidget *focused = noteList->hasFocus() ? static_cast<QWidget *>(noteList)
        : editor->hasFocus()                ? static_cast<QWidget *>(editor)
                                            : static_cast<QWidget *>(search);
    if (!configDialog)
        createConfigDialog();
    configDialog->loadSettings(*settings);
    configDialog->openAt(ConfigDialog::Tab(tab));
    placeOver(this, configDialog.get());
    OptionChanges changes;
    if (configDialog->exec() == QDialog::Accepted)
        applyConfigDialog();
    else
        serviceAfterOptions(changes);
    focused->setFocus();
}

void SimpleNote::applyConfigDialog()
{
    // What changed so far is on disk before the options change how and
    // where notes are kept.
    saveDatabase();
    const Settings before = *settings;
    configDialog->storeSettings(settings);
    const Settings &now = *settings;

    OptionChanges changes;
    changes.accepted = true;
    changes.hotKey = before.hashotkey != now.hashotkey || before.hotkeyctrl != now.hotkeyctrl ||
        before.hotkeyshift != now.hotkeyshift || before.hotkeyalt != now.hotkeyalt ||
        before.hotkeywin != now.hotkeywin || before.hotkeykey != now.hotkeykey;
    changes.hotNewKey = before.hashotnewkey != now.hashotnewkey ||
        before.hotnewkeyctrl != now.hotnewkeyctrl || before.hotnewkeyshift != now.hotnewkeyshift ||
        before.hotnewkeyalt != now.hotnewkeyalt || before.hotnewkeywin != now.hotnewkeywin ||
        before.hotnewkeykey != now.hotnewkeykey;
    changes.hotSearchKey = before.hashotsearchkey != now.hashotsearchkey ||
        before.hotsearchkeyctrl != now.hotsearchkeyctrl ||
        before.hotsearchkeyshift != now.hotsearchkeyshift ||
        before.hotsearchkeyalt != now.hotsearchkeyalt ||
        before.hotsearchkeywin != now.hotsearchkeywin ||
        before.hotsearchkeykey != now.hotsearchkeykey;
    changes.sysTray = before.systray != now.systray;
    changes.trayIcon = before.lighttrayicon != now.lighttrayicon;
    changes.syncFrequency = before.autosyncfreq != now.autosyncfreq;
    changes.proxy = before.enableproxy != now.enableproxy ||
        before.proxyserver != now.proxyserver || before.proxyport != now.proxyport ||
        before.proxyUser != now.proxyUser || before.proxyPassword != now.proxyPassword;
    changes.account = before.email != now.email || before.password != now.password ||
        before.enablesync != now.enablesync;

    applyChangedOptions(before, changes);
    // A changed password goes to the keyring (when there is one); until the
    // keyring confirms it, the file keeps it.
    core->secretStore()->store();
    saveGeometry();
    core->saveSettings();
    if (changes.account)
        accountSettingsChanged(before);
    updateWindowTitle();
    if (before.sorttype != now.sorttype)
        collection->resort();
    serviceAfterOptions(changes);
}

void SimpleNote::applyChangedOptions(const Settings &before, const OptionChanges &changes)
{
    const Settings &now = *settings;
    if (before.showmodifydate != now.showmodifydate)
        noteList->setColumnHidden(1, !now.showmodifydate);
    if (before.autoindent != now.autoindent)
        editor->setAutoIndent(now.autoindent);
    if (before.righttoleft != now.righttoleft) {
        editor->setRightToLeft(now.righttoleft);
        noteList->viewport()->update();
    }
    if (before.displaymode != now.displaymode)
        carryGeometryToUnusedLayout();
    // Right-to-left also puts the editor first.
    if (before.tagsupport != now.tagsupport || before.displaymode != now.displaymode ||
        before.righttoleft != now.righttoleft) {
        buildLayout();
        if (before.displaymode != now.displaymode)
            restoreGeometry();
    }
    if (before.internallink != now.internallink || before.textformat != now.textformat)
        editor->setInternalLinks(now.internallink);
    if (before.hideicons != now.hideicons || before.enablemarkdown != now.enablemarkdown ||
        before.enablesync != now.enablesync || changes.sysTray)
        applyIconVisibility();
    hotKeyAndTrayOptionsChanged(changes);
    if (changes.proxy)
        applyProxySettings();

    core->textSettingsChanged(before);

    if (before.alwaysontop != now.alwaysontop) {
        setWindowFlag(Qt::WindowStaysOnTopHint, now.alwaysontop);
        show();
        raise();
    }
    if (before.listFontFamily != now.listFontFamily || before.listFontStyle != now.listFontStyle ||
        before.listfontsize != now.listfontsize || before.noteFontFamily != now.noteFontFamily ||
        before.noteFontStyle != now.noteFontStyle || before.notefontsize != now.notefontsize ||
        before.internallink != now.internallink || before.textformat != now.textformat)
        applyFonts();
}

void SimpleNote::applyProxySettings()
{
    // One rule for the whole program: the service requests and the update
    // check go through the same application-wide proxy.
    ServiceClient::applyProxySettings(*settings);
}

// The hot keys and the tray icon follow their options here: a changed hot
// key is registered again, the tray icon is shown or hidden with the tray
// option (the window comes back when it is switched off) and takes the
// black-and-white picture when that option changes.
void SimpleNote::hotKeyAndTrayOptionsChanged(const OptionChanges &changes)
{
    // Two keys may have traded combinations: every changed key lets go of
    // its old one before any takes its new one.
    if (changes.hotKey)
        releaseHotKey(ShowHotKey);
    if (changes.hotNewKey)
        releaseHotKey(NewNoteHotKey);
    if (changes.hotSearchKey)
        releaseHotKey(SearchHotKey);
    if (changes.hotKey)
        registerHotKey();
    if (changes.hotNewKey)
        registerHotNewKey();
    if (changes.hotSearchKey)
        registerHotSearchKey();
    if (changes.sysTray || changes.trayIcon)
        applyTraySettings();
}

// The synchronisation engine pauses its automatic passes while the dialog
// is open.
void SimpleNote::serviceBeforeOptions()
{
    if (sync)
        sync->pauseAutoSync();
}

// The synchronisation engine's part of the options: a new interval restarts
// the automatic passes; a new proxy, account or sync switch forgets the
// login and logs in again; the connection status is shown afresh; and,
// accepted or not, automatic passes resume when sync is on.
void SimpleNote::serviceAfterOptions(const OptionChanges &changes)
{
    if (!sync)
        return;
    if (changes.accepted && (changes.account || changes.proxy)) {
        // Requests of the old login (or through the old proxy) are dropped;
        // the notes keep their flags, so nothing unsent is lost, and the
        // pass below logs in afresh.
        sync->resetSession();
        if (settings->enablesync && !settings->email.isEmpty() && !settings->password.isEmpty()) {
            sync->syncNotes();
            return;
        }
    }
    sync->updateConnectionStatus();
    sync->restartAutoSync();
}

// ---------------------------------------------------------------------------
// Account change

void SimpleNote::accountSettingsChanged(const Settings &before)
{
    // An edit in progress belongs to the notes of the old account.
    leaveModifiedNote(current);
    core->accountChanged(before);
    if (!settings->email.isEmpty() && !settings->password.isEmpty()) {
        // The service's tags come with the next pass.
        tagListSelected(TagList::AllNotes);
    }
}

// ---------------------------------------------------------------------------
// Trash recovery

void SimpleNote::recoverNote()
{
    if (collection->size() == 0)
        return;
    if (!recoverDialog) {
        recoverDialog = std::make_unique<RecoverDialog>(settings->darkMode);
        connect(recoverDialog.get(), &RecoverDialog::undeleteNote, this, &SimpleNote::undeleteNote);
        connect(recoverDialog.get(), &RecoverDialog::permanentDeleteNote, this,
                &SimpleNote::permanentDeleteNote);
        // Sync goes on while the dialog is open: a note the service purges
        // meanwhile, or a read of the whole database, must not leave a row
        // that points at a note that is gone.
        connect(collection, &NoteCollection::aboutToDeleteNote, recoverDialog.get(),
                &RecoverDialog::forgetNote);
        connect(collection, &NoteCollection::aboutToReplaceAll, recoverDialog.get(),
                &RecoverDialog::clear);
    }
    recoverDialog->clear();
    for (Note *note : collection->notes()) {
        if (note->deleted)
            recoverDialog->addNote(note);
    }
    if (recoverDialog->count() == 0) {
        inform(ProductName, QStringLiteral("There is no deleted note to be recovered."));
        return;
    }
    placeOver(this, recoverDialog.get());
    recoverDialog->exec();
}

void SimpleNote::undeleteNote(Note *note)
{
    core->undeleteNote(note);
}

void SimpleNote::permanentDeleteNote(Note *note)
{
    // A note the service never had cannot be removed there: it goes now,
    // or it would stay in the trash for ever.
    if (note->key.isEmpty()) {
        collection->removeNote(note);
        return;
    }
    noteDelete(note, true);
}

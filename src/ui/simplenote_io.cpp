// Notes in and out of the window: imports, backup and restore, the daily
// automatic backups, print, e-mail, the Markdown preview, the About box and
// the update check. The work itself lives in storage (importers, backups,
// Markdown page) and in small helpers (printer, mail address, version
// check); this file asks the user and reports.
#include "aboutsimplenote.h"
#include "backups.h"
#include "datadirectory.h"
#include "fontchoice.h"
#include "ioprompts.h"
#include "mailto.h"
#include "markdowndialog.h"
#include "markdownpage.h"
#include "notebook.h"
#include "notecollection.h"
#include "notedatabase.h"
#include "noteimport.h"
#include "noteprinter.h"
#include "settings.h"
#include "simplebutton.h"
#include "simplelineedit.h"
#include "simplelistednote.h"
#include "simplenote.h"
#include "simpletextedit.h"
#include "tagdialogs.h"
#include "updatecheck.h"
#include "windowtitle.h"

#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPrinter>
#include <QProgressDialog>
#include <QShortcut>
#include <QTabWidget>
#include <QTimer>

namespace {

// Imports of more items than this show a progress dialog.
const int LargeImport = 200;
// A version file is one short line; anything much larger is not one.
const qint64 MaxUpdateReply = 64 * 1024;

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QFont printFont(const Settings &settings)
{
    return FontChoice::font(settings.printFontFamily, settings.printFontStyle,
                            settings.printfontsize);
}

} // namespace

// Wires the e-mail, print, Markdown and About buttons and their window-wide shortcuts, reads the
// update site once, and creates the Markdown settle timer. It must run before showMarkdown or
// markdownTextChanged, which use markdownSettle without checking it for null.
void SimpleNote::createIoConnections()
{
    connect(emailButton, &SimpleButton::clicked, this, &SimpleNote::buttonEmailClicked);
    connect(printButton, &SimpleButton::clicked, this, &SimpleNote::buttonPrintClicked);
    connect(markdownButton, &SimpleButton::clicked, this, &SimpleNote::buttonMarkdownClicked);
    connect(aboutButton, &SimpleButton::clicked, this, &SimpleNote::buttonAboutClicked);
    // Generic lambda, so each call can take a different slot. Qt::WindowShortcut fires while any
    // widget in this window has focus, not only the button.
    const auto bind = [this](const QKeySequence &keys, auto slot) {
        auto *shortcut = new QShortcut(keys, this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, slot);
    };
    bind(QKeySequence(QStringLiteral("Ctrl+E")), &SimpleNote::buttonEmailClicked);
    bind(QKeySequence(QStringLiteral("Ctrl+P")), &SimpleNote::buttonPrintClicked);
    bind(QKeySequence(QStringLiteral("Ctrl+M")), &SimpleNote::buttonMarkdownClicked);
    bind(QKeySequence(Qt::Key_F1), &SimpleNote::helpClicked);
    bind(QKeySequence(QStringLiteral("Ctrl+Shift+A")), &SimpleNote::buttonAboutClicked);
    // Kept as read. Every later use passes it through UpdateCheck::isUsableSite or versionUrl
    // first.
    updateSite = UpdateCheck::configuredSite();
    // Short enough that the preview seems to follow the typing, long enough
    // that it is not rewritten at every key.
    markdownSettle = new QTimer(this);
    markdownSettle->setSingleShot(true);
    markdownSettle->setInterval(500);
    // Runs 500 ms after the last restart. It refreshes only an open preview, without raising it,
    // and asks render to keep the scroll place.
    connect(markdownSettle, &QTimer::timeout, this, [this] {
        if (markdownDialog && markdownDialog->isVisible())
            showMarkdown(true, true);
    });
}

// ---------------------------------------------------------------------------
// Imports

void SimpleNote::runImport(const std::function<void(NoteImporter &)> &work)
{
    // An edit in progress goes out first, as when the user leaves the note.
    leaveModifiedNote(current);
    // Created lazily by the progress hook and deleted once importNotes returns. The hooks capture
    // it and the clock by reference, so they are valid only during that call.
    QProgressDialog *progress = nullptr;
    QElapsedTimer clock;
    clock.start();

    ImportHooks hooks;
    // While the progress dialog is up, the question is parented to it, so it appears above the
    // window-modal dialog rather than behind it.
    hooks.askReplace = [this, &progress](const QString &title) {
        return ioPrompts().askReplace(progress ? static_cast<QWidget *>(progress) : this, title);
    };
    Note *lastCreated = nullptr;
    // Every new note overwrites this, so only the last note the import created is selected at the
    // end.
    hooks.createNote = [this, &lastCreated](const QString &text) {
        // Shown once at the end: showing each new note in turn would cost
        // more than the whole import.
        lastCreated = collection->createNote(text, false);
        return lastCreated;
    };
    // noteModified clears sync, stamps the modify time and saves the replaced note. The current
    // note is redrawn with its tags so the editor does not show the replaced text.
    hooks.noteReplaced = [this](Note *note) {
        noteModified(note);
        if (note == current) {
            showNote(note);
            showNoteTags();
        }
    };
    // Returns true without any dialog for small imports. For example, a total of 150 never shows
    // one, while a total of 500 opens the dialog on the first call. After that, the return value
    // is whether Cancel has not been pressed.
    hooks.progress = [this, &progress, &clock](int done, int total) {
        if (total <= LargeImport)
            return true;
        if (!progress) {
            progress = new QProgressDialog(QStringLiteral("Importing notes..."),
                                           QStringLiteral("Cancel"), 0, total, this);
            progress->setWindowTitle(ProductName);
            progress->setWindowModality(Qt::WindowModal);
            // Shown at once and kept open at the maximum, so reaching the end neither hides nor
            // resets the dialog before wasCanceled is read.
            progress->setMinimumDuration(0);
            progress->setAutoClose(false);
            progress->setAutoReset(false);
            progress->setValue(0);
        }
        // Often enough to answer a click on Cancel, seldom enough to cost
        // nothing next to the import itself.
        if (done == total || clock.elapsed() >= 50) {
            progress->setValue(done);
            clock.restart();
        }
        return !progress->wasCanceled();
    };

    core->importNotes(hooks, work);
    delete progress;
    // The last created note is selected only if the collection still holds it.
    if (lastCreated && collection->indexOf(lastCreated) >= 0)
        collection->setCurrentNote(lastCreated);
    updateWindowTitle();
    updateLabels();
    updateButtonStates();
    showNoteTags();
}

void SimpleNote::importTxtFiles()
{
    // The text import is the only one that passes true here and accepts any number of files. The
    // other imports go on only with exactly one file.
    const QStringList files =
        ioPrompts().openFiles(this, ProductName + QStringLiteral(" - Import Text File(s)"),
                              QStringLiteral("Text File(s) (*.txt)"), true, QString());
    if (files.isEmpty())
        return;
    runImport(
        [&](NoteImporter &importer) { importer.importTextFiles(files, settings->fileencode); });
}

void SimpleNote::importTxtClicked()
{
    importTxtFiles();
}

void SimpleNote::importOutlookCsvFile()
{
    const QStringList files =
        ioPrompts().openFiles(this, ProductName + QStringLiteral(" - Import Outlook CSV File"),
                              QStringLiteral("Outlook CSV File (*.csv)"), false, QString());
    if (files.size() != 1)
        return;
    runImport([&](NoteImporter &importer) { importer.importOutlookCsv(files.first()); });
}

void SimpleNote::importToodledoCsvFile()
{
    const QStringList files =
        ioPrompts().openFiles(this, ProductName + QStringLiteral(" - Import Toodledo CSV File"),
                              QStringLiteral("Toodledo CSV File (*.csv)"), false, QString());
    if (files.size() != 1)
        return;
    runImport([&](NoteImporter &importer) { importer.importToodledoCsv(files.first()); });
}

void SimpleNote::importSingleFile()
{
    // A separator made only of blanks counts as missing.
    const QString separator = singleFileSeparator.trimmed();
    if (separator.isEmpty()) {
        ioPrompts().warning(this, ProductName,
                            QStringLiteral("Please enter a note separator in the options first."));
        return;
    }
    const QStringList files = ioPrompts().openFiles(
        this, ProductName + QStringLiteral(" - Import Notes from Single File"),
        QStringLiteral("File (*.*)"), false, QString());
    if (files.size() != 1)
        return;
    // The lambda captures by reference, which holds because runImport calls it before this method
    // returns.
    runImport([&](NoteImporter &importer) { importer.importSingleFile(files.first(), separator); });
}

// ---------------------------------------------------------------------------
// Backup and restore

void SimpleNote::backupFile()
{
    const QString path =
        ioPrompts().saveFile(this, ProductName + QStringLiteral(" - Backup Data File"),
                             QStringLiteral("VantelNotes Database (*.vtn)"), QStringLiteral("vtn"));
    // An empty path means the dialog was cancelled.
    if (path.isEmpty())
        return;
    const QString title = QStringLiteral("Backup Database");
    QString error;
    // On failure, backupTo fills error, which is shown after a blank line.
    if (core->backupTo(path, &error)) {
        ioPrompts().information(this, title,
                                QStringLiteral("Backup database file [") + native(path) +
                                    QStringLiteral("] successful"),
                                false);
    } else {
        ioPrompts().warning(this, title,
                            QStringLiteral("Backup database file [") + native(path) +
                                QStringLiteral("] failed\n\n") + error);
    }
}

void SimpleNote::restoreFile()
{
    // The automatic copies first, when there are any.
    const QString dataDir = dataDirectory(settings);
    // When automatic backups exist, their pattern is offered as the first filter and the dialog
    // opens in their folder. Otherwise an empty start folder is passed.
    const bool haveCopies = !Backups::list(dataDir).isEmpty();
    const QString filter = haveCopies
        ? QStringLiteral("Automatic Backups (%1);;VantelNotes Database (*.vtn);;All Files (*)")
              .arg(Backups::FilePattern)
        : QStringLiteral("VantelNotes Database (*.vtn);;All Files (*)");
    const QStringList files =
        ioPrompts().openFiles(this, ProductName + QStringLiteral(" - Restore Data File"), filter,
                              false, haveCopies ? Backups::folder(dataDir) : QString());
    if (files.size() != 1)
        return;
    const QString path = files.first();
    const QString title = QStringLiteral("Restore Database");
    const auto failed = [&](const QString &reason) {
        ioPrompts().warning(this, title,
                            QStringLiteral("Restore database file [") + native(path) +
                                QStringLiteral("] failed\n\n") + reason);
    };

    // An edit in progress goes with the notes it belongs to.
    leaveModifiedNote(current);
    // A report that is not ok ends here with its error text. A save error alone still counts as a
    // restore: the user is warned with the notes file path and then told the restore succeeded,
    // along with where the replaced notes are kept.
    const Notebook::RestoreReport report = core->restoreFrom(path);
    if (!report.ok) {
        failed(report.errorText);
        return;
    }
    if (!report.saveError.isEmpty()) {
        warn(ProductName,
             QStringLiteral("The notes could not be saved to %1:\n%2")
                 .arg(core->notesFile()->path(), report.saveError));
    }
    ioPrompts().information(this, title,
                            QStringLiteral("Restore database file [") + native(path) +
                                QStringLiteral("] successful\n\nThe notes it replaced are kept "
                                               "in:\n") +
                                native(report.keptPath),
                            false);
}

// ---------------------------------------------------------------------------
// Print, e-mail, Markdown

void SimpleNote::buttonPrintClicked()
{
    if (!current)
        return;
    Note *note = current;
    // The print dialog is modal. The check below skips printing if another note became current
    // while it was open.
    QPrinter printer(QPrinter::ScreenResolution);
    printer.setDocName(note->title);
    if (!ioPrompts().printDialog(this, &printer))
        return;
    if (note != current)
        return;
    // A result of 0 is treated as a failed print.
    if (printNote(&printer, note->content, note->title, note->modify, printFont(*settings)) == 0)
        ioPrompts().warning(this, ProductName, QStringLiteral("The note could not be printed."));
}

void SimpleNote::buttonEmailClicked()
{
    if (!current)
        return;
    // The address from the settings, the title and the content go into one mailto URL. A false
    // return means no mail program could be opened.
    if (!openMailUrl(mailtoUrl(settings->email, current->title, current->content))) {
        ioPrompts().warning(this, ProductName,
                            tr("No e-mail program could be started to send this note.\n\n"
                               "Set up a default e-mail program for your desktop, or copy the "
                               "note into a message yourself."));
    }
}

void SimpleNote::buttonMarkdownClicked()
{
    showMarkdown(false);
}

// Renders at once, for example when another note becomes current, and leaves an open preview where
// it is instead of raising it.
void SimpleNote::refreshMarkdownPreview()
{
    if (markdownDialog && markdownDialog->isVisible())
        showMarkdown(true);
}

// Each change restarts the single-shot timer. Changes at 0, 300 and 600 ms therefore render once,
// at 1100 ms.
void SimpleNote::markdownTextChanged()
{
    if (markdownDialog && markdownDialog->isVisible())
        markdownSettle->start();
}

// refreshing true re-renders without showing or raising the dialog, and keepPlace goes to render.
// The dialog is created on first use with the dark-mode setting of that moment. A failed render
// hides it and adds the dialog's error text, if any, to the warning.
void SimpleNote::showMarkdown(bool refreshing, bool keepPlace)
{
    // Whatever is rendered now is the current text: a refresh still waiting
    // would add nothing.
    markdownSettle->stop();
    if (!settings->enablemarkdown || !current)
        return;
    if (!markdownDialog) {
        markdownDialog =
            new MarkdownDialog(dataDirectory(settings) + QLatin1Char('/') + MarkdownPage::FileName,
                               settings->darkMode, this);
    }
    if (markdownDialog->render(current->content, settings->noextramarkdown, keepPlace)) {
        if (!refreshing) {
            markdownDialog->show();
            markdownDialog->raise();
            markdownDialog->activateWindow();
        }
        return;
    }
    markdownDialog->hide();
    QString text =
        QStringLiteral("\"Markdown\" processing failed.\nPlease verify your input data.");
    if (!markdownDialog->errorString().isEmpty())
        text += QStringLiteral("\n\n") + markdownDialog->errorString();
    ioPrompts().warning(this, ProductName, text);
}

// ---------------------------------------------------------------------------
// About and the update check

void SimpleNote::buttonAboutClicked()
{
    showAbout(0);
}

void SimpleNote::helpClicked()
{
    showAbout(1);
}

// Tab 0 is opened by the About button and tab 1 by F1. The update site is handed over only when
// usable, and the dialog's checkForUpdates signal starts a version fetch.
void SimpleNote::showAbout(int tab)
{
    AboutSimpleNote dialog(settings->darkMode, this, QString(),
                           UpdateCheck::isUsableSite(updateSite) ? updateSite : QString());
    connect(&dialog, &AboutSimpleNote::checkForUpdates, this, [this] { checkForUpdates(false); });
    if (dialog.tabs())
        dialog.tabs()->setCurrentIndex(tab);
    ioPrompts().runDialog(&dialog);
}

// flag true opens the update site in the browser. false fetches the version file, and a request
// still in flight makes any further call return at once.
void SimpleNote::checkForUpdates(bool flag)
{
    if (flag) {
        if (UpdateCheck::isUsableSite(updateSite))
            QDesktopServices::openUrl(QUrl(updateSite));
        return;
    }
    if (updateReply)
        return;
    const QUrl url = UpdateCheck::versionUrl(updateSite);
    if (!url.isValid()) {
        ioPrompts().information(
            this, UpdateCheck::DialogTitle,
            QStringLiteral("This build of %1 has no update site to check.").arg(ProductName),
            false);
        return;
    }
    // The window's one access manager, so that the proxy and the
    // connection cache are those of the service requests.
    if (!updateManager)
        updateManager = core->network() ? core->network() : new QNetworkAccessManager(this);
    QNetworkRequest request(url);
    request.setSslConfiguration(UpdateCheck::sslConfiguration());
    // Never from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(updateTimeoutMs);
    QNetworkReply *reply = updateManager->get(request);
    updateReply = reply;
    // Aborting ends the reply with an error, so updateReplyFinished ignores an oversized answer.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > MaxUpdateReply)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { updateReplyFinished(reply); });
}

void SimpleNote::updateReplyFinished(QNetworkReply *reply)
{
    // Cleared only for the tracked reply. deleteLater keeps the reply readable for the rest of
    // this call.
    if (reply == updateReply)
        updateReply = nullptr;
    reply->deleteLater();
    // A failed, empty or odd reply is ignored; a later click tries again.
    if (reply->error() != QNetworkReply::NoError)
        return;
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QString version = UpdateCheck::parseVersionReply(status, reply->readAll());
    if (version.isEmpty())
        return;
    settings->latestVersion = version;
    // The report runs from the event loop, so its modal message box does not block inside the
    // reply's finished handler.
    QTimer::singleShot(0, this, &SimpleNote::verifyUpdates);
}

void SimpleNote::verifyUpdates()
{
    bool rich = false;
    // reportText compares the fetched version with ProductVersion and sets rich when its text must
    // be shown as rich text.
    const QString text =
        UpdateCheck::reportText(settings->latestVersion, ProductVersion, updateSite, &rich);
    ioPrompts().information(this, UpdateCheck::DialogTitle, text, rich);
}

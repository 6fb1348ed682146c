/*
 * Shows a note converted to HTML in a window that does not block the main one.
 * MarkdownDialog::render writes the page into one file path with MarkdownPage::writePage, then
 * loads or reloads it in a MarkdownBrowser. That browser reads local files itself and sends web
 * links to the desktop. The Back and Forward buttons drive the browser's history, and the
 * read-only field shows whichever page is loaded. An event filter on the parent hides the dialog
 * and brings it back along with the main window.
 */
#include "markdowndialog.h"

#include "ioprompts.h"
#include "markdownpage.h"
#include "simplebutton.h"

#include <QBoxLayout>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QScrollBar>

namespace {

// Title of the message boxes that report on saveMarkdown.
const QString SaveTitle = QStringLiteral("VantelNotes - Markdown Save");

bool isWebLink(const QUrl &url)
{
    // The scheme is lowercased before comparing, so "HTTPS:" or "Mailto:" links count as web links
    // too.
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
        scheme == QLatin1String("mailto") || scheme == QLatin1String("ftp");
}

} // namespace

MarkdownBrowser::MarkdownBrowser(QWidget *parent)
    : QTextBrowser(parent)
{
    // With both off, QTextBrowser navigates nowhere on its own, and every click reaches follow
    // through anchorClicked.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &MarkdownBrowser::follow);
}

void MarkdownBrowser::follow(const QUrl &link)
{
    if (isWebLink(link)) {
        QDesktopServices::openUrl(link);
        return;
    }
    // Resolved against the page on show, so a relative link names a file beside it. A bare "#part"
    // link (relative, empty path) stays on the same page and only scrolls.
    const QUrl target = source().resolved(link);
    // Local pages only; any other scheme (javascript:, data:, ...) goes nowhere.
    if (target.isLocalFile() || (link.isRelative() && link.path().isEmpty()))
        setSource(target);
}

QVariant MarkdownBrowser::loadResource(int type, const QUrl &name)
{
    // Local HTML is read as raw bytes decoded as UTF-8. A file that cannot be opened gives an
    // empty QVariant, so nothing is shown instead of an error.
    if (type == QTextDocument::HtmlResource && name.isLocalFile()) {
        QFile file(name.toLocalFile());
        if (file.open(QIODevice::ReadOnly))
            return QString::fromUtf8(file.readAll());
        return QVariant();
    }
    if (!name.isLocalFile() && !name.isRelative())
        return QVariant(); // nothing is fetched from the network
    // What reaches the base class is local files other than HTML, or relative names, which it
    // resolves against the current source.
    return QTextBrowser::loadResource(type, name);
}

MarkdownDialog::MarkdownDialog(const QString &htmlPath, bool darkMode, QWidget *parent)
    : QDialog(parent)
    , path(htmlPath)
{
    setWindowTitle(QStringLiteral("VantelNotes - Markdown"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    setModal(false);
    resize(720, 440);

    backButton = new SimpleButton(QStringLiteral(":/note/back.png"), QStringLiteral("Back"));
    forwardButton =
        new SimpleButton(QStringLiteral(":/note/forward.png"), QStringLiteral("Forward"));
    saveButton = new SimpleButton(QStringLiteral(":/note/save.png"), QStringLiteral("Save"));
    // Read-only: it only reports the page the browser shows, filled in by the sourceChanged
    // handler below.
    location = new QLineEdit;
    location->setReadOnly(true);
    view = new MarkdownBrowser;

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(backButton);
    row->addWidget(forwardButton);
    row->addWidget(saveButton);
    row->addSpacing(8);
    row->addWidget(location, 10);
    auto *box = new QVBoxLayout(this);
    box->setSpacing(2);
    box->addLayout(row);
    box->addWidget(view, 10);

    // Back and Forward walk the browser's own history of pages visited through follow.
    connect(backButton, &SimpleButton::clicked, view, &QTextBrowser::backward);
    connect(forwardButton, &SimpleButton::clicked, view, &QTextBrowser::forward);
    connect(saveButton, &SimpleButton::clicked, this, &MarkdownDialog::saveMarkdown);
    // A local page is shown as a native path with the platform's separators; anything else is
    // shown as its URL text.
    connect(view, &QTextBrowser::sourceChanged, this, [this](const QUrl &url) {
        location->setText(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile())
                                            : url.toString());
    });

    if (darkMode) {
        setStyleSheet(QStringLiteral("background-color: #101010; color: white;"));
        location->setStyleSheet(QStringLiteral("background-color: #303030; color: white;"));
        view->setStyleSheet(QStringLiteral("background-color: #202020; color: white;"));
    }
    // Lets eventFilter see the parent's Hide and Show events.
    if (parent)
        parent->installEventFilter(this);
}

bool MarkdownDialog::render(const QString &text, bool noExtra, bool keepPlace)
{
    // Cleared first, so that errorString() describes only this call.
    error.clear();
    if (!MarkdownPage::writePage(path, text, noExtra, MarkdownPage::flagsFromEnvironment(),
                                 &error)) {
        view->clear();
        location->clear();
        return false;
    }
    const QUrl url = QUrl::fromLocalFile(path);
    // Compared before loading, because setSource below would make any later comparison true.
    const bool samePage = view->source() == url;
    // The scroll position is read before the reload, while it still belongs to the old version of
    // the page.
    const QPoint place(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
    // The same address would not be read again by setSource.
    if (samePage)
        view->reload();
    else
        view->setSource(url);
    // A different page keeps no old position: the saved values belonged to another document.
    if (keepPlace && samePage) {
        view->horizontalScrollBar()->setValue(place.x());
        view->verticalScrollBar()->setValue(place.y());
    }
    return true;
}

void MarkdownDialog::saveMarkdown()
{
    const QString chosen = ioPrompts().saveFile(
        this, windowTitle(), QStringLiteral("HTML file (*.html)"), QStringLiteral("html"));
    // An empty name means the user cancelled the dialog.
    if (chosen.isEmpty())
        return;
    const QString shown = QDir::toNativeSeparators(chosen);
    // Absolute paths are compared so that two spellings of the preview file count as the same.
    // Removing it would delete the very file about to be copied.
    if (QFileInfo(chosen).absoluteFilePath() == QFileInfo(path).absoluteFilePath())
        return; // it is the preview file itself
    // The old file is removed first because QFile::copy does not overwrite an existing file.
    if (QFileInfo::exists(chosen) && !QFile::remove(chosen)) {
        ioPrompts().warning(this, SaveTitle,
                            QStringLiteral("File [") + shown +
                                QStringLiteral("] exists and cannot be overwritten."));
        return;
    }
    // The preview file is copied byte for byte, so the saved page is exactly what is on show.
    if (QFile::copy(path, chosen))
        ioPrompts().information(
            this, SaveTitle,
            QStringLiteral("Save html file [") + shown + QStringLiteral("] successful"), false);
    else
        ioPrompts().warning(this, SaveTitle,
                            QStringLiteral("Save html file [") + shown +
                                QStringLiteral("] failed"));
}

bool MarkdownDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Only events of the parent window matter here; everything else passes straight on.
    if (watched == parent()) {
        auto *owner = static_cast<QWidget *>(watched);
        // The flag records that the dialog was hidden by the parent, not closed by the user. A
        // dialog the user closed therefore stays closed when the parent comes back.
        if (event->type() == QEvent::Hide && isVisible()) {
            hiddenWithParent = true;
            hide();
        } else if (event->type() == QEvent::Show && hiddenWithParent) {
            hiddenWithParent = false;
            // A parent that is shown but minimized would otherwise leave the dialog standing alone
            // on screen.
            if (!owner->isMinimized())
                show();
        }
    }
    // The filter never swallows an event: the parent still gets every Hide and Show.
    return QDialog::eventFilter(watched, event);
}

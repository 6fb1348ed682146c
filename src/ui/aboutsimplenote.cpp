/*
 * Builds the About dialog: it finds a documentation folder, reads its info and help text, and
 * shows them as tabs under a header with the program's picture, name and version.
 * docFolderCandidates lists the possible folders in order, and findDocFolder picks the first one
 * that holds either file. The constructor only searches when no folder is passed in. Without info
 * text the dialog drops the tabs and opens much shorter. The Check for Updates button checks
 * nothing itself: it re-emits checkForUpdates for whoever is connected.
 */
#include "aboutsimplenote.h"

#include "windowtitle.h"

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBrowser>

#ifndef VN_DOC_INSTALL_DIR
// An empty install directory adds no candidate, so docFolderCandidates then offers only the
// folders beside the program.
#define VN_DOC_INSTALL_DIR ""
#endif

namespace {

// A file that is missing or cannot be opened reads as an empty string, so the constructor treats
// it the same as an absent file.
QString readText(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return QString();
    return QString::fromUtf8(file.readAll());
}

QWidget *tabPage(const QString &text, bool dark)
{
    auto *page = new QWidget;
    auto *box = new QVBoxLayout(page);
    box->setContentsMargins(4, 4, 4, 4);
    auto *browser = new QTextBrowser;
    browser->setReadOnly(true);
    browser->setOpenExternalLinks(true);
    // Qt::mightBeRichText guesses from the text itself, so a file that starts with markup is
    // rendered as HTML and anything else is shown verbatim.
    if (Qt::mightBeRichText(text))
        browser->setHtml(text);
    else
        browser->setPlainText(text);
    box->addWidget(browser);
    if (dark)
        page->setStyleSheet(QStringLiteral("background-color: #202020; color: white;"));
    return page;
}

} // namespace

QStringList AboutSimpleNote::docFolderCandidates(const QString &programDir)
{
    QStringList out;
    // With an empty program directory only the installed folder can be offered. Example:
    // "/opt/app/bin" gives "/opt/app/bin/doc" and, once cleanPath resolves "..",
    // "/opt/app/share/vantelnotes/doc".
    if (!programDir.isEmpty()) {
        out << QDir::cleanPath(programDir + QStringLiteral("/doc"));
        out << QDir::cleanPath(programDir + QStringLiteral("/../share/vantelnotes/doc"));
    }
    const QString installed = QString::fromUtf8(VN_DOC_INSTALL_DIR);
    // Both sides are cleaned before comparing, so an install folder that equals one of the folders
    // beside the program is not listed twice.
    if (!installed.isEmpty() && !out.contains(QDir::cleanPath(installed)))
        out << QDir::cleanPath(installed);
    return out;
}

QString AboutSimpleNote::findDocFolder(const QString &programDir)
{
    const QStringList candidates = docFolderCandidates(programDir);
    for (const QString &folder : candidates) {
        // Either file is enough to pick a folder, so a folder with only help.txt is chosen even
        // though the constructor then shows no tabs.
        if (QFileInfo::exists(folder + QStringLiteral("/info.txt")) ||
            QFileInfo::exists(folder + QStringLiteral("/help.txt")))
            return folder;
    }
    return QString();
}

AboutSimpleNote::AboutSimpleNote(bool darkMode, QWidget *parent, const QString &docFolder,
                                 const QString &site)
    : QDialog(parent)
{
    if (darkMode)
        linkStyle = QStringLiteral("style = \"color: #8080ff;\"");
    setWindowTitle(QStringLiteral("About VantelNotes"));

    const QString folder =
        docFolder.isEmpty() ? findDocFolder(QCoreApplication::applicationDirPath()) : docFolder;
    // Only a non-empty info text creates the tabs, so help is read but not shown when info is
    // missing, and an empty help still gets its own tab.
    const QString info =
        folder.isEmpty() ? QString() : readText(folder + QStringLiteral("/info.txt"));
    const QString help =
        folder.isEmpty() ? QString() : readText(folder + QStringLiteral("/help.txt"));

    auto *picture = new QLabel;
    picture->setPixmap(QPixmap(QStringLiteral(":/note/notes.png")));
    picture->setAlignment(Qt::AlignTop);
    auto *header = new QLabel;
    header->setTextFormat(Qt::RichText);
    header->setOpenExternalLinks(true);
    header->setWordWrap(true);
    header->setText(
        QStringLiteral("<font size=\"+1\"><b>%1</b>   %2</font><br>")
            .arg(ProductName, ProductVersion) +
        QStringLiteral("Plain-text notes with instant search, tags and synchronisation with "
                       "the Simplenote service."));
    auto *headerRow = new QHBoxLayout;
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(8);
    headerRow->addWidget(picture, 0, Qt::AlignTop);
    headerRow->addWidget(header, 10);

    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);

    auto *siteLink = new QLabel;
    siteLink->setTextFormat(Qt::RichText);
    siteLink->setOpenExternalLinks(true);
    // The URL is HTML-escaped both as the link target and as the visible text, so characters such
    // as & or quotes cannot break the label's markup.
    if (!site.isEmpty())
        siteLink->setText(QStringLiteral("<a %1 href=\"%2\">%3</a>")
                              .arg(linkStyle, site.toHtmlEscaped(), site.toHtmlEscaped()));
    auto *check = new QPushButton(QStringLiteral("&Check for Updates"));
    auto *ok = new QPushButton(QStringLiteral("&Ok"));
    ok->setDefault(true);
    connect(check, &QPushButton::clicked, this, &AboutSimpleNote::buttonCheckClicked);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(siteLink);
    buttons->addStretch(10);
    buttons->addWidget(check);
    buttons->addWidget(ok);

    auto *body = new QVBoxLayout(this);
    body->setContentsMargins(8, 8, 8, 8);
    body->setSpacing(8);
    body->addLayout(headerRow);
    body->addWidget(line);
    if (!info.isEmpty()) {
        tabWidget = new QTabWidget;
        tabWidget->addTab(tabPage(info, darkMode), QStringLiteral("Info"));
        tabWidget->addTab(tabPage(help, darkMode), QStringLiteral("Help"));
        body->addWidget(tabWidget, 10);
        resize(440, 360);
    } else {
        body->addStretch(10);
        resize(440, 72);
    }
    body->addLayout(buttons);

    if (darkMode) {
        setStyleSheet(QStringLiteral("background-color: #202020; color: white;"));
        if (tabWidget)
            tabWidget->setStyleSheet(QStringLiteral("background-color: #101010; color: white;"));
    }
}

void AboutSimpleNote::buttonCheckClicked()
{
    emit checkForUpdates();
}

#pragma once

#include <QDialog>
#include <QStringList>

class QTabWidget;
class QTextBrowser;

// The About box: picture, name and version, an Info and a Help tab filled
// from the documentation files shipped with the program, and a button that
// asks the main window to look for a newer version.
class AboutSimpleNote : public QDialog
{
    Q_OBJECT

public:
    // `docFolder` holds "info.txt" and "help.txt" (empty: look for it with
    // findDocFolder()); `site` is the program's web site (may be empty).
    AboutSimpleNote(bool darkMode, QWidget *parent = nullptr, const QString &docFolder = QString(),
                    const QString &site = QString());

    // Null when there was no info text.
    QTabWidget *tabs() const { return tabWidget; }

    // Where the documentation files are looked for, in order: "doc" beside
    // the program (a build tree or a portable copy), then
    // "share/vantelnotes/doc" of the installation the program belongs to,
    // then the one this build installs to.
    static QStringList docFolderCandidates(const QString &programDir);
    static QString findDocFolder(const QString &programDir);

signals:
    void checkForUpdates();

public slots:
    void buttonCheckClicked();

private:
    QTabWidget *tabWidget = nullptr;
    QString linkStyle;
};

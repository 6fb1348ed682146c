#pragma once

#include <QDialog>
#include <QTextBrowser>

class QLineEdit;
class SimpleButton;

// The browser of the Markdown preview: shows local HTML files and follows
// links between them, runs no script, and hands web and mail links to the
// desktop. Our own page is read as UTF-8 whatever its head says.
class MarkdownBrowser : public QTextBrowser
{
    Q_OBJECT

public:
    explicit MarkdownBrowser(QWidget *parent = nullptr);
    QVariant loadResource(int type, const QUrl &name) override;

private:
    void follow(const QUrl &link);
};

// The note rendered as Markdown, in a window of its own: Back, Forward and
// Save above the page. It renders into one HTML file (given at
// construction), replaced by every render.
class MarkdownDialog : public QDialog
{
    Q_OBJECT

public:
    explicit MarkdownDialog(const QString &htmlPath, bool darkMode = false,
                            QWidget *parent = nullptr);

    // Converts `text` (the bare HTML fragment when `noExtra`) and shows it.
    // On failure the page is emptied, never left showing an older note, and
    // errorString() says why. With `keepPlace`, a page already on show stays
    // scrolled where it was (a new version of the same note).
    bool render(const QString &text, bool noExtra, bool keepPlace = false);
    QString errorString() const { return error; }
    QString htmlPath() const { return path; }
    MarkdownBrowser *browser() const { return view; }

public slots:
    // Copies the HTML file to a place the user chooses.
    void saveMarkdown();

protected:
    // Hides and comes back with the main window.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    SimpleButton *backButton;
    SimpleButton *forwardButton;
    SimpleButton *saveButton;
    QLineEdit *location;
    MarkdownBrowser *view;
    QString path;
    QString error;
    bool hiddenWithParent = false;
};

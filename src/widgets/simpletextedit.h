#pragma once

#include "charset.h"

#include <QPlainTextEdit>
#include <QString>

class QFont;

// The note editor: a plain-text editor that indents new lines like the one
// above, makes web and file addresses, e-mail addresses and internal links
// ("[Some title]") clickable, and takes dropped files and web addresses as
// text.
class SimpleTextEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit SimpleTextEdit(QWidget *parent = nullptr);

    // Copy the previous line's leading blanks after Enter (on by default).
    void setAutoIndent(bool on) { autoIndentOn = on; }
    bool autoIndent() const { return autoIndentOn; }

    // Recognise "[title]" as a link to another note (on by default).
    void setInternalLinks(bool on) { internalLinksOn = on; }
    bool internalLinks() const { return internalLinksOn; }

    // The note font, with a tab stop four letters "a" wide.
    void setNoteFont(const QFont &font);
    // Right-aligned, right-to-left text for the whole note, or the usual
    // left-to-right layout.
    void setRightToLeft(bool on);

    // Looks for a link at a document position and remembers what it found
    // in linkUrl(), linkTitle() and linkMail(); returns the mouse cursor that
    // suits the position (the pointing hand over a link).
    Qt::CursorShape detectLink(int position);

    // What the last detection found; empty where it found nothing.
    const QString &linkUrl() const { return url; }
    const QString &linkTitle() const { return title; }
    const QString &linkMail() const { return mail; }

signals:
    // A click on "[title]", or jumpLink() inside it; `link` is the text
    // between the brackets as written.
    void jumpInternalLink(const QString &link);

public slots:
    // Opens the link under the text caret, as a click on it would.
    void jumpLink();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void openLinks();
    void indentNewLine();

    // What ends a word, and what ends an e-mail address after its dot.
    static constexpr CharSet wordSeparators = CharSet(" \t\n\r", true);
    static constexpr CharSet mailStop = CharSet("!#$^&*(){}:;\"'<>,?");

    bool autoIndentOn = true;
    bool internalLinksOn = true;
    QString url;
    QString title;
    QString mail;
    // Document position of the last button press; -1 when none is pending.
    int pressPosition = -1;
};

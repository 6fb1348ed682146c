#include "simpletextedit.h"

#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTextBlock>
#include <QUrl>

namespace {

bool isAddress(const QString &word)
{
    // Case-sensitive: "HTTP://..." is coloured by the highlighter but not
    // opened here.
    return word.startsWith(QLatin1String("file:///")) ||
        word.startsWith(QLatin1String("http://")) || word.startsWith(QLatin1String("https://")) ||
        word.startsWith(QLatin1String("www."));
}

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

} // namespace

SimpleTextEdit::SimpleTextEdit(QWidget *parent)
    : QPlainTextEdit(parent)
{
    // Links show the pointing hand as soon as the mouse passes over them.
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

void SimpleTextEdit::setNoteFont(const QFont &font)
{
    setFont(font);
    setTabStopDistance(4 * QFontMetricsF(font).horizontalAdvance(QLatin1Char('a')));
}

void SimpleTextEdit::setRightToLeft(bool on)
{
    // The document's default option governs every block that does not set
    // its own direction, and setPlainText() never gives a block one.
    QTextOption option = document()->defaultTextOption();
    option.setAlignment(on ? Qt::AlignRight : Qt::AlignLeft);
    option.setTextDirection(on ? Qt::RightToLeft : Qt::LeftToRight);
    document()->setDefaultTextOption(option);
}

Qt::CursorShape SimpleTextEdit::detectLink(int position)
{
    url.clear();
    title.clear();
    mail.clear();

    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return Qt::IBeamCursor;
    const QString text = block.text();
    const int offset = position - block.position();
    if (offset < 0 || offset >= text.size())
        return Qt::IBeamCursor;

    Qt::CursorShape shape = Qt::IBeamCursor;
    const int start = wordSeparators.lastIndexIn(text, offset) + 1;
    int end = wordSeparators.indexIn(text, offset);
    if (end < 0)
        end = text.size();
    if (end > start) {
        const QString word = text.mid(start, end - start);
        if (isAddress(word)) {
            url = word;
            shape = Qt::PointingHandCursor;
        }
        // Also for an address: "http://user@host.example" is both.
        const int at = word.indexOf(QLatin1Char('@'));
        const int dot = at < 0 ? -1 : word.indexOf(QLatin1Char('.'), at);
        if (dot > at && dot < word.size() - 1 && word.count(QLatin1Char('@')) == 1) {
            const int stop = mailStop.indexIn(word, dot);
            mail = QLatin1String("mailto:") + (stop < 0 ? word : word.left(stop));
            shape = Qt::PointingHandCursor;
        }
    }

    // An internal link may hold blanks, so it is looked for on the whole line.
    if (internalLinksOn && url.isEmpty()) {
        const int left = text.lastIndexOf(QLatin1Char('['), offset);
        const int right = text.indexOf(QLatin1Char(']'), offset);
        if (left >= 0 && right > left) {
            const QString inside = text.mid(left + 1, right - left - 1);
            if (!inside.trimmed().isEmpty()) {
                title = inside;
                shape = Qt::PointingHandCursor;
            }
        }
    }
    return shape;
}

void SimpleTextEdit::jumpLink()
{
    detectLink(textCursor().position());
    openLinks();
}

void SimpleTextEdit::openLinks()
{
    // Copies: whoever handles jumpInternalLink may load another note.
    const QString address = url;
    const QString target = title;
    const QString recipient = mail;

    if (!address.isEmpty()) {
        // Without a scheme the desktop would take "www.example.org" for a
        // file name.
        const QString full = address.startsWith(QLatin1String("www."))
            ? QLatin1String("http://") + address
            : address;
        QDesktopServices::openUrl(QUrl(full, QUrl::TolerantMode));
    }
    if (!target.isEmpty())
        emit jumpInternalLink(target);
    if (!recipient.isEmpty()) {
        // The address goes in as the path, so a "?" or "&" written in the
        // note stays part of the address and cannot add fields such as a
        // subject or an attachment to the message.
        QUrl mailUrl;
        mailUrl.setScheme(QStringLiteral("mailto"));
        mailUrl.setPath(recipient.mid(QLatin1String("mailto:").size()));
        QDesktopServices::openUrl(mailUrl);
    }
}

void SimpleTextEdit::keyPressEvent(QKeyEvent *event)
{
    QPlainTextEdit::keyPressEvent(event);
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only when the key was taken as a line break: Ctrl+Enter, for one,
    // inserts nothing, and a read-only note must stay as it is.
    if (enter && autoIndentOn && event->isAccepted() && !isReadOnly())
        indentNewLine();
}

void SimpleTextEdit::indentNewLine()
{
    QTextCursor cursor = textCursor();
    const QTextBlock block = cursor.block();
    const int inBlock = cursor.positionInBlock();

    // The line just broken: the previous block after Enter, or the part of
    // this block before a line separator after Shift+Enter.
    QString line;
    if (inBlock == 0) {
        const QTextBlock previous = block.previous();
        if (!previous.isValid())
            return;
        const QString text = previous.text();
        line = text.mid(text.lastIndexOf(QChar::LineSeparator) + 1);
    } else {
        const QString text = block.text();
        if (text.at(inBlock - 1) != QChar::LineSeparator)
            return;
        const int start =
            inBlock >= 2 ? text.lastIndexOf(QChar::LineSeparator, inBlock - 2) + 1 : 0;
        line = text.mid(start, inBlock - 1 - start);
    }

    int blanks = 0;
    while (blanks < line.size() && isBlank(line.at(blanks)))
        ++blanks;
    if (blanks == 0)
        return;
    // One undo step takes back the line break and its indentation together.
    cursor.joinPreviousEditBlock();
    cursor.insertText(line.left(blanks));
    cursor.endEditBlock();
    setTextCursor(cursor);
}

void SimpleTextEdit::mousePressEvent(QMouseEvent *event)
{
    QPlainTextEdit::mousePressEvent(event);
    pressPosition = cursorForPosition(event->pos()).position();
}

void SimpleTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseMoveEvent(event);
    viewport()->setCursor(detectLink(cursorForPosition(event->pos()).position()));
}

void SimpleTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    QPlainTextEdit::mouseReleaseEvent(event);
    const int pressed = pressPosition;
    pressPosition = -1;
    // A click that did not move opens the link; a drag that selects text
    // does not. The link is looked up again rather than taken from the last
    // hover, which may be stale if the text changed under a resting mouse.
    if (event->button() != Qt::LeftButton || pressed < 0)
        return;
    const int position = cursorForPosition(event->pos()).position();
    if (position != pressed)
        return;
    const Qt::CursorShape shape = detectLink(position);
    viewport()->setCursor(shape);
    if (shape == Qt::PointingHandCursor)
        openLinks();
}

void SimpleTextEdit::dragEnterEvent(QDragEnterEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (!isReadOnly() && data && (data->hasText() || data->hasUrls()))
        event->acceptProposedAction();
}

void SimpleTextEdit::dragMoveEvent(QDragMoveEvent *event)
{
    // Deliberately empty: no drop caret, and the answer given on entering
    // stands for the whole drag.
    Q_UNUSED(event);
}

void SimpleTextEdit::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (event->dropAction() == Qt::IgnoreAction || !data || isReadOnly())
        return;
    if (!data->hasUrls()) {
        if (data->hasText())
            QPlainTextEdit::dropEvent(event);
        return;
    }

    // Every address goes in at the drop point, so a later one lands before
    // an earlier one; the position is taken once because the pixel under
    // the drop point moves as text is inserted there.
    const int position = cursorForPosition(event->pos()).position();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    const QList<QUrl> urls = data->urls();
    for (const QUrl &dropped : urls) {
        // Pretty-decoded, so a file path keeps its spaces.
        const QString text = dropped.toString();
        const QStringView scheme = QStringView(text).left(7);
        if (scheme != QLatin1String("file://") && scheme != QLatin1String("http://"))
            continue;
        cursor.setPosition(position);
        cursor.insertText(QLatin1Char(' ') + text + QLatin1Char(' '));
    }
    cursor.endEditBlock();
    event->acceptProposedAction();
}

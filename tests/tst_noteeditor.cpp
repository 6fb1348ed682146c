/*
 * Qt Test suite that drives a SimpleTextEdit through key clicks, synthetic mouse and drag-and-drop
 * events and direct calls, then checks indentation, link detection, link opening, drops, font and
 * text direction. Each test gets a fresh, shown editor from init, and cleanup deletes it. init
 * routes http, https, file and mailto URLs opened through QDesktopServices to openUrl, which
 * records them in `opened` instead of launching a program, so tests compare that list. Fixture
 * strings mark the caret with '|': load strips the mark and textWithCaret puts it back, so the
 * expected text and caret position fit in one string.
 */
#include "simpletextedit.h"

#include "testmain.h"
#include <QApplication>
#include <QDesktopServices>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>

#include <QtTest>
#include <utility>

// The caret's place in a fixture text.
static const QChar Caret = QLatin1Char('|');

class TestNoteEditor : public QObject
{
    Q_OBJECT

public slots:
    // Stands in for the desktop's browser and mail program.
    void openUrl(const QUrl &url) { opened.append(url); }

private slots:
    void init();
    void cleanup();

    void autoIndent_data();
    void autoIndent();
    void autoIndentIsOneUndoStep();

    void detectLink_data();
    void detectLink();
    void hoverShowsPointingHand();

    void click_data();
    void click();
    void clickAfterTextChangedUnderMouse();
    void mailCannotCarryFields();

    void jumpLink_data();
    void jumpLink();

    void drop_data();
    void drop();
    void dragEnter_data();
    void dragEnter();
    void readOnlyTakesNoDrop();

    void fontAndDirection();

private:
    // Puts `text` into the editor with the caret where `Caret` stands.
    void load(const QString &text);
    // Inverse of load: the editor's plain text with Caret inserted at the text cursor's position.
    QString textWithCaret() const;
    // The middle of the character at a document position, in viewport
    // coordinates.
    QPoint pointAt(int position) const;
    // Sends one synthetic mouse event straight to the viewport, which is where a QTextEdit-style
    // widget receives mouse input; `button` is the button that changed and `held` the buttons down
    // during the event.
    void mouse(QEvent::Type type, const QPoint &at, Qt::MouseButton button,
               Qt::MouseButtons held = Qt::NoButton);

    // Created in init and deleted in cleanup, so no state carries from one test function to the
    // next.
    SimpleTextEdit *editor = nullptr;
    // URLs received by openUrl, in arrival order; cleared in init.
    QList<QUrl> opened;
};

void TestNoteEditor::init()
{
    // Created without a parent, so cleanup has to delete it.
    editor = new SimpleTextEdit;
    editor->resize(600, 300);
    // Shown and exposed so that the layout exists: cursorRect and pointAt only yield real viewport
    // coordinates once the widget has been laid out; a failed QVERIFY aborts the test here.
    editor->show();
    QVERIFY(QTest::qWaitForWindowExposed(editor));
    opened.clear();
    // QDesktopServices invokes the slot named "openUrl" on this object for these schemes, so every
    // link the editor opens lands in `opened`.
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "openUrl");
}

void TestNoteEditor::cleanup()
{
    // Removes the same four handlers set in init.
    for (const char *scheme : {"http", "https", "file", "mailto"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
    delete editor;
    editor = nullptr;
}

void TestNoteEditor::load(const QString &text)
{
    // Text before the mark is unchanged when the mark is removed, so the mark's index is the caret
    // position in the stripped text: "ab|cd" gives 2. Without a mark, indexOf gives -1 and the
    // caret goes to 0.
    const int caret = text.indexOf(Caret);
    editor->setPlainText(QString(text).remove(Caret));
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(caret < 0 ? 0 : caret);
    editor->setTextCursor(cursor);
}

QString TestNoteEditor::textWithCaret() const
{
    // toPlainText returns a copy, so the insert does not touch the document.
    return editor->toPlainText().insert(editor->textCursor().position(), Caret);
}

QPoint TestNoteEditor::pointAt(int position) const
{
    // Averages the caret rectangles before and after the character: left edges of 40 and 48 give
    // 44, a point inside the glyph rather than on the boundary where the neighbouring character
    // could win the hit test.
    QTextCursor cursor(editor->document());
    cursor.setPosition(position);
    const QRect left = editor->cursorRect(cursor);
    cursor.setPosition(position + 1);
    const QRect right = editor->cursorRect(cursor);
    return QPoint((left.left() + right.left()) / 2, left.center().y());
}

void TestNoteEditor::mouse(QEvent::Type type, const QPoint &at, Qt::MouseButton button,
                           Qt::MouseButtons held)
{
    // The global position is derived from the viewport-local point so both coordinates of the
    // event agree.
    QMouseEvent event(type, at, editor->viewport()->mapToGlobal(at), button, held, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &event);
}

void TestNoteEditor::autoIndent_data()
{
    // The key is stored as an int and cast back to Qt::Key when sent; after the key press, the
    // edited text is compared with `after` using the caret mark.
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("indentOn");
    QTest::addColumn<QString>("after");

    // Rows expect the new line to repeat the leading blanks of the line the caret was on, taken
    // from that line only: "second" has none, so nothing is copied even though "\tfirst" above it
    // has a tab.
    const int ret = Qt::Key_Return;
    const Qt::KeyboardModifiers none = Qt::NoModifier;
    QTest::newRow("tab and two spaces") << "\t  item|" << ret << none << true << "\t  item\n\t  |";
    QTest::newRow("switched off") << "\t  item|" << ret << none << false << "\t  item\n|";
    QTest::newRow("line broken in the middle")
        << "    ab|cd" << ret << none << true << "    ab\n    |cd";
    QTest::newRow("only the previous line counts")
        << "\tfirst\nsecond|" << ret << none << true << "\tfirst\nsecond\n|";
    QTest::newRow("enter on an empty line")
        << "\tfirst\n|" << ret << none << true << "\tfirst\n\n|";
    QTest::newRow("first line, no indentation") << "|" << ret << none << true << "\n|";
    QTest::newRow("keypad enter") << "  a|" << int(Qt::Key_Enter)
                                  << Qt::KeyboardModifiers(Qt::KeypadModifier) << true
                                  << "  a\n  |";
    QTest::newRow("shift+enter breaks the line too")
        << "  a|" << ret << Qt::KeyboardModifiers(Qt::ShiftModifier) << true << "  a\n  |";
    // With Control held, Return leaves both text and caret unchanged, even at the start of a line.
    QTest::newRow("ctrl+enter inserts nothing")
        << "  a|" << ret << Qt::KeyboardModifiers(Qt::ControlModifier) << true << "  a|";
    QTest::newRow("ctrl+enter at a line start inserts nothing")
        << "  a\n|b" << ret << Qt::KeyboardModifiers(Qt::ControlModifier) << true << "  a\n|b";
}

void TestNoteEditor::autoIndent()
{
    QFETCH(QString, before);
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, indentOn);
    QFETCH(QString, after);

    // Set before load so the setting is in force for the key click.
    editor->setAutoIndent(indentOn);
    load(before);
    QTest::keyClick(editor, Qt::Key(key), modifiers);
    QCOMPARE(textWithCaret(), after);
}

// One undo after an indented Return has to remove the newline and the copied tab together, so both
// must go into the document as a single edit.
void TestNoteEditor::autoIndentIsOneUndoStep()
{
    load("\tx|");
    QTest::keyClick(editor, Qt::Key_Return);
    QCOMPARE(textWithCaret(), QString("\tx\n\t|"));
    editor->undo();
    QCOMPARE(textWithCaret(), QString("\tx|"));
}

// url, title and mail are the expected results of linkUrl, linkTitle and linkMail after
// detectLink; an empty string means that kind of link is not expected.
void TestNoteEditor::detectLink_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("internalLinks");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("mail");

    // The caret mark stands where the mouse or the text caret is.
    const QString none;
    // Address rows: an address starts at the line start or after a blank or tab, not glued to a
    // word or after '('; upper-case schemes are not taken; a trailing comma stays part of the
    // address.
    QTest::newRow("address at line start")
        << "http://exa|mple.com/a rest" << true << "http://example.com/a" << none << none;
    QTest::newRow("address after a blank")
        << "see https://exa|mple.com now" << true << "https://example.com" << none << none;
    QTest::newRow("address after a tab")
        << "\tfile:///tmp/a|.txt" << true << "file:///tmp/a.txt" << none << none;
    QTest::newRow("www address") << "go www.exa|mple.com" << true << "www.example.com" << none
                                 << none;
    QTest::newRow("first character of the address")
        << "x |http://a.org y" << true << "http://a.org" << none << none;
    QTest::newRow("address glued to a word")
        << "seehttp://exa|mple.com" << true << none << none << none;
    QTest::newRow("opening parenthesis before it")
        << "(http://exa|mple.com)" << true << none << none << none;
    QTest::newRow("capitals are not opened")
        << "HTTP://EXA|MPLE.COM" << true << none << none << none;
    QTest::newRow("trailing comma belongs to the word")
        << "http://exa|mple.com, next" << true << "http://example.com," << none << none;
    // Past the last character of an address, on the line end or the following blank, nothing is
    // detected.
    QTest::newRow("just past the line end")
        << "http://example.com|\nnext" << true << none << none << none;
    QTest::newRow("on the blank after an address")
        << "http://example.com| next" << true << none << none << none;
    // E-mail rows: exactly one '@' and a dot with at least one character after it are needed; ';'
    // and ',' end the address, while other punctuation before the '@' stays in it.
    QTest::newRow("e-mail") << "write to b|ob@example.com today" << true << none << none
                            << "mailto:bob@example.com";
    QTest::newRow("e-mail, dot is the last character")
        << "bob@exa|mple." << true << none << none << none;
    QTest::newRow("e-mail, one character after the dot")
        << "bob@exa|mple.c" << true << none << none << "mailto:bob@example.c";
    QTest::newRow("e-mail without a dot") << "bob@local|host" << true << none << none << none;
    QTest::newRow("e-mail with two @") << "a@b@exa|mple.com" << true << none << none << none;
    QTest::newRow("semicolon ends the e-mail")
        << "bob@exa|mple.com;alice" << true << none << none << "mailto:bob@example.com";
    QTest::newRow("comma ends the e-mail")
        << "bob@exa|mple.com, more" << true << none << none << "mailto:bob@example.com";
    QTest::newRow("stop characters before the dot stay")
        << "b!o|b@example.com" << true << none << none << "mailto:b!ob@example.com";
    // An address with a user part is reported both as a URL and as an e-mail, the whole word
    // following "mailto:".
    QTest::newRow("address with a user is both")
        << "http://bob@exa|mple.com" << true << "http://bob@example.com" << none
        << "mailto:http://bob@example.com";
    // Bracket rows: the text between brackets is returned untrimmed, blanks alone give nothing, an
    // unclosed bracket gives nothing, and setInternalLinks(false) turns the detection off.
    QTest::newRow("internal link")
        << "see [Shopping l|ist] now" << true << none << "Shopping list" << none;
    QTest::newRow("internal link, on its blank")
        << "see [Shopping| list] now" << true << none << "Shopping list" << none;
    QTest::newRow("internal link kept untrimmed")
        << "[ Shop|ping ]" << true << none << " Shopping " << none;
    QTest::newRow("brackets with blanks only") << "[ | ]" << true << none << none << none;
    QTest::newRow("internal links switched off")
        << "see [Shopping l|ist] now" << false << none << none << none;
    QTest::newRow("address inside brackets is no internal link")
        << "[x] http://a.|org [y]" << true << "http://a.org" << none << none;
    QTest::newRow("unclosed bracket") << "[Shop|ping" << true << none << none << none;
    QTest::newRow("empty line") << "|" << true << none << none << none;
}

void TestNoteEditor::detectLink()
{
    QFETCH(QString, line);
    QFETCH(bool, internalLinks);
    QFETCH(QString, url);
    QFETCH(QString, title);
    QFETCH(QString, mail);

    editor->setInternalLinks(internalLinks);
    load(line);
    // detectLink inspects the given document position, fills the three link getters and returns
    // the mouse shape to show.
    const Qt::CursorShape shape = editor->detectLink(editor->textCursor().position());
    QCOMPARE(editor->linkUrl(), url);
    QCOMPARE(editor->linkTitle(), title);
    QCOMPARE(editor->linkMail(), mail);
    // A pointing hand is expected whenever any of the three kinds of link was expected, an I-beam
    // otherwise.
    const bool found = !url.isEmpty() || !title.isEmpty() || !mail.isEmpty();
    QCOMPARE(shape, found ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

void TestNoteEditor::hoverShowsPointingHand()
{
    // The address covers positions 6 to 28, so position 12 is on it and position 2 is inside the
    // first "plain".
    load("plain http://example.com/page plain");
    mouse(QEvent::MouseMove, pointAt(12), Qt::NoButton);
    // Moving with no button held is enough to change the viewport's cursor shape.
    QCOMPARE(editor->viewport()->cursor().shape(), Qt::PointingHandCursor);
    mouse(QEvent::MouseMove, pointAt(2), Qt::NoButton);
    QCOMPARE(editor->viewport()->cursor().shape(), Qt::IBeamCursor);
}

void TestNoteEditor::click_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("pressAt");
    QTest::addColumn<int>("releaseAt");
    QTest::addColumn<int>("button");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("jumped");

    // The address covers positions 3 to 25; positions 5, 12 and 20 are on it and 0 is on "go".
    const QString web = "go http://example.com/page now";
    const QString none;
    // A link opens only when the left button is pressed and released on it without moving to
    // another position, even when the drag stays within the link.
    QTest::newRow("click on an address")
        << web << 12 << 12 << int(Qt::LeftButton) << "http://example.com/page" << none;
    QTest::newRow("right button") << web << 12 << 12 << int(Qt::RightButton) << none << none;
    QTest::newRow("drag off the link") << web << 12 << 0 << int(Qt::LeftButton) << none << none;
    QTest::newRow("drag within the link") << web << 5 << 20 << int(Qt::LeftButton) << none << none;
    QTest::newRow("drag onto the link") << web << 0 << 12 << int(Qt::LeftButton) << none << none;
    QTest::newRow("click on plain text") << web << 0 << 0 << int(Qt::LeftButton) << none << none;
    QTest::newRow("www address opens as a web page")
        << "see www.example.com" << 10 << 10 << int(Qt::LeftButton) << "http://www.example.com"
        << none;
    QTest::newRow("file address") << "file:///tmp/my%20notes.txt" << 9 << 9 << int(Qt::LeftButton)
                                  << "file:///tmp/my notes.txt" << none;
    QTest::newRow("e-mail") << "to bob@example.com" << 8 << 8 << int(Qt::LeftButton)
                            << "mailto:bob@example.com" << none;
    // An internal link opens nothing and instead emits jumpInternalLink with the bracket text.
    QTest::newRow("internal link")
        << "see [Shopping list]" << 8 << 8 << int(Qt::LeftButton) << none << "Shopping list";
}

void TestNoteEditor::click()
{
    QFETCH(QString, text);
    QFETCH(int, pressAt);
    QFETCH(int, releaseAt);
    QFETCH(int, button);
    // The fetched column shadows the member of the same name, hence `this->opened` below for the
    // received URLs.
    QFETCH(QString, opened);
    QFETCH(QString, jumped);

    // Records each emission of jumpInternalLink; jumps.first().first() is the first argument of
    // the first emission.
    QSignalSpy jumps(editor, &SimpleTextEdit::jumpInternalLink);
    load(text);
    const auto pressed = Qt::MouseButton(button);
    // A hover move precedes the press so the editor has looked at the position under the mouse
    // first, as it would with a real pointer.
    mouse(QEvent::MouseMove, pointAt(pressAt), Qt::NoButton);
    mouse(QEvent::MouseButtonPress, pointAt(pressAt), pressed, pressed);
    mouse(QEvent::MouseMove, pointAt(releaseAt), Qt::NoButton, pressed);
    mouse(QEvent::MouseButtonRelease, pointAt(releaseAt), pressed);

    QCOMPARE(this->opened.size(), opened.isEmpty() ? 0 : 1);
    if (!opened.isEmpty())
        QCOMPARE(this->opened.first(), QUrl(opened));
    QCOMPARE(jumps.size(), jumped.isEmpty() ? 0 : 1);
    if (!jumped.isEmpty())
        QCOMPARE(jumps.first().first().toString(), jumped);
}

void TestNoteEditor::clickAfterTextChangedUnderMouse()
{
    // The mouse rests on a link while another note is loaded; the click then
    // lands on plain text and must not open the old note's link.
    load("go http://example.com/page now");
    // The point is taken while the address is loaded and reused after the reload, and no move
    // follows the reload, so the only hover the editor saw was on the old text.
    const QPoint point = pointAt(12);
    mouse(QEvent::MouseMove, point, Qt::NoButton);
    load("just some plain words here, nothing to open");
    mouse(QEvent::MouseButtonPress, point, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, point, Qt::LeftButton);
    QVERIFY(opened.isEmpty());
}

void TestNoteEditor::mailCannotCarryFields()
{
    // Whatever is glued to an address stays part of the address: no
    // subject, body or attachment can be slipped into the message.
    load("x?attach=/etc/passwd&to=bob@exa|mple.com");
    // jumpLink acts on the text cursor's position, here inside the domain part.
    editor->jumpLink();
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first().scheme(), QString("mailto"));
    QVERIFY(!opened.first().hasQuery());
    // The whole word, '?', '=' and '&' included, ends up in the mailto path, and hasQuery is
    // false.
    QCOMPARE(opened.first().path(), QString("x?attach=/etc/passwd&to=bob@example.com"));
}

void TestNoteEditor::jumpLink_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("opened");
    QTest::addColumn<QString>("jumped");

    // jumpLink acts on the caret line, here the second one; a caret just past an address opens
    // nothing, as with detectLink.
    QTest::newRow("caret inside an address")
        << "a\nread http://exa|mple.com/x first" << QStringList {"http://example.com/x"} << "";
    QTest::newRow("caret inside an internal link")
        << "[Old| notes]" << QStringList {} << "Old notes";
    QTest::newRow("caret at the line end") << "http://example.com|" << QStringList {} << "";
}

void TestNoteEditor::jumpLink()
{
    QFETCH(QString, text);
    QFETCH(QStringList, opened);
    QFETCH(QString, jumped);

    QSignalSpy jumps(editor, &SimpleTextEdit::jumpInternalLink);
    load(text);
    editor->jumpLink();
    QStringList urls;
    // std::as_const keeps the range-for from detaching the member list.
    for (const QUrl &url : std::as_const(this->opened))
        urls << url.toString();
    QCOMPARE(urls, opened);
    QCOMPARE(jumps.size(), jumped.isEmpty() ? 0 : 1);
    if (!jumped.isEmpty())
        QCOMPARE(jumps.first().first().toString(), jumped);
}

void TestNoteEditor::drop_data()
{
    // Every row drops onto "ab" between 'a' and 'b'. Accepted addresses go in percent-decoded and
    // surrounded by blanks; each is inserted at the same point, so the second file ends up before
    // the first. When a drop carries addresses, its text is not used.
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("after");

    // Dropped between "a" and "b" of "ab".
    QTest::newRow("two files, second before first")
        << QStringList {"file:///tmp/one.txt", "file:///tmp/two%20words.txt"} << ""
        << "a file:///tmp/two words.txt  file:///tmp/one.txt b";
    QTest::newRow("web address") << QStringList {"http://example.com/x"} << ""
                                 << "a http://example.com/x b";
    QTest::newRow("https address inserts nothing") << QStringList {"https://example.com/"} << ""
                                                   << "ab";
    // Addresses with other schemes are dropped silently while the rest of the list is still
    // inserted.
    QTest::newRow("other schemes skipped")
        << QStringList {"ftp://example.com/f", "file:///tmp/f"} << ""
        << "a file:///tmp/f b";
    QTest::newRow("addresses win over their text")
        << QStringList {"http://example.com/"} << "Example"
        << "a http://example.com/ b";
    // Without addresses, the text goes in as it is, with no blanks added.
    QTest::newRow("plain text") << QStringList {} << "hello"
                                << "ahellob";
}

void TestNoteEditor::drop()
{
    QFETCH(QStringList, urls);
    QFETCH(QString, text);
    QFETCH(QString, after);

    load("ab");
    QMimeData data;
    QList<QUrl> list;
    for (const QString &url : std::as_const(urls))
        list << QUrl(url);
    if (!list.isEmpty())
        data.setUrls(list);
    if (!text.isEmpty())
        data.setText(text);

    // The left edge of the caret rectangle at position 1 is the boundary between 'a' and 'b', so
    // the drop lands there.
    QTextCursor between(editor->document());
    between.setPosition(1);
    const QRect caret = editor->cursorRect(between);
    const QPoint at(caret.left(), caret.center().y());
    // The application hands a drop to the widget that accepted the drag.
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &enter);
    // Checked first because the drop is only meaningful after an accepted drag enter.
    QVERIFY(enter.isAccepted());
    QDropEvent event(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &event);
    QCOMPARE(editor->toPlainText(), after);
    QVERIFY(event.isAccepted());
}

void TestNoteEditor::dragEnter_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("accepted");

    // Plain text and URI lists are accepted on entering; an image is refused.
    QTest::newRow("text") << "text/plain" << true;
    QTest::newRow("addresses") << "text/uri-list" << true;
    QTest::newRow("picture") << "image/png" << false;
}

void TestNoteEditor::dragEnter()
{
    QFETCH(QString, format);
    QFETCH(bool, accepted);

    QMimeData data;
    // A URI list needs a line ending in CRLF to yield a URL; the other formats get a one-character
    // payload.
    data.setData(format, format == "text/uri-list" ? "file:///tmp/a\r\n" : "x");
    QDragEnterEvent event(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &event);
    QCOMPARE(event.isAccepted(), accepted);
    // Ends the drag that the enter began, as a real drag would.
    QDragLeaveEvent leave;
    QApplication::sendEvent(editor->viewport(), &leave);
}

void TestNoteEditor::readOnlyTakesNoDrop()
{
    // A read-only editor refuses the drag when it enters.
    load("ab");
    editor->setReadOnly(true);
    QMimeData data;
    data.setUrls({QUrl("file:///tmp/a")});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &enter);
    QVERIFY(!enter.isAccepted());
    QDragLeaveEvent leave;
    QApplication::sendEvent(editor->viewport(), &leave);
    // Made read-only while a drag that it accepted is still under way.
    editor->setReadOnly(false);
    QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &again);
    QVERIFY(again.isAccepted());
    editor->setReadOnly(true);
    // The drop arrives after read-only was switched back on, so the editor has to check at drop
    // time too; the text stays "ab".
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(editor->viewport(), &drop);
    QCOMPARE(editor->toPlainText(), QString("ab"));
}

void TestNoteEditor::fontAndDirection()
{
    QFont font(QStringLiteral("Monospace"), 13);
    // setNoteFont sets the widget font and a tab stop four 'a' advances wide in that font.
    editor->setNoteFont(font);
    QCOMPARE(editor->font().pointSize(), 13);
    QCOMPARE(editor->tabStopDistance(), 4 * QFontMetricsF(font).horizontalAdvance('a'));

    // Text is loaded before switching direction, so the last block checks that existing blocks are
    // switched too and not only the default for new text.
    load("abc\ndef");
    editor->setRightToLeft(true);
    QTextOption option = editor->document()->defaultTextOption();
    QCOMPARE(option.textDirection(), Qt::RightToLeft);
    QCOMPARE(option.alignment(), Qt::Alignment(Qt::AlignRight));
    QCOMPARE(editor->document()->lastBlock().textDirection(), Qt::RightToLeft);
    // Switching direction leaves the tab stop as the font set it.
    QCOMPARE(editor->tabStopDistance(), 4 * QFontMetricsF(font).horizontalAdvance('a'));

    // Switching back restores left-to-right direction and left alignment.
    editor->setRightToLeft(false);
    option = editor->document()->defaultTextOption();
    QCOMPARE(option.textDirection(), Qt::LeftToRight);
    QCOMPARE(option.alignment(), Qt::Alignment(Qt::AlignLeft));
}

VN_TEST_MAIN(TestNoteEditor)

#include "tst_noteeditor.moc"

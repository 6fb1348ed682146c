/*
 * Tests the search box's key handling and the icon button. Each key row sends one key press to a
 * box holding "abc" with the caret after "a", then checks which of the three signals fired, where
 * the caret ended and that the text is unchanged. The button tests check its picture, tooltip and
 * pointing-hand cursor, and that a press and release inside it emits clicked for each of three
 * mouse buttons, while a release elsewhere emits nothing.
 */
#include "simplebutton.h"
#include "simplelineedit.h"

#include "testmain.h"
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <QtTest>

// The search box and the icon buttons.
class TestSmallWidgets : public QObject
{
    Q_OBJECT

private slots:
    void searchBoxKeys_data();
    void searchBoxKeys();
    void buttonShowsPictureAndHand();
    void buttonClicks_data();
    void buttonClicks();
};

void TestSmallWidgets::searchBoxKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QString>("signal"); // empty: none
    QTest::addColumn<int>("caretAfter");

    const Qt::KeyboardModifiers none = Qt::NoModifier;
    const Qt::KeyboardModifiers keypad = Qt::KeypadModifier;
    const Qt::KeyboardModifiers ctrl = Qt::ControlModifier;
    const Qt::KeyboardModifiers shift = Qt::ShiftModifier;
    // The box holds "abc" with the caret after "a".
    QTest::newRow("up") << int(Qt::Key_Up) << none << "up" << 1;
    QTest::newRow("down") << int(Qt::Key_Down) << none << "down" << 1;
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << "esc" << 1;
    QTest::newRow("keypad up") << int(Qt::Key_Up) << keypad << "up" << 1;
    QTest::newRow("keypad down") << int(Qt::Key_Down) << keypad << "down" << 1;
    // Modified arrows and escape, and keypad escape, expect no signal and an unmoved caret: only
    // plain or keypad arrows and plain escape count.
    QTest::newRow("ctrl+up") << int(Qt::Key_Up) << ctrl << "" << 1;
    QTest::newRow("shift+down") << int(Qt::Key_Down) << shift << "" << 1;
    QTest::newRow("shift+escape") << int(Qt::Key_Escape) << shift << "" << 1;
    QTest::newRow("keypad escape") << int(Qt::Key_Escape) << keypad << "" << 1;
    // End is left to normal editing, so the caret moves from 1 to 3, the length of "abc".
    QTest::newRow("other key") << int(Qt::Key_End) << none << "" << 3;
}

void TestSmallWidgets::searchBoxKeys()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QString, signal);
    QFETCH(int, caretAfter);

    SimpleLineEdit box;
    box.setText("abc");
    // Starting mid-text makes any caret movement by the handled keys visible.
    box.setCursorPosition(1);
    QSignalSpy up(&box, &SimpleLineEdit::upPressed);
    QSignalSpy down(&box, &SimpleLineEdit::downPressed);
    QSignalSpy esc(&box, &SimpleLineEdit::escPressed);
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&box, &press);
    // Each spy must be exactly 0 or 1, so the named signal fires once and the others never.
    QCOMPARE(up.size(), signal == "up" ? 1 : 0);
    QCOMPARE(down.size(), signal == "down" ? 1 : 0);
    QCOMPARE(esc.size(), signal == "esc" ? 1 : 0);
    QCOMPARE(box.cursorPosition(), caretAfter);
    QCOMPARE(box.text(), QString("abc"));
}

void TestSmallWidgets::buttonShowsPictureAndHand()
{
    SimpleButton button(":/note/add.png", "Add a note");
    QVERIFY(!button.pixmap(Qt::ReturnByValue).isNull());
    QCOMPARE(button.toolTip(), QString("Add a note"));
    QCOMPARE(button.cursor().shape(), Qt::PointingHandCursor);
}

void TestSmallWidgets::buttonClicks_data()
{
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("inside");
    QTest::addColumn<bool>("clicked");

    QTest::newRow("left") << int(Qt::LeftButton) << true << true;
    QTest::newRow("right") << int(Qt::RightButton) << true << true;
    QTest::newRow("middle") << int(Qt::MiddleButton) << true << true;
    QTest::newRow("released off the picture") << int(Qt::LeftButton) << false << false;
}

void TestSmallWidgets::buttonClicks()
{
    QFETCH(int, button);
    QFETCH(bool, inside);
    QFETCH(bool, clicked);

    SimpleButton icon(":/note/add.png", "Add");
    // Showing and waiting for exposure lets the test mouse events reach a real window; 24 by 24
    // puts (12, 12) at its centre.
    icon.resize(24, 24);
    icon.show();
    QVERIFY(QTest::qWaitForWindowExposed(&icon));
    QSignalSpy clicks(&icon, &SimpleButton::clicked);
    // The data column holds an int, so it is cast back to a mouse button here.
    const auto pressed = Qt::MouseButton(button);
    QTest::mousePress(&icon, pressed, Qt::NoModifier, QPoint(12, 12));
    // x = 60 lies past the 24-pixel width, so the release lands off the picture.
    QTest::mouseRelease(&icon, pressed, Qt::NoModifier, inside ? QPoint(12, 12) : QPoint(60, 12));
    QCOMPARE(clicks.size(), clicked ? 1 : 0);
}

VN_TEST_MAIN(TestSmallWidgets)

#include "tst_smallwidgets.moc"

/*
 * Turns a plain Up or Down press (a keypad one included) into upPressed or downPressed; every
 * other key, and these with Shift or Ctrl, reaches the line edit as usual.
 */
#include "simplelineedit.h"

#include <QKeyEvent>

SimpleLineEdit::SimpleLineEdit(QWidget *parent)
    : QLineEdit(parent)
{ }

void SimpleLineEdit::keyPressEvent(QKeyEvent *event)
{
    // The arrow keys of the numeric keypad count as plain arrows.
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool plainArrow = (modifiers & ~Qt::KeypadModifier) == Qt::NoModifier;
    switch (event->key()) {
    case Qt::Key_Up:
        if (plainArrow) {
            emit upPressed();
            return;
        }
        break;
    case Qt::Key_Down:
        if (plainArrow) {
            emit downPressed();
            return;
        }
        break;
    case Qt::Key_Escape:
        // Escape is stricter than the arrows: even the keypad modifier keeps it from becoming
        // escPressed.
        if (modifiers == Qt::NoModifier) {
            emit escPressed();
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

#include "simplebutton.h"

#include <QMouseEvent>
#include <QPixmap>

SimpleButton::SimpleButton(const QString &picture, const QString &toolTip, QWidget *parent)
    : QLabel(parent)
{
    setPixmap(QPixmap(picture));
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
}

void SimpleButton::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Any button counts, but a press dragged off the picture before the
    // release is taken back, as with any button.
    if (rect().contains(event->pos()))
        emit clicked();
}

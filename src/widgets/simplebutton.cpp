#include "simplebutton.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

namespace {

// Grey, keeping the picture's own transparency.
QPixmap greyed(const QPixmap &picture)
{
    QImage image = picture.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int grey = qGray(line[x]);
            line[x] = qRgba(grey, grey, grey, qAlpha(line[x]));
        }
    }
    QPixmap result = QPixmap::fromImage(image);
    result.setDevicePixelRatio(picture.devicePixelRatio());
    return result;
}

} // namespace

SimpleButton::SimpleButton(const QString &picture, const QString &toolTip, QWidget *parent)
    : QLabel(parent)
{
    setPixmap(QPixmap(picture));
    setToolTip(toolTip);
    setCursor(Qt::PointingHandCursor);
}

void SimpleButton::setPixmap(const QPixmap &picture)
{
    faded = greyed(picture);
    QLabel::setPixmap(picture);
}

void SimpleButton::mouseReleaseEvent(QMouseEvent *event)
{
    QLabel::mouseReleaseEvent(event);
    // Any button counts, but a press dragged off the picture before the
    // release is taken back, as with any button.
    if (rect().contains(event->pos()))
        emit clicked();
}

void SimpleButton::paintEvent(QPaintEvent *event)
{
    // The style's own disabled picture maps dark to dark and light to light
    // around the window colour, so on a dark window a disabled button looks
    // just like an enabled one.
    if (isEnabled() || faded.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    painter.setOpacity(0.3);
    const QSize size = faded.size() / faded.devicePixelRatio();
    painter.drawPixmap(QStyle::alignedRect(layoutDirection(),
                                           QStyle::visualAlignment(layoutDirection(), alignment()),
                                           size, contentsRect()),
                       faded);
}

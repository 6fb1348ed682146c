#pragma once

#include <QLabel>
#include <QPixmap>

// A picture that acts as a button: the pointing hand over it, a tooltip,
// and clicked() when a mouse button is released over it. While disabled it
// shows its picture grey and faint, which reads as disabled on a light and
// on a dark window alike.
class SimpleButton : public QLabel
{
    Q_OBJECT

public:
    // `picture` is an image path, usually a resource such as ":/note/add.png".
    SimpleButton(const QString &picture, const QString &toolTip, QWidget *parent = nullptr);

    // Replaces the picture (QLabel::setPixmap, remembered for the disabled look).
    void setPixmap(const QPixmap &picture);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPixmap faded;
};

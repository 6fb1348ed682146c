#pragma once

#include <QLabel>

// A picture that acts as a button: the pointing hand over it, a tooltip,
// and clicked() when a mouse button is released over it.
class SimpleButton : public QLabel
{
    Q_OBJECT

public:
    // `picture` is an image path, usually a resource such as ":/note/add.png".
    SimpleButton(const QString &picture, const QString &toolTip, QWidget *parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;
};

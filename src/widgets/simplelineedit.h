#pragma once

#include <QLineEdit>

// The search box. Up, Down and Escape become signals, so that the window can
// move through the note list or leave the search while the box keeps the
// focus; with modifiers these keys work as in any line edit.
class SimpleLineEdit : public QLineEdit
{
    Q_OBJECT

public:
    explicit SimpleLineEdit(QWidget *parent = nullptr);

signals:
    void upPressed();
    void downPressed();
    void escPressed();

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

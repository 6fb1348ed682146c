#pragma once

#include <QDialog>

class QTextBrowser;

// The debug window: every request to the note service and every reply, as
// they happen. It exists only when the program is started with
// VANTELNOTES_DEBUG set to exactly "1"; once closed it stays closed and
// later lines are dropped. Nothing is logged anywhere else.
class DebugDialog : public QDialog
{
    Q_OBJECT

public:
    explicit DebugDialog(bool darkMode = false, QWidget *parent = nullptr);

    // Whether the environment asks for the window.
    static bool requested();

    // Appends one text as a new paragraph while the window is shown.
    void appendLog(const QString &text);
    QTextBrowser *textBrowser() const { return browser; }

private:
    QTextBrowser *browser;
};

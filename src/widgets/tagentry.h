#pragma once

#include <QLineEdit>
#include <functional>

class QCompleter;
class QStringListModel;

// The line where a tag is typed. The known tags complete it as the user
// types: the first that begins with the typed letters is filled in and
// selected (typing on or erasing drops the suggestion), and a list shows
// every known tag that contains them. Enter hands the text over and empties
// the line for the next tag; Escape empties it and gives up.
class TagEntry : public QLineEdit
{
    Q_OBJECT

public:
    explicit TagEntry(QWidget *parent = nullptr);

    // Where the known tags come from; asked each time the line gets the
    // focus and after each tag, so that the offer is never stale.
    void setCompletionSource(std::function<QStringList()> source);
    QCompleter *tagCompleter() const { return completer; }

signals:
    void tagEntered(const QString &text);
    void escPressed();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;

private:
    void refreshCompletions();
    void typed(const QString &text);
    void enter(const QString &text);

    QCompleter *completer;
    QStringListModel *names;
    std::function<QStringList()> source;
    // What the user typed, without the suggested rest.
    QString typedText;
};

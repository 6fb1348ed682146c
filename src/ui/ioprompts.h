#pragma once

#include "noteimport.h"

#include <QString>
#include <QStringList>
#include <functional>

class QDialog;
class QPrinter;
class QWidget;

// The file dialogs, message boxes and modal dialogs through which notes go
// in and out (imports, backup and restore, print, the Markdown save, the
// About box). Tests replace them, so that nothing waits for a click.
struct IoPrompts
{
    // Open: the chosen existing files, or none when cancelled. `folder` is
    // where the dialog starts (empty: the dialog's own choice).
    std::function<QStringList(QWidget *parent, const QString &title, const QString &filter,
                              bool several, const QString &folder)>
        openFiles;
    // Save: the chosen file name, empty when cancelled; `suffix` is added to
    // a name typed without one.
    std::function<QString(QWidget *parent, const QString &title, const QString &filter,
                          const QString &suffix)>
        saveFile;
    // Message boxes with an Ok button. `rich` shows the text as HTML; any
    // outside text in it must be escaped by the caller.
    std::function<void(QWidget *parent, const QString &title, const QString &text, bool rich)>
        information;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warning;
    // "Note [title] already exists. Do you want to replace it?"
    std::function<ReplaceAnswer(QWidget *parent, const QString &title)> askReplace;
    // The print dialog on `printer`; true when the user chose to print.
    std::function<bool(QWidget *parent, QPrinter *printer)> printDialog;
    // Runs a modal dialog (exec) and returns its result code.
    std::function<int(QDialog *dialog)> runDialog;

    static IoPrompts standard();
};

IoPrompts &ioPrompts();
void setIoPrompts(const IoPrompts &prompts);

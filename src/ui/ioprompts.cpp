/*
 * Supplies the real Qt dialogs behind each IoPrompts function and keeps one process-wide set of
 * them. standard() fills every function with a modal QFileDialog, QMessageBox or QPrintDialog run
 * by exec(). ioPrompts() creates that set on first use and returns it by reference, and
 * setIoPrompts overwrites it whole, so later calls through ioPrompts() use the replacement.
 */
#include "ioprompts.h"

#include "windowtitle.h"

#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>

IoPrompts IoPrompts::standard()
{
    IoPrompts p;
    p.openFiles = [](QWidget *parent, const QString &title, const QString &filter, bool several,
                     const QString &folder) {
        QFileDialog dialog(parent, title, folder, filter);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        // With several false only one existing file can be picked; an empty list always means the
        // dialog was cancelled.
        dialog.setFileMode(several ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted)
            return QStringList();
        return dialog.selectedFiles();
    };
    p.saveFile = [](QWidget *parent, const QString &title, const QString &filter,
                    const QString &suffix) {
        // No start folder is passed, so the save dialog opens where Qt chooses.
        QFileDialog dialog(parent, title, QString(), filter);
        dialog.setViewMode(QFileDialog::Detail);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(suffix);
        if (dialog.exec() != QDialog::Accepted)
            return QString();
        const QStringList files = dialog.selectedFiles();
        // Anything other than exactly one selected file counts as a cancel and yields an empty
        // name.
        return files.size() == 1 ? files.first() : QString();
    };
    p.information = [](QWidget *parent, const QString &title, const QString &text, bool rich) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        // Plain text unless rich is set, so a title or path containing angle brackets shows as
        // typed.
        box.setTextFormat(rich ? Qt::RichText : Qt::PlainText);
        box.exec();
    };
    p.warning = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    p.askReplace = [](QWidget *parent, const QString &title) {
        QMessageBox box(QMessageBox::Question, ProductName,
                        QStringLiteral("Note [") + title +
                            QStringLiteral("] already exists.\nDo you want to replace it?"),
                        QMessageBox::Yes | QMessageBox::YesToAll | QMessageBox::No |
                            QMessageBox::NoToAll | QMessageBox::Cancel,
                        parent);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::Yes);
        // Escape maps to Cancel; the default branch also turns any other result code into Cancel.
        box.setEscapeButton(QMessageBox::Cancel);
        switch (box.exec()) {
        case QMessageBox::Yes:
            return ReplaceAnswer::Yes;
        case QMessageBox::YesToAll:
            return ReplaceAnswer::YesToAll;
        case QMessageBox::No:
            return ReplaceAnswer::No;
        case QMessageBox::NoToAll:
            return ReplaceAnswer::NoToAll;
        default:
            return ReplaceAnswer::Cancel;
        }
    };
    p.printDialog = [](QWidget *parent, QPrinter *printer) {
        QPrintDialog dialog(printer, parent);
        return dialog.exec() == QDialog::Accepted;
    };
    p.runDialog = [](QDialog *dialog) { return dialog->exec(); };
    return p;
}

IoPrompts &ioPrompts()
{
    // A function-local static, built from standard() on the first call and then shared by every
    // caller.
    static IoPrompts prompts = IoPrompts::standard();
    return prompts;
}

void setIoPrompts(const IoPrompts &prompts)
{
    // Replaces every member at once, so the new set must fill each function that callers will
    // invoke.
    ioPrompts() = prompts;
}

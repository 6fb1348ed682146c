/*
 * Lists deleted notes in a multi-selection list and hands chosen ones back to the main window
 * through the undeleteNote and permanentDeleteNote signals. Each row is mapped to its Note in a
 * hash, and every path that drops a row also drops the entry. The two action buttons are enabled
 * only while some row is selected.
 */
#include "recoverdialog.h"

#include "note.h"

#include <QBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QVector>
#include <utility>

RecoverDialog::RecoverDialog(bool darkMode, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("VantelNotes - Note Recovery"));
    resize(400, 400);

    list = new QListWidget;
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setAccessibleName(tr("Deleted notes"));
    recover = new QPushButton(QStringLiteral("&Recover Note(s)"));
    remove = new QPushButton(QStringLiteral("&Permanent Delete"));
    auto *close = new QPushButton(QStringLiteral("&Close"));
    // Without autoDefault these two never become the default button, so Enter cannot trigger a
    // recovery or deletion by accident.
    for (QPushButton *button : {recover, remove})
        button->setAutoDefault(false);
    recover->setEnabled(false);
    remove->setEnabled(false);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(recover);
    row->addWidget(remove);
    row->addStretch(10);
    row->addWidget(close);
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(8);
    box->addWidget(list, 10);
    box->addLayout(row);

    if (darkMode) {
        setStyleSheet(QStringLiteral("RecoverDialog { background-color: #101010; color: white; }"));
        list->setStyleSheet(QStringLiteral("background-color: #202020; color: white;"));
    }

    connect(list, &QListWidget::itemSelectionChanged, this, &RecoverDialog::selectionChanged);
    connect(recover, &QPushButton::clicked, this, &RecoverDialog::recoverNote);
    connect(remove, &QPushButton::clicked, this, &RecoverDialog::deleteNote);
    // Close only accepts; the list and its rows are kept until clear() is called.
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
}

void RecoverDialog::clear()
{
    notes.clear();
    list->clear();
    recover->setEnabled(false);
    remove->setEnabled(false);
}

namespace {

// A pasted paragraph makes a long line; the row shows its start.
QString shortLine(const QString &line)
{
    // Lines longer than 100 characters become their first 99 plus an ellipsis. A 150-character
    // line thus shows as exactly 100 characters.
    const int most = 100;
    return line.length() <= most ? line : line.left(most - 1) + QChar(0x2026);
}

} // namespace

QString RecoverDialog::rowText(const Note &note)
{
    // Titles alone hardly tell deleted notes apart: a row also says when the
    // note last changed (for most, when it was deleted) and how it goes on.
    QStringList lines;
    // Only the first two non-blank lines are kept, trimmed. For the content "\n
    // Shopping\n\nmilk\neggs", the first row line is "Shopping" and the second is the date
    // followed by " – milk".
    for (const QString &line : note.content.split(QLatin1Char('\n'))) {
        const QString text = line.trimmed();
        if (!text.isEmpty())
            lines << text;
        if (lines.size() == 2)
            break;
    }
    QString second = note.dateText(true);
    if (lines.size() > 1)
        second += QStringLiteral(" \u2013 ") + shortLine(lines.at(1));
    // A note with no visible text still gets a recognisable first line.
    const QString first = lines.isEmpty() ? tr("(empty note)") : shortLine(lines.first());
    return first + QLatin1Char('\n') + second;
}

void RecoverDialog::addNote(Note *note)
{
    // The item is created with the list as parent, so the list owns it; the hash only maps it to
    // the note.
    auto *item = new QListWidgetItem(rowText(*note), list);
    item->setToolTip(note->content);
    notes.insert(item, note);
}

void RecoverDialog::forgetNote(Note *note)
{
    // The whole hash is scanned because nothing stops one note from having more than one row.
    // Erasing returns the next position, so the loop does not advance after an erase.
    for (auto it = notes.begin(); it != notes.end();) {
        if (it.value() != note) {
            ++it;
            continue;
        }
        delete list->takeItem(list->row(it.key()));
        it = notes.erase(it);
    }
    // The removed rows may have been selected, so the buttons are brought up to date.
    selectionChanged();
}

int RecoverDialog::count() const
{
    return list->count();
}

void RecoverDialog::selectionChanged()
{
    const bool any = !list->selectedItems().isEmpty();
    recover->setEnabled(any);
    remove->setEnabled(any);
}

void RecoverDialog::takeSelected(void (RecoverDialog::*signal)(Note *))
{
    // The selection is copied first, because deleting items changes it while looping.
    const QList<QListWidgetItem *> selected = list->selectedItems();
    QVector<Note *> chosen;
    for (QListWidgetItem *item : selected) {
        // take returns null for an item with no note, but its row is still removed.
        if (Note *note = notes.take(item))
            chosen.append(note);
        delete list->takeItem(list->row(item));
    }
    // The rows go first: acting on a note may destroy it (a permanent
    // delete of one the service never had), which takes its row with it.
    for (Note *note : std::as_const(chosen))
        emit(this->*signal)(note);
    selectionChanged();
}

void RecoverDialog::recoverNote()
{
    takeSelected(&RecoverDialog::undeleteNote);
}

void RecoverDialog::deleteNote()
{
    takeSelected(&RecoverDialog::permanentDeleteNote);
}

#include "tagentry.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QKeyEvent>
#include <QStringListModel>

TagEntry::TagEntry(QWidget *parent)
    : QLineEdit(parent)
    , completer(new QCompleter(this))
    , names(new QStringListModel(this))
{
    completer->setModel(names);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    // Not through setCompleter(): the line edit would filter the list by the
    // whole text, suggestion included. The list follows what was typed.
    completer->setWidget(this);
    connect(this, &QLineEdit::textEdited, this, &TagEntry::typed);
    connect(completer, QOverload<const QString &>::of(&QCompleter::highlighted), this,
            [this](const QString &name) { setText(name); });
    // A click on a listed tag takes it at once; Enter is handled before the
    // completer sees it.
    connect(completer, QOverload<const QString &>::of(&QCompleter::activated), this,
            &TagEntry::enter);
}

void TagEntry::setCompletionSource(std::function<QStringList()> newSource)
{
    source = std::move(newSource);
    refreshCompletions();
}

void TagEntry::refreshCompletions()
{
    names->setStringList(source ? source() : QStringList());
}

void TagEntry::typed(const QString &text)
{
    const bool grew = text.size() > typedText.size();
    typedText = text;
    if (text.isEmpty()) {
        completer->popup()->hide();
        return;
    }
    completer->setCompletionPrefix(text);
    completer->complete();
    // Only a growing word is completed in place: after an erase the
    // suggestion would put back what the user just took away.
    if (!grew || cursorPosition() != text.size())
        return;
    for (const QString &name : names->stringList()) {
        if (name.size() > text.size() && name.startsWith(text, Qt::CaseInsensitive)) {
            setText(text + name.mid(text.size()));
            setSelection(text.size(), name.size() - text.size());
            break;
        }
    }
}

void TagEntry::enter(const QString &text)
{
    completer->popup()->hide();
    clear();
    typedText.clear();
    if (!text.trimmed().isEmpty())
        emit tagEntered(text);
    refreshCompletions();
}

bool TagEntry::event(QEvent *event)
{
    // Enter and Escape belong to the entry while it has the focus, not to
    // the window's shortcuts for the same keys.
    if (event->type() == QEvent::ShortcutOverride) {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter ||
             key->key() == Qt::Key_Escape)) {
            event->accept();
            return true;
        }
    }
    return QLineEdit::event(event);
}

void TagEntry::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        enter(text());
        event->accept();
        return;
    case Qt::Key_Escape:
        completer->popup()->hide();
        clear();
        typedText.clear();
        event->accept();
        emit escPressed();
        return;
    default:
        QLineEdit::keyPressEvent(event);
    }
}

void TagEntry::focusInEvent(QFocusEvent *event)
{
    refreshCompletions();
    QLineEdit::focusInEvent(event);
}

// What the window does while the user browses and edits: selection,
// typing, adding, deleting, pinning, list notes, search, find, navigation.
#include "notebook.h"
#include "notecollection.h"
#include "notekey.h"
#include "notelistview.h"
#include "settings.h"
#include "simplebutton.h"
#include "simplehighlighter.h"
#include "simplelineedit.h"
#include "simplelistednote.h"
#include "simplenote.h"
#include "simpletextedit.h"
#include "syncengine.h"
#include "tagdialogs.h"
#include "windowtitle.h"

#include <QApplication>
#include <QDateTime>
#include <QLocale>
#include <QTextBlock>

namespace {

// Shown in the empty editor while no note is current.
const QString EmptyStateStart = QStringLiteral("Type here to start a new note.");
const QString EmptyStateKeys = QStringLiteral("Ctrl+N \u2013 new note\n"
                                              "Ctrl+F \u2013 search the notes\n"
                                              "F3 \u2013 next hit (Shift+F3: previous)\n"
                                              "Ctrl+T \u2013 show the notes of a tag\n"
                                              "Ctrl+Y \u2013 tag the current note\n"
                                              "Alt+L \u2013 check list\n"
                                              "Alt+P \u2013 pin the note to the top");

} // namespace

// ---------------------------------------------------------------------------
// Helpers

void SimpleNote::stopEditTimer()
{
    if (editTimer != -1) {
        killTimer(editTimer);
        editTimer = -1;
    }
    core->setEditPending(false);
}

void SimpleNote::restartEditTimer()
{
    if (editTimer != -1)
        killTimer(editTimer);
    editTimer = startTimer(3000, Qt::CoarseTimer);
    core->setEditPending(true);
}

void SimpleNote::leaveModifiedNote(Note *note)
{
    if (note && note->edit) {
        stopEditTimer();
        noteModify(note);
    }
}

void SimpleNote::noteAboutToGo(Note *note)
{
    if (note == current) {
        current = nullptr;
        showNoNote();
    }
    if (note == previousItem)
        previousItem = nullptr;
}

void SimpleNote::selectNote(Note *note)
{
    collection->setCurrentNote(note);
}

void SimpleNote::placeCursor(int position)
{
    if (position < 0)
        return;
    QTextCursor cursor = editor->textCursor();
    cursor.setPosition(qMin(position, editor->document()->characterCount() - 1));
    editor->setTextCursor(cursor);
    editor->ensureCursorVisible();
}

void SimpleNote::selectNextVisibleOrRelease()
{
    // The first visible note after the current one, wrapping.
    Note *next = collection->visibleAfter(current);
    if (!next)
        next = collection->firstVisible();
    if (next)
        selectNote(next);
    else
        releaseCurrentNote();
}

void SimpleNote::releaseCurrentNote()
{
    listedNote->finishEditing();
    leaveModifiedNote(current);
    Note *old = current;
    current = nullptr;
    showNoNote();
    // The list forgets its current row too, so that clicking the same note
    // again shows it.
    if (old && collection->currentNote() == old)
        collection->setCurrentNote(nullptr);
}

QWidget *SimpleNote::noteWidget() const
{
    if (current && current->listNote)
        return listedNote;
    return editor;
}

void SimpleNote::showNoteWidget(bool list)
{
    // Keys go where the user looks: focus that was in the editor or the
    // check list moves to whichever of the two is shown. A hidden editor
    // that kept the focus would take the typing and change the note
    // behind the check list's back.
    QWidget *focus = QApplication::focusWidget();
    const bool focusInNote = focus &&
        (focus == editor || focus == listedNote || listedNote->isAncestorOf(focus) ||
         editor->isAncestorOf(focus));
    QWidget *shown = list ? static_cast<QWidget *>(listedNote) : static_cast<QWidget *>(editor);
    QWidget *gone = list ? static_cast<QWidget *>(editor) : static_cast<QWidget *>(listedNote);
    shown->show();
    listHelp->setVisible(list);
    gone->hide();
    if (focusInNote)
        shown->setFocus();
}

void SimpleNote::showNoNote()
{
    // With no note current nothing of the last one may stay on screen: an
    // edit there would bring it back as a new note.
    updating = true;
    editor->clear();
    listedNote->clear();
    updating = false;
    editor->setPlaceholderText(emptyStateText());
    showNoteWidget(false);
    showNoteTags();
    updateLabels();
    updateButtonStates();
}

QString SimpleNote::emptyStateText() const
{
    // A search that hides every note says so, with its words: the invitation
    // to start a new note would read as if the notes were gone.
    const QStringList &words = collection->searchWords();
    if (words.isEmpty() || collection->firstVisible())
        return EmptyStateStart + QLatin1String("\n\n") + EmptyStateKeys;
    QStringList quoted;
    for (const QString &word : words)
        quoted << QStringLiteral("\u201c%1\u201d").arg(word);
    QString line;
    if (words.size() == 1)
        line = tr("No notes match %1.").arg(quoted.first());
    else if (settings->searchmode)
        line = tr("No notes match all of %1.").arg(quoted.join(QLatin1String(", ")));
    else
        line = tr("No notes match any of %1.").arg(quoted.join(QLatin1String(", ")));
    return line + QLatin1Char('\n') + tr("Escape in the search box clears the search.") +
        QLatin1String("\n\n") + EmptyStateKeys;
}

void SimpleNote::showNote(Note *note)
{
    updating = true;
    editor->setPlaceholderText(QString());
    editor->setPlainText(note->content);
    if (note->listNote)
        listedNote->setNote(note->content);
    updating = false;
    showNoteWidget(note->listNote);
    updateLabels();
}

void SimpleNote::showNoteTags()
{
    if (current) {
        tags.tickFromNote(current->tags);
        noteTagText->setText(current->tags.join(QLatin1String(", ")));
    } else {
        noteTagText->clear();
    }
    showTagControls();
}

Note *SimpleNote::rememberedNote() const
{
    // Saved as the note's key, or as its title when it has none.
    const QString &wanted = settings->currentnote;
    if (wanted.isEmpty())
        return nullptr;
    Note *byTitle = nullptr;
    for (Note *note : collection->notes()) {
        if (note->deleted || !NoteListModel::isVisible(note))
            continue;
        if (note->key == wanted)
            return note;
        if (!byTitle && note->key.isEmpty() && note->title == wanted)
            byTitle = note;
    }
    return byTitle;
}

Note *SimpleNote::createNote(const QString &text, bool cursorToEnd)
{
    Note *note = collection->createNote(text);
    updateWindowTitle();
    editor->setFocus();
    if (cursorToEnd)
        editor->moveCursor(QTextCursor::End);
    return note;
}

// ---------------------------------------------------------------------------
// Service entry points, local part

void SimpleNote::noteModify(Note *note)
{
    // On disk moments later, and on its way to the service.
    core->noteModify(note);
    if (note && note == current)
        countInfo->setText(NoteCollection::countsText(note));
}

void SimpleNote::noteDelete(Note *note, bool permanent)
{
    core->noteDelete(note, permanent);
}

void SimpleNote::noteTags(Note *note, bool systemtag)
{
    core->noteTags(note, systemtag);
}

// ---------------------------------------------------------------------------
// Selection and typing

void SimpleNote::listItemChanged(Note *newCurrent, Note *previous)
{
    previousItem = previous;
    if (newCurrent == current)
        return;
    // A row being edited belongs to the note that is being left.
    if (current && current->listNote) {
        switchingNote = true;
        listedNote->finishEditing();
        switchingNote = false;
    }
    if (Note *leaving = current) {
        leaving->cursorPos = editor->textCursor().position();
        if (leaving->content.isEmpty() && !leaving->deleted) {
            // An empty note is not worth keeping. The selection already
            // rests on the new note, so the trash leaves it there.
            current = nullptr;
            collection->trashNote(leaving, false);
            updateWindowTitle();
        } else {
            leaveModifiedNote(leaving);
        }
    }
    if (!newCurrent) {
        current = nullptr;
        showNoNote();
        return;
    }
    current = newCurrent;
    showNote(current);
    showNoteTags();
    if (current->cursorPos > 0 && !current->listNote)
        placeCursor(current->cursorPos);
    updateButtonStates();
    refreshMarkdownPreview();
}

void SimpleNote::noteTextChanged()
{
    if (updating)
        return;
    const QString text = editor->toPlainText();
    if (!current) {
        if (!text.isEmpty())
            createNote(text, true);
        return;
    }
    // The editor also says so when only the look of the text changed.
    if (text == current->content)
        return;
    const QString oldTitle = current->title;
    current->edit = true;
    current->sync = false;
    current->setContent(text);
    // Words and characters are shown side by side, so both follow every
    // keystroke: one pass over a text that was just copied out anyway.
    current->wordCount = Note::countWords(text);
    current->modify = NoteKey::nowText();
    if (current->create.isEmpty())
        current->create = current->modify;
    // Saved once the typing pauses; any save before that takes it along.
    core->markChanged(NotesFile::Urgency::Typing);
    updateLabels();
    const bool orderChanged =
        (settings->sorttype == 0 && current->title != oldTitle) || settings->sorttype == 1;
    if (orderChanged && collection->size() > 1)
        collection->reposition(current, !switchingNote);
    restartEditTimer();
    markdownTextChanged();
}

void SimpleNote::noteModified(Note *note)
{
    note->sync = false;
    note->edit = false;
    note->modify = NoteKey::nowText();
    if (note->create.isEmpty())
        note->create = note->modify;
    stopEditTimer();
    noteModify(note);
}

// ---------------------------------------------------------------------------
// Buttons

void SimpleNote::buttonAddClicked()
{
    if (current && current->title.isEmpty())
        return;
    QString text;
    if (search->hasFocus()) {
        text = search->text().trimmed();
        search->clear();
    }
    Note *note = createNote(text, true);
    note->filePending = false;
}

void SimpleNote::buttonDeleteClicked()
{
    if (!current)
        return;
    if (!settings->optoutdelete &&
        !ask(QStringLiteral("Note"),
             QStringLiteral("Do you want to delete [") + current->title + QStringLiteral("] ?")))
        return;
    listedNote->finishEditing();
    Note *note = current;
    current = nullptr;
    collection->trashNote(note);
    updateWindowTitle();
    // No visible note took its place (the last one, or the search or the
    // tag filter hides the rest).
    if (!current)
        showNoNote();
    if (collection->nonDeletedCount() == 0)
        editor->setFocus();
}

void SimpleNote::keyDeletePressed()
{
    if (!current)
        return;
    if (listedNote->isVisible() && listedNote->hasFocus()) {
        if (listedNote->currentRow() > 0)
            listedNote->deleteCurrentItem();
        return;
    }
    buttonDeleteClicked();
}

void SimpleNote::buttonPinnedClicked()
{
    if (!current)
        return;
    current->setPinned(!current->pinned);
    collection->reposition(current, true);
    noteTags(current, true);
}

void SimpleNote::buttonListClicked()
{
    if (!current)
        return;
    listedNote->finishEditing();
    current->setList(!current->listNote);
    showNote(current);
    updateButtonStates();
    noteTags(current, true);
}

void SimpleNote::insertMarkers(const QString &markers)
{
    if (!editor->hasFocus())
        return;
    // The cursor lands between the opening and the closing half.
    QTextCursor cursor = editor->textCursor();
    cursor.insertText(markers);
    cursor.setPosition(cursor.position() - markers.length() / 2);
    editor->setTextCursor(cursor);
}

void SimpleNote::noteSetBold()
{
    insertMarkers(QStringLiteral("''''"));
}

void SimpleNote::noteSetItalic()
{
    insertMarkers(QStringLiteral("''''''"));
}

void SimpleNote::insertTimestamp()
{
    if (!editor->hasFocus())
        return;
    editor->textCursor().insertText(
        QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

void SimpleNote::toggleSortType()
{
    settings->sorttype = settings->sorttype == 0 ? 1 : 0;
    collection->resort();
}

// ---------------------------------------------------------------------------
// Search and find

void SimpleNote::searchChanged(const QString &str)
{
    if (collection->size() == 0)
        return;
    updating = true;
    collection->search(str);
    highlighter->setSearchWords(collection->searchWords());
    updating = false;
    if (!(current && current->matched && NoteListModel::isVisible(current)))
        selectNextVisibleOrRelease();
    if (current && current->matchPos != -1)
        placeCursor(current->matchPos);
}

void SimpleNote::buttonSearchClicked()
{
    settings->searchmode = !settings->searchmode;
    if (settings->searchmode) {
        searchMode->setPixmap(QPixmap(QStringLiteral(":/note/search_and.png")));
        searchMode->setToolTip(QStringLiteral("Search (multi-word AND), click for (OR)"));
    } else {
        searchMode->setPixmap(QPixmap(QStringLiteral(":/note/search_or.png")));
        searchMode->setToolTip(QStringLiteral("Search (multi-word OR), click for (AND)"));
    }
    searchChanged(search->text());
}

void SimpleNote::findClicked()
{
    search->setFocus();
    search->selectAll();
}

void SimpleNote::findNext()
{
    const QStringList &words = collection->searchWords();
    if (words.isEmpty() || collection->size() == 0 || !current)
        return;
    const int hit = current->findNext(words, editor->textCursor().position());
    if (hit >= 0) {
        placeCursor(hit);
        return;
    }
    // Every visible note matches the search; take the next one, wrapping,
    // but not the current note itself.
    Note *next = collection->visibleAfter(current);
    if (!next)
        next = collection->firstVisible();
    if (!next || next == current) {
        releaseCurrentNote();
        return;
    }
    selectNote(next);
    if (current && current->matchPos != -1)
        placeCursor(current->matchPos);
}

void SimpleNote::findPrev()
{
    const QStringList &words = collection->searchWords();
    if (words.isEmpty() || collection->size() == 0 || !current)
        return;
    // At the very start there is nothing before the cursor. Searching from
    // there would wrap to this note's own last hit, again and again, and
    // never reach the previous note.
    const int position = editor->textCursor().position();
    const int hit = position > 0 ? current->findPrevious(words, position) : -1;
    if (hit >= 0) {
        placeCursor(hit);
        return;
    }
    Note *previous = collection->visibleBefore(current);
    if (!previous)
        previous = collection->lastVisible();
    if (!previous || previous == current) {
        releaseCurrentNote();
        return;
    }
    selectNote(previous);
    if (current) {
        const int last = current->findLast(words);
        if (last != -1)
            placeCursor(last);
    }
}

// ---------------------------------------------------------------------------
// Keyboard navigation

void SimpleNote::listMoveDown()
{
    Note *rowNote = collection->currentNote();
    Note *next = rowNote ? collection->visibleAfter(rowNote) : collection->firstVisible();
    if (next)
        selectNote(next);
}

void SimpleNote::listMoveUp()
{
    Note *rowNote = collection->currentNote();
    Note *previous = rowNote ? collection->visibleBefore(rowNote) : collection->lastVisible();
    if (previous)
        selectNote(previous);
}

void SimpleNote::previousNote()
{
    if (previousItem && NoteListModel::isVisible(previousItem) &&
        collection->indexOf(previousItem) >= 0)
        selectNote(previousItem);
}

void SimpleNote::ctrlTabClicked()
{
    if (noteList->hasFocus())
        noteWidget()->setFocus();
    else if (editor->hasFocus() || listedNote->hasFocus())
        search->setFocus();
    else
        noteList->setFocus();
}

void SimpleNote::shiftCtrlTabClicked()
{
    if (noteList->hasFocus())
        search->setFocus();
    else if (search->hasFocus())
        noteWidget()->setFocus();
    else
        noteList->setFocus();
}

void SimpleNote::escapePressed()
{
    if (controlsHidden) {
        setControlVisibility();
        return;
    }
    if (listedNote->hasFocus()) {
        if (current)
            noteList->setFocus();
    } else if (editor->hasFocus()) {
        if (current && current->content.isEmpty()) {
            Note *note = current;
            current = nullptr;
            collection->trashNote(note);
            updateWindowTitle();
            if (!current)
                showNoNote();
            noteList->setFocus();
        } else if (current && !NoteListModel::isVisible(current)) {
            listMoveDown();
            noteList->setFocus();
        } else {
            noteList->setFocus();
        }
    } else if (search->hasFocus()) {
        if (!search->text().trimmed().isEmpty())
            search->clear();
        else
            noteList->setFocus();
    } else if (noteList->hasFocus() && settings->esctominimize) {
        if (editTimer == -1)
            core->notesFile()->saveInBackground();
        showMinimized();
    }
}

void SimpleNote::enterPressed()
{
    if (search->hasFocus() && !search->text().trimmed().isEmpty()) {
        if (!current) {
            const QString text = search->text().trimmed();
            search->clear();
            createNote(text, true);
        } else {
            noteWidget()->setFocus();
        }
    } else if (listedNote->isVisible() && listedNote->hasFocus()) {
        if (QListWidgetItem *item = listedNote->currentItem())
            listedNote->editItem(item);
    } else if (listedNote->isVisible()) {
        listedNote->setFocus();
    } else {
        editor->setFocus();
    }
}

void SimpleNote::shiftTabClicked()
{
    if (!editor->hasFocus())
        return;
    QTextCursor cursor = editor->textCursor();
    const QTextBlock block = cursor.block();
    const QString line = block.text();
    const int column = cursor.position() - block.position();
    int blanks = 0;
    while (blanks < column && blanks < line.length() &&
           (line.at(blanks) == QLatin1Char(' ') || line.at(blanks) == QLatin1Char('\t')))
        ++blanks;
    if (blanks == 0)
        return;
    QTextCursor remove(block);
    remove.setPosition(block.position() + blanks, QTextCursor::KeepAnchor);
    remove.removeSelectedText();
}

void SimpleNote::jumpInternalLink(const QString &link)
{
    Note *note = collection->findByTitle(link, false);
    if (note) {
        if (!NoteListModel::isVisible(note)) {
            // Hidden by the search or the tag filter: show every note again
            // rather than offering a second note of the same title.
            search->clear();
            if (!note->inTagFilter)
                tagListSelected(TagList::AllNotes);
        }
        selectNote(note);
        return;
    }
    if (ask(QStringLiteral("Add Note"),
            QStringLiteral("Do you want to create a new note [") + link + QStringLiteral("] ?")))
        createNote(link, true);
}

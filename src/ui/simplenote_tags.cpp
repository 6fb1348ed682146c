// The tag filter of the note list and the tags of the current note, with the
// four pop-up panels that edit them.
#include "notebook.h"
#include "notecollection.h"
#include "settings.h"
#include "simplenote.h"
#include "tagdialogs.h"
#include "tagentry.h"

#include <QListWidget>
#include <utility>

// Both pop-ups are made on first use by the click handlers below, so either one can still be null
// here.
TagDialog *SimpleNote::tagPicker(bool listMode) const
{
    return listMode ? listTagDialog : noteTagDialog;
}

TagEditDialog *SimpleNote::tagEditor(bool listMode) const
{
    return listMode ? listTagEditDialog : noteTagEditDialog;
}

void SimpleNote::tagListClicked()
{
    if (!settings->tagsupport)
        return;
    // Made once and kept; each opening refills the rows from the current tag list, so tags added
    // since the last opening appear.
    if (!listTagDialog) {
        listTagDialog = new TagDialog(true, settings->darkMode, this);
        connect(listTagDialog, &TagDialog::selectTag, this, &SimpleNote::tagListSelected);
    }
    listTagDialog->fillTags(tags);
    listTagDialog->showAt(tagFilterIcon->panelPosition());
}

void SimpleNote::tagEditListClicked()
{
    if (!settings->tagsupport)
        return;
    if (!listTagEditDialog) {
        listTagEditDialog = new TagEditDialog(true, settings->darkMode, this);
        listTagEditDialog->setAndLogic(false);
        connect(listTagEditDialog, &TagEditDialog::updateTags, this,
                &SimpleNote::tagEditListSelected);
        connect(listTagEditDialog, &TagEditDialog::deleteTag, this, &SimpleNote::tagEditDeleteTag);
    }
    listTagEditDialog->fillTags(&tags);
    listTagEditDialog->showAt(tagFilterText->panelPosition());
}

void SimpleNote::tagNoteClicked()
{
    if (!settings->tagsupport)
        return;
    if (!noteTagDialog) {
        noteTagDialog = new TagDialog(false, settings->darkMode, this);
        connect(noteTagDialog, &TagDialog::selectTag, this, &SimpleNote::tagNoteSelected);
    }
    noteTagDialog->fillTags(tags);
    noteTagDialog->showAt(noteTagIcon->panelPosition());
}

void SimpleNote::tagEditNoteClicked()
{
    if (!settings->tagsupport)
        return;
    if (!noteTagEditDialog) {
        noteTagEditDialog = new TagEditDialog(false, settings->darkMode, this);
        // The flag carries and-logic, which only the list editor has, so the note editor ignores
        // it.
        connect(noteTagEditDialog, &TagEditDialog::updateTags, this,
                [this](bool) { tagEditNoteSelected(); });
        connect(noteTagEditDialog, &TagEditDialog::deleteTag, this, &SimpleNote::tagEditDeleteTag);
    }
    noteTagEditDialog->fillTags(&tags);
    // A note without tags shows no tag text: the panel opens under the entry.
    noteTagEditDialog->showAt(noteTagText->isVisible()
                                  ? noteTagText->panelPosition()
                                  : tagEntry->mapToGlobal(QPoint(0, tagEntry->height())));
}

void SimpleNote::tagListSelected(const QString &str)
{
    // Picking one tag narrows the filter to that tag alone; with a single name, and versus or
    // makes no difference.
    tags.selectForFilter(str);
    tagChanged({str}, false);
}

void SimpleNote::tagEditListSelected(bool isAnd)
{
    tagChanged(tags.filterNames(), isAnd);
}

void SimpleNote::tagChanged(const QStringList &list, bool isAnd)
{
    // The filter is stored with the tags; a new one rides along with the
    // next save.
    if (core->notesFile()->tagsChanged())
        core->markChanged(NotesFile::Urgency::Lazy);
    collection->filterByTags(list, isAnd);
    tagFilterText->setText(collection->tagFilterLabel());
    // If the current note falls out of the new filter or is hidden from the list, the selection
    // moves to the next visible note, or the editor is released.
    if (!(current && current->inTagFilter && NoteListModel::isVisible(current)))
        selectNextVisibleOrRelease();
}

void SimpleNote::tagNoteSelected(const QString &str)
{
    if (!current)
        return;
    current->setTags(str);
    // Every tag of the note is also added to the tag list by name.
    for (const QString &tag : std::as_const(current->tags))
        tags.addByName(tag);
    showNoteTags();
    noteTags(current, false);
}

void SimpleNote::tagEditNoteSelected()
{
    if (!current)
        return;
    // The note takes the tags ticked in the note editor, which okClicked wrote into each tag's
    // noteTicked just before emitting.
    current->setTags(tags.tagsFromTicks());
    showNoteTags();
    noteTags(current, false);
}

void SimpleNote::tagTyped(const QString &text)
{
    if (!current)
        return;
    // Typed as tag text is stored: "a, b" gives two tags.
    bool added = false;
    for (const QString &typed : Note::parseTagText(text, Note::CurrentDbVersion)) {
        // A known tag keeps its own spelling, whatever case was typed.
        QString name = typed;
        // Example: with a known tag "Work", typing "work" finds no exact match, the loop below
        // matches it ignoring case, and "Work" is the name used.
        if (!tags.find(typed)) {
            for (const QString &known : tags.userTagNames()) {
                if (known.compare(typed, Qt::CaseInsensitive) == 0) {
                    name = known;
                    break;
                }
            }
        }
        // A tag the note already has in any case is skipped, so typing "WORK" on a note tagged
        // "Work" adds nothing.
        if (current->tags.contains(name, Qt::CaseInsensitive))
            continue;
        current->tags << name;
        tags.addByName(name);
        added = true;
    }
    // Nothing new, so the note is neither redrawn nor passed to noteTags.
    if (!added)
        return;
    showNoteTags();
    noteTags(current, false);
}

void SimpleNote::tagEditDeleteTag(const QString &tag)
{
    // The name is removed from every note of the collection that holds it in exactly this
    // spelling, and each such note goes through noteTags; the current note's tag display is
    // refreshed at the end.
    for (Note *note : collection->notes()) {
        if (note->tags.contains(tag)) {
            note->tags.removeAll(tag);
            noteTags(note, false);
        }
    }
    showNoteTags();
}

#pragma once

#include "note.h"

#include <QAbstractItemModel>
#include <QFont>
#include <QVector>

struct Settings;

// The rows of the note list: one row per visible note, in collection order,
// two columns (title, short date). A note is visible unless it is trashed,
// misses the search or fails the tag filter. Hidden notes have no row at all,
// so a search over 100,000 notes rebuilds one vector of ints instead of
// hiding widget items one by one.
//
// The collection owns the notes and tells the model about every change of
// its order; the model never changes the notes itself.
class NoteListModel : public QAbstractItemModel, public NoteRow
{
    Q_OBJECT

public:
    NoteListModel(const QVector<Note *> *notes, const Settings *settings,
                  QObject *parent = nullptr);

    // Fonts of the two columns (the date column is 3 points smaller).
    void setListFont(const QFont &font);

    Note *noteAt(const QModelIndex &index) const;
    Note *noteAtRow(int row) const;
    // The row showing the note, or an invalid index when it is hidden.
    QModelIndex indexOf(const Note *note, int column = 0) const;
    // The row of notes[notesIndex] (it must be visible), or -1.
    int rowOfNotesIndex(int notesIndex) const;
    // The first row showing notes[notesIndex] or a later note.
    int rowAtOrAfter(int notesIndex) const;
    static bool isVisible(const Note *note);

    // Structural changes, reported by the collection.
    void noteInserted(int notesIndex); // notes[notesIndex] was just inserted
    void noteAboutToBeRemoved(int notesIndex); // notes[notesIndex] is about to go...
    void noteRemoved(); // ...and now it is gone
    void noteMoved(int from, int to); // the note now at notes[to] was at `from`
    void visibilityChanged(); // search or filter changed which notes show
    // The same, when the caller already knows the visible notes' indices
    // (ascending), having just visited every note.
    void setVisibleRows(QVector<int> visible);
    void noteVisibilityChanged(int notesIndex); // one note was trashed or restored
    void beginReset(); // the whole list is about to change...
    void endReset(); // ...and has changed
    void noteDateChanged(const Note *note);

    // NoteRow
    void titleChanged(Note *note) override;
    void iconChanged(Note *note) override;

    // QAbstractItemModel
    QModelIndex index(int row, int column,
                      const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

private:
    void rebuildRows();

    const QVector<Note *> *notes;
    const Settings *settings;
    QVector<int> rows; // indices into *notes of the visible notes, ascending
    int pendingRemoval = -1;
    QFont listFont;
    QFont dateFont;
};

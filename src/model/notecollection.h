#pragma once

#include "note.h"
#include "notelistmodel.h"

#include <QItemSelectionModel>
#include <QObject>
#include <QStringList>
#include <QVector>
#include <memory>
#include <vector>

struct Settings;

// The ordered list of every note, trashed ones included, and the rows that
// show them. Order: pinned notes first, then by lower-cased title
// (sorttype 0) or newest modification first (sorttype 1); among equal keys
// the newest arrival goes first. The collection owns its notes.
class NoteCollection : public QObject
{
    Q_OBJECT

public:
    // Below this many notes a search runs on one thread.
    static constexpr int ParallelThreshold = 4000;

    explicit NoteCollection(Settings *settings, QObject *parent = nullptr);
    ~NoteCollection() override;

    const QVector<Note *> &notes() const { return list; }
    int size() const { return list.size(); }
    int nonDeletedCount() const;
    int indexOf(const Note *note) const;

    NoteListModel *model() { return &rows; }
    QItemSelectionModel *selectionModel() { return &selection; }

    // The note of the list's current row, or null.
    Note *currentNote() const;
    void setCurrentNote(Note *note);

    // Text-file settings handed to new notes; the folder is resolved by the window.
    void setTextFolder(const QString &folder) { textFolder = folder; }

    bool goesBefore(const Note *a, const Note *b) const;
    int insertIndex(const Note *note) const;
    void addNote(Note *note, bool select);
    bool reposition(Note *note, bool select);
    void resort();
    // Takes ownership of `notes` (in file order) and replaces the whole
    // collection, placing them exactly as adding them one by one would.
    void replaceAll(std::vector<std::unique_ptr<Note>> notes);
    // Empties the collection and hands its notes over, in collection order,
    // to be put back with replaceAll (changed or not).
    std::vector<std::unique_ptr<Note>> takeAll();
    void clear();

    // Splits the text at spaces and matches every note (AND or OR by the
    // searchmode setting).
    void search(const QString &text);
    const QStringList &searchWords() const { return words; }

    void filterByTags(const QStringList &names, bool andMode);
    const QString &tagFilterLabel() const { return filterLabel; }

    Note *findByTitle(const QString &title, bool caseSensitive) const;

    // A new note at its place, selected unless `select` is false; it
    // carries the tag filter's tags.
    Note *createNote(const QString &text, bool select = true);
    // A note made from a text file of the mirror folder: its modification
    // time is the file's (date-time text); it is not selected, so that a
    // file arriving in the folder never takes the editor from the user.
    Note *createNoteFromFile(const QString &text, const QString &fileTime);
    // A new note handed in from outside the window (quick capture): placed
    // but not selected, and without the tag filter's tags.
    Note *createCapturedNote(const QString &text);
    // Moves the note to the trash. An empty note that never reached the
    // service is destroyed instead; the result says whether that happened.
    // With moveCurrent, a
    // note that was showing hands the current row to the next visible one.
    bool trashNote(Note *note, bool moveCurrent = true);
    // Takes the note out of the collection and destroys it.
    void removeNote(Note *note);

    // Visible notes around a note's place in the order (the note itself may
    // be hidden); null when there is none. No wrapping.
    Note *visibleAfter(const Note *note) const;
    Note *visibleBefore(const Note *note) const;
    Note *firstVisible() const;
    Note *lastVisible() const;

    // The two labels beside the editor, as rich text.
    static QString countsText(const Note *note);
    static QString lastModifiedText(const Note *note);
    // Shows the note's short date again in its row.
    void refreshDate(const Note *note);

signals:
    // The list's current note changed (null when none).
    void currentNoteChanged(Note *current, Note *previous);
    // A note went to the trash: for the service, a deletion once it has a
    // key.
    void noteTrashed(Note *note);
    // A note made by createNote, waiting to be created on the service.
    void noteCreated(Note *note);
    // The note is about to be destroyed: forget every pointer to it.
    void aboutToDeleteNote(Note *note);
    // Every note is about to be replaced (a database was read).
    void aboutToReplaceAll();

private:
    Note *makeNote(const QString &text, const QString &fileTime, bool select);
    void insertAt(int index, Note *note, bool select);
    Note *takeAt(int index);
    int placeAmongOthers(const Note *note, int self) const;
    template<typename Visit> QVector<int> visitAll(Visit visit);
    void sortList(QVector<Note *> &notes) const;

    Settings *settings;
    QVector<Note *> list;
    NoteListModel rows;
    QItemSelectionModel selection;
    QString textFolder;
    QStringList words;
    QString filterLabel;
    bool suppressCurrent = false;
};

Q_DECLARE_METATYPE(Note *)

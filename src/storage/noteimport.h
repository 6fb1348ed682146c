#pragma once

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QString>
#include <QStringList>
#include <functional>

class Note;
class NoteCollection;
class TagList;

// The answer to "Note [...] already exists. Do you want to replace it?",
// kept for the rest of one import run: the "to All" answers stop the
// questions, Cancel ends the run.
enum class ReplaceAnswer { Yes, YesToAll, No, NoToAll, Cancel };

// What the importer needs from its caller. Every member may be left empty.
struct ImportHooks
{
    // The duplicate question; without it duplicates are left alone.
    std::function<ReplaceAnswer(const QString &title)> askReplace;
    // Makes a note of this text in the collection (the window's way of
    // adding a note); without it the collection's createNote.
    std::function<Note *(const QString &text)> createNote;
    // A note's text (and perhaps its tags) was replaced: stamp it, save it,
    // reload the editor if it shows the note. Without it only the
    // modification time is stamped.
    std::function<void(Note *note)> noteReplaced;
    // Called after each of `total` items; returning false stops the run.
    std::function<bool(int done, int total)> progress;
};

struct ImportOutcome
{
    enum Status {
        Done,
        Unreadable, // the file could not be opened or read completely, or was empty
        Cancelled, // Cancel in the duplicate question
        Stopped, // the progress hook said stop
    };
    Status status = Done;
    int created = 0;
    int replaced = 0;
    int kept = 0; // duplicates left as they were
    int items = 0; // records, pieces or files in the input
};

// Brings notes in from text files, Outlook and Toodledo CSV exports and one
// file cut at a separator. One importer is one run: the replace answer and
// the title index live as long as it does. Notes already imported stay when
// a run is cancelled or stopped.
class NoteImporter
{
public:
    NoteImporter(NoteCollection *collection, TagList *tags, ImportHooks hooks = ImportHooks());
    ~NoteImporter();
    NoteImporter(const NoteImporter &) = delete;
    NoteImporter &operator=(const NoteImporter &) = delete;

    // Text files: each becomes "<file name without extension>\n\n<text>",
    // looked up by that name. Files without the extension "txt", or that
    // cannot be read, are skipped.
    ImportOutcome importTextFiles(const QStringList &paths, int encoding);
    // Outlook: the first column ("Note Body") of every record.
    ImportOutcome importOutlookCsv(const QString &path);
    ImportOutcome importOutlookCsvData(const QByteArray &bytes);
    // Toodledo: title (column 1), tags (column 2) and note (column 5).
    ImportOutcome importToodledoCsv(const QString &path);
    ImportOutcome importToodledoCsvData(const QByteArray &bytes);
    // One file cut into notes at every occurrence of `separator`.
    ImportOutcome importSingleFile(const QString &path, const QString &separator);
    ImportOutcome importSingleFileData(const QByteArray &bytes, const QString &separator);

    // Imports one note: trimmed `text`, looked up by `title` (or, when that
    // is empty, by titleFromText). Returns the answer for the next note.
    ReplaceAnswer importNoteText(ReplaceAnswer answer, const QString &text,
                                 const QString &title = QString(),
                                 const QString &tagText = QString());

    // The non-trashed note with exactly this title (case-sensitive), the
    // first in list order when several have it.
    Note *findByTitle(const QString &title);

    // The text up to its first line break; without any, its first 80 characters.
    static QString titleFromText(const QString &text);
    // The whole file by its real (Unicode) path; false when it cannot be
    // opened or read completely.
    static bool readWholeFile(const QString &path, QByteArray *bytes);

    const ImportOutcome &outcome() const { return result; }

private:
    // Asks unless the answer already covers every note; false on Cancel.
    bool decide(ReplaceAnswer *answer, const QString &title);
    Note *create(const QString &text, const QString &tagText);
    void replace(Note *note, const QString &text, const QString &tagText);
    void applyTags(Note *note, const QString &tagText);
    void indexTitle(Note *note);
    void forget(Note *note);
    bool step(int done, int total);
    ImportOutcome finish();
    // Runs `importOne` over `count` items in turn, with the progress steps
    // and the duplicate answer carried from one to the next; Cancel ends it.
    ImportOutcome
    importEach(int count,
               const std::function<ReplaceAnswer(int index, ReplaceAnswer answer)> &importOne);

    NoteCollection *collection;
    TagList *tags;
    ImportHooks hooks;
    ImportOutcome result;
    // Title -> first note with it. Built on first use, kept up to date by
    // the run, so that importing n notes into m costs O(n + m), not O(n * m).
    QHash<QString, Note *> byTitle;
    bool indexed = false;
    QMetaObject::Connection deleteWatch;
};

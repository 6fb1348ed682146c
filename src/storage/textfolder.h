#pragma once

#include "note.h"

#include <QCoreApplication>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <functional>

class NoteCollection;
struct Settings;

// The text-file mirror: every note that is not in the trash is also kept as
// "<folder>/<escaped title>.txt", and the two copies are reconciled in both
// directions. This file holds the rules; the main window owns one
// TextFolder, runs its scan every few seconds and answers its questions.
namespace TextFiles {

// Characters that cannot be part of a file name on some system, and the
// code each is written as. The percent sign itself is left alone, so a
// title that contains one of the codes reads back as the character.
QString escapeTitle(const QString &title);
QString unescapeTitle(const QString &name);

// The title the file of a note titled `title` is named after: the title
// itself for the first note of that name, "title (n)" for the n-th. A title
// too long for a file name keeps as much as fits, cut where a character
// ends, and " (n)" stays whole; a name up to the longest a file system
// takes is used as it is, so a file dropped into the folder reads back.
QString fileTitleFor(const QString &title, int n = 1);

// The file of a note named after `fileTitle` in `folder`.
QString filePath(const QString &folder, const QString &fileTitle);
// The note's own file (its folder and fileTitle).
QString fileName(const Note &note);

// Whether a folder entry is used as it is: empty, a single character, a
// path from the root ("/" or "\"), or one starting with a drive letter.
bool isUsedAsIs(const QString &entry);
// The folder for an entry of the options: as it is (see isUsedAsIs), or
// the canonical path of `base` + "/" + entry; empty when such a relative
// folder does not exist.
QString resolve(const QString &entry, const QString &base);
// The folder a relative entry is taken from: the data folder. (The
// program's own folder is usually not writable once installed.)
QString relativeBase(Settings *settings);
// What to show the user about relative entries.
QString relativeBaseDescription();

// A time in seconds since 1970 as UTC date-time text ("yyyy-MM-dd hh:mm:ss"),
// and back (-1 for an empty or malformed text). Comparing the seconds is
// comparing the texts, without making a string per file.
QString timeText(qint64 secondsSinceEpoch);
qint64 parseTimeText(const QString &text);

struct FileState
{
    bool exists = false;
    qint64 seconds = -1; // last modification
    // Set by a scan once a note has been matched with the file.
    bool claimed = false;
    // A symbolic link (`exists` is true): what it points to, maybe outside
    // the folder, is never read or written.
    bool link = false;
    // Enough to tell two versions of a file apart within one second.
    qint64 modifiedNs = 0;
    qint64 size = -1;
    quint64 inode = 0;

    QString time() const { return exists ? timeText(seconds) : QString(); }
    // One version of the file, told apart from any other within a second.
    QString version() const
    {
        return exists ? QString::number(modifiedNs) + QLatin1Char('/') + QString::number(size) +
                QLatin1Char('/') + QString::number(inode)
                      : QString();
    }
};
FileState fileState(const QString &path);

// The ".txt" files of a folder (any letter case of the extension), by file
// name, with their times. Sub-folders and other files are left out. One
// listing costs one system call per entry, so a scan of many notes never
// asks the disk note by note.
// `expected` (the size of the last listing) saves growing the table.
QHash<QString, FileState> listFolder(const QString &folder, int expected = 0);

enum class SyncResult {
    Unchanged, // file and note agree (or there is nothing to do yet)
    Written, // the note was written to its file
    Read, // the file changed outside and was read into the note
    Trashed, // the file vanished: the note is marked trashed
    Failed, // the file could not be opened or written; nothing changed
    Undecodable, // the file is not text in the note's encoding; nothing changed
    Conflict, // note and file both changed since they last agreed; nothing changed
    Link, // the file is a symbolic link; nothing changed
};

// Reconciles a note with its file. Mode 0: reconcile, a missing file counts
// as deleted outside; mode 1: reconcile, write a missing file; mode 2: write.
// Files are written through a temporary file, so a crash or a full disk
// never leaves half a note behind. `known`, when given, is the file's state
// from a listing made just before. On a conflict `outsideContent` gets the
// content the file would have given the note; both copies stay as they are,
// and it is up to the caller to keep both.
SyncResult syncFile(Note &note, int mode, const FileState *known = nullptr,
                    QString *outsideContent = nullptr);

// The bytes the note's file is written with: the note's encoding, or UTF-8
// when that encoding cannot hold the text (`utf8Instead`), so that reading
// the file back never changes the note.
QByteArray fileBytes(const Note &note, bool *utf8Instead = nullptr);

// Whether the note's file holds something else than the note would write.
bool fileDiffers(const Note &note);

// The text a note's file holds: the whole content with the title setting,
// else the content after the title line and the blank lines after it.
QString fileText(const Note &note);

} // namespace TextFiles

// The mirror of one collection in one folder.
class TextFolder final : public NoteFileMirror
{
    Q_DECLARE_TR_FUNCTIONS(TextFolder)

public:
    // What a scan needs from the window.
    struct Hooks
    {
        // A note's text was read from its changed file (`reread`; false when
        // a note changed otherwise): hand it to the service.
        std::function<void(Note *, bool reread)> modified;
        // Many files vanished at once: true to trash their notes.
        std::function<bool(int count)> confirmDeletions;
        // Move a note to the trash (the window first lets go of it).
        std::function<void(Note *)> trash;
        // A note was made from a new file of the folder.
        std::function<void(Note *)> created;
        // A file could not be taken in (not text in the chosen encoding).
        std::function<void(const QString &path)> undecodable;
        // A note's file was written: the note now holds the file's new time.
        std::function<void(Note *)> written;
        // The note and its file both changed since they last agreed: the
        // note kept its text and its file now holds it; `copy` is a new
        // note with the file's text.
        std::function<void(Note *note, Note *copy)> conflict;
        // A file of the folder is a symbolic link, neither read nor written.
        std::function<void(const QString &path)> symlink;
        // A note holds characters the chosen encoding cannot: its file is
        // kept in UTF-8 instead.
        std::function<void(Note *)> keptInUtf8;
    };

    TextFolder(NoteCollection *collection, Settings *settings, const Hooks &hooks);
    ~TextFolder();

    TextFolder(const TextFolder &) = delete;
    TextFolder &operator=(const TextFolder &) = delete;

    // The folder as resolved from the settings; empty when none.
    const QString &folder() const { return resolved; }
    // Resolves the settings' folder entry again; returns the new folder.
    QString resolveFromSettings();

    // Whether notes are mirrored now: the setting is on and a folder is set.
    bool isActive() const;

    // One reconciliation of every note with the folder. With applySettings
    // the current text-file settings are first given to every note and
    // missing files are written. Returns at once while a scan runs (its
    // question may be open).
    void scan(bool applySettings);
    bool isScanning() const { return scanning; }
    // The part of the last scan spent on files that changed or came new
    // (reading, writing, taking them in), in milliseconds: a one-off cost of
    // those files, not the cost of watching the folder.
    qint64 lastChangedFilesMs() const { return changedFilesNs / 1000000; }

    // The title setting changed: every note takes it and every note not in
    // the trash writes its file again.
    void rewriteAll(bool includeTitle);

    // Gives every note a file title that no other note uses, keeping the
    // file each note last wrote or read where it can tell (by its time).
    void assignFileTitles(const QHash<QString, TextFiles::FileState> &listing);
    // The same, where the folder has not been listed yet.
    void assignFileTitles();

    // A note back from the trash gets its file again (under a free name).
    void restored(Note &note);
    // The service replaced a note's text (or trashed or restored it): its
    // file follows at once. The note's own time may come from another
    // device's clock, so waiting for the scan to compare times could leave
    // the file with the old text.
    void replacedElsewhere(Note &note);

    // NoteFileMirror
    QString titleChanging(Note &note, const QString &newTitle) override;
    void titleChanged(Note &note) override;
    void noteCreated(Note &note) override;
    void noteTrashed(Note &note) override;

private:
    // Gives the note the current text-file settings.
    void takeSettings(Note &note) const;
    void report(Note &note, TextFiles::SyncResult result);
    // syncFile, then the report; on a conflict the file's text becomes a
    // note of its own before the note's text goes to the file. A title read
    // from the file renames the file.
    TextFiles::SyncResult reconcile(Note &note, int mode,
                                    const TextFiles::FileState *known = nullptr);
    void reportLink(const QString &path);
    void takeInNewFiles(QHash<QString, TextFiles::FileState> &listing);
    void followTitle(Note &note);
    bool knownUndecodable(const Note &note, const TextFiles::FileState &state) const;
    static QString freeFileTitle(const QString &folder, const QString &title);

    NoteCollection *collection;
    Settings *settings;
    Hooks hooks;
    QString resolved;
    bool scanning = false;
    // Whether the notes' file titles were worked out since they were read.
    bool titlesAssigned = false;
    int lastListed = 0;
    qint64 changedFilesNs = 0;
    QMetaObject::Connection replaced;
    // Files already reported as undecodable, with their versions, so that
    // the user hears about each version of a file once.
    QHash<QString, QString> reportedUndecodable;
    // Symbolic links already reported.
    QSet<QString> reportedLinks;
};

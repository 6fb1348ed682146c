#pragma once

#include "filestamp.h"
#include "note.h"
#include "tag.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <memory>
#include <vector>

class QIODevice;
class NoteCollection;
struct Settings;

// The note database "vantelnotesdata.xml" in the data folder: every note,
// trashed ones included, and the user's tag list. Free-form texts are stored
// as Base64, so no note can break the XML around it.
inline const QString DatabaseFileName = QStringLiteral("vantelnotesdata.xml");
// Written into every file; notes read after it keep one-part tag texts whole
// instead of splitting them at spaces (see Note::parseTagText).
inline const QString DatabaseVersion = QStringLiteral("010504");

// The text-file settings handed to every note constructed while reading.
struct NoteFileSettings
{
    bool fileMode = false;
    QString folder;
    int encoding = 0;
    bool includeTitle = false;
};

// Everything one file holds.
struct DatabaseContent
{
    std::vector<std::unique_ptr<Note>> notes; // in file order
    TagList tags; // the two pseudo-tags plus the file's tags
    // The file holds a saved tag filter (a <listtag>): the caller re-applies
    // it once the notes are in place.
    bool hasListTags = false;
    QString version; // the last <dbv> text read, empty when none
};

// The stored fields of one note, copied off it: a file can then be written
// from the copy on another thread while the note goes on changing. Copying
// the texts only shares them, so a copy costs a few counters, not the text.
struct NoteRecord
{
    QString create;
    QString modify;
    QString key;
    QString filemodify;
    QString content;
    QStringList tags;
    QStringList systemTags;
    int version = 0;
    bool sync = false;
    bool edit = false;
    bool deleted = false;

    static NoteRecord of(const Note &note);
};

// What one save writes: every note's record in collection order, and the
// user tags.
struct DatabaseSnapshot
{
    struct TagRecord
    {
        QString name;
        bool listSelected = false;
    };
    std::vector<NoteRecord> notes;
    QVector<TagRecord> tags;

    // Copies the user tags (every entry from the first user tag on).
    void takeTags(const TagList &list);
};

enum class DatabaseReadResult {
    Ok,
    Missing, // no such file: the first start
    Unreadable, // cannot be opened, or not well-formed XML anywhere in it
};

// Parses the file into `content` (a fresh object; on failure it is left
// empty). Touches no collection and shows no message.
// `stamp`, when given, receives the file as it was read.
DatabaseReadResult readDatabaseFile(const QString &path, const NoteFileSettings &fs,
                                    DatabaseContent *content, QString *errorText = nullptr,
                                    FileStamp *stamp = nullptr);
// The same from an open device.
DatabaseReadResult parseDatabase(QIODevice *device, const NoteFileSettings &fs,
                                 DatabaseContent *content, QString *errorText = nullptr);

// The file's exact bytes for these notes (in collection order) and tags.
QByteArray databaseText(const QVector<Note *> &notes, const TagList &tags);
// The same bytes from a snapshot of them.
QByteArray databaseText(const DatabaseSnapshot &snapshot);
// Replaces the file atomically; the new file is readable by its owner only.
// `written`, when given, receives the new file's stamp.
bool writeDatabaseFile(const QString &path, const QVector<Note *> &notes, const TagList &tags,
                       QString *errorText = nullptr, FileStamp *written = nullptr);
bool writeDatabaseFile(const QString &path, const DatabaseSnapshot &snapshot,
                       QString *errorText = nullptr, FileStamp *written = nullptr);

// Renames a file that could not be read to "<path>.unreadable-yyyyMMdd-hhmmss"
// (local time of `now`; "-2", "-3", ... appended while that name is taken), so
// that saving the then-empty collection cannot destroy it. Returns the new
// path, or an empty string when the rename failed.
QString moveAsideUnreadable(const QString &path, const QDateTime &now);

struct DatabaseLoad
{
    bool ok = false;
    // Unreadable with an empty movedAsidePath: the file is still in place and
    // must not be saved over.
    DatabaseReadResult result = DatabaseReadResult::Missing;
    bool hasListTags = false; // re-apply the saved tag filter
    QString movedAsidePath; // set when an unreadable file was moved aside
    QString errorText;
    // The file as read; absent when there was none or it was moved aside.
    FileStamp stamp;
};

// Reads the file at `file` into `content` (left empty unless the whole file
// was read). With `protectUnreadable`, an existing file that cannot be read
// is moved aside. The caller tells the user.
DatabaseLoad loadDatabaseFile(const QString &file, const NoteFileSettings &fs,
                              DatabaseContent *content, bool protectUnreadable);
// Reads the database (an empty `path` means the one in the data folder) and,
// only when the whole file was read, replaces `collection` and `tags` with
// its contents; otherwise both stay exactly as they were. A missing file is
// not ok and nothing is moved. With `protectUnreadable`, an existing file
// that cannot be read is moved aside. The caller tells the user.
DatabaseLoad readDatabase(const QString &path, Settings *settings, const NoteFileSettings &fs,
                          NoteCollection *collection, TagList *tags, bool protectUnreadable);
// With `disk`, a file on disk that is not the one last read or written there
// (another window saved meanwhile) is first kept aside as
// "<file>.conflict-<date>-<time>" (disk->keptAside says where; a save that
// cannot keep it fails), and `disk` then remembers the new file.
bool writeDatabase(const QString &path, Settings *settings, const NoteCollection &collection,
                   const TagList &tags, QString *errorText = nullptr, DiskVersion *disk = nullptr);
// The same from a snapshot to the file at `file`, checked against `disk`.
// Touches nothing but the files, so it may run on any thread.
bool writeDatabase(const QString &file, const DatabaseSnapshot &snapshot, QString *errorText,
                   DiskVersion *disk);

#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Copies of the note database kept in "backups" inside the data folder,
// without the user doing anything: one a day (the database as it was before
// the first save of that day), and one before every restore replaces the
// notes. Only the newest copies of each kind are kept.
namespace Backups {

inline const QString FolderName = QStringLiteral("backups");
inline constexpr int KeepDaily = 14;
inline constexpr int KeepBeforeRestore = 14;

QString folder(const QString &dataDir);
// "vantelnotesdata-YYYYMMDD.xml"
QString dailyFileName(const QDate &day);
// "vantelnotesdata-before-restore-YYYYMMDD-hhmmss.xml" (local time)
QString beforeRestoreFileName(const QDateTime &now);
// The name pattern of every automatic copy, for a file dialog's filter.
inline const QString FilePattern = QStringLiteral("vantelnotesdata-*.xml");

// Creates the folder (owner-only) when it is missing.
bool ensureFolder(const QString &dataDir, QString *errorText = nullptr);

enum class DailyResult {
    Made,
    AlreadyMade, // today's copy exists
    NothingToCopy, // no database yet
    Failed,
};

// Makes today's copy of the database file `databasePath` unless it exists,
// then removes all but the newest KeepDaily daily copies. Call it before a
// save replaces the file. The copy shares the old file's data on disk where
// the file system allows (the database is always replaced by a rename, never
// rewritten in place), so it costs nothing even for a very large file.
DailyResult makeDaily(const QString &dataDir, const QString &databasePath, const QDate &today,
                      QString *errorText = nullptr);

// Removes all but the newest `keep` daily copies; returns how many went.
int pruneDaily(const QString &dataDir, int keep = KeepDaily);
// The same for the copies made before a restore.
int pruneBeforeRestore(const QString &dataDir, int keep = KeepBeforeRestore);

// Every automatic copy, newest first (daily and before-restore mixed, by
// file modification time).
QStringList list(const QString &dataDir);

// Copies a file through a temporary file and a rename; the copy is
// readable by its owner only.
bool copyFile(const QString &from, const QString &to, QString *errorText = nullptr);

} // namespace Backups

/*
 * Names the automatic copies, makes the daily copy and trims old copies of each kind. makeDaily
 * returns early when there is no database or today's copy exists, then creates the folder, tries a
 * hard link and falls back to copyFile, which streams through AtomicFile; pruning runs only after
 * a new copy. prune ranks copies by name, while list ranks them by modification time.
 */
#include "backups.h"

#include "atomicfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace Backups {

namespace {

// Removes the oldest files whose names match, keeping `keep`. The names
// hold the date in sortable form, so name order is age order.
int prune(const QString &dataDir, const QRegularExpression &pattern, int keep)
{
    QDir dir(folder(dataDir));
    if (!dir.exists())
        return 0;
    QStringList names;
    const QStringList all = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    // The patterns match only the exact generated names, so other files in the folder are never
    // removed, and before-restore names fail the daily pattern, which wants eight digits right
    // after the first hyphen.
    for (const QString &name : all) {
        if (pattern.match(name).hasMatch())
            names << name;
    }
    // Descending, newest first: with 16 daily copies and keep 14, indices 14 and 15, the two
    // oldest days, are removed; a negative keep removes them all.
    std::sort(names.begin(), names.end(), std::greater<QString>());
    int removed = 0;
    for (int i = qMax(keep, 0); i < names.size(); ++i) {
        if (dir.remove(names.at(i)))
            ++removed;
    }
    return removed;
}

bool linkFile(const QString &from, const QString &to)
{
#ifdef Q_OS_UNIX
    // A link to a symbolic link would follow whatever it points to, so such
    // a database is copied instead.
    if (QFileInfo(from).isSymLink())
        return false;
    // Fails when the target already exists or lies on another file system; the caller then copies
    // instead.
    if (::link(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) != 0)
        return false;
    // The database is owner-only already; make sure of it for the copy.
    QFile::setPermissions(to, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
#else
    // No hard links here, so makeDaily always takes the copying path.
    Q_UNUSED(from)
    Q_UNUSED(to)
    return false;
#endif
}

} // namespace

QString folder(const QString &dataDir)
{
    return dataDir + QLatin1Char('/') + FolderName;
}

QString dailyFileName(const QDate &day)
{
    return QStringLiteral("vantelnotesdata-%1.xml").arg(day.toString(QStringLiteral("yyyyMMdd")));
}

QString beforeRestoreFileName(const QDateTime &now)
{
    // Converted to local time first, so a UTC value still names the file by the wall clock.
    return QStringLiteral("vantelnotesdata-before-restore-%1.xml")
        .arg(now.toLocalTime().toString(QStringLiteral("yyyyMMdd-hhmmss")));
}

bool ensureFolder(const QString &dataDir, QString *errorText)
{
    const QString path = folder(dataDir);
    if (QFileInfo(path).isDir())
        return true;
    // mkdir makes one level only, so this fails when dataDir itself is missing.
    if (!QDir(dataDir).mkdir(FolderName)) {
        if (errorText)
            *errorText =
                QStringLiteral("Cannot create the folder %1").arg(QDir::toNativeSeparators(path));
        return false;
    }
    // Owner execute is needed to enter the folder and list its files.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return true;
}

bool copyFile(const QString &from, const QString &to, QString *errorText)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        if (errorText)
            *errorText = source.errorString();
        return false;
    }
    // Any early return below leaves the target uncommitted, so AtomicFile's destructor drops the
    // temporary file and an existing target stays as it was.
    AtomicFile target(to);
    if (!target.open()) {
        if (errorText)
            *errorText = target.errorString();
        return false;
    }
    // In pieces: a database of 100,000 notes is well over 100 MB.
    while (!source.atEnd()) {
        // 4 << 20 is 4 MiB per read; an empty source never enters the loop and commits as an empty
        // file.
        const QByteArray piece = source.read(4 << 20);
        if (piece.isEmpty() && source.error() != QFileDevice::NoError) {
            if (errorText)
                *errorText = source.errorString();
            return false;
        }
        if (!target.write(piece)) {
            if (errorText)
                *errorText = target.errorString();
            return false;
        }
    }
    if (!target.commit()) {
        if (errorText)
            *errorText = target.errorString();
        return false;
    }
    return true;
}

DailyResult makeDaily(const QString &dataDir, const QString &databasePath, const QDate &today,
                      QString *errorText)
{
    if (!QFileInfo(databasePath).isFile())
        return DailyResult::NothingToCopy;
    const QString target = folder(dataDir) + QLatin1Char('/') + dailyFileName(today);
    // Checked before the folder is made, so later saves on the same day return here without
    // touching the disk.
    if (QFileInfo::exists(target))
        return DailyResult::AlreadyMade;
    if (!ensureFolder(dataDir, errorText))
        return DailyResult::Failed;
    // A failed link sets no error text; errorText carries only the copy's reason.
    if (!linkFile(databasePath, target) && !copyFile(databasePath, target, errorText))
        return DailyResult::Failed;
    pruneDaily(dataDir);
    return DailyResult::Made;
}

int pruneDaily(const QString &dataDir, int keep)
{
    static const QRegularExpression pattern(QStringLiteral("^vantelnotesdata-\\d{8}\\.xml$"));
    return prune(dataDir, pattern, keep);
}

int pruneBeforeRestore(const QString &dataDir, int keep)
{
    static const QRegularExpression pattern(
        QStringLiteral("^vantelnotesdata-before-restore-\\d{8}-\\d{6}\\.xml$"));
    return prune(dataDir, pattern, keep);
}

QStringList list(const QString &dataDir)
{
    QDir dir(folder(dataDir));
    QStringList out;
    const QFileInfoList files = dir.entryInfoList({FilePattern}, QDir::Files, QDir::Time);
    for (const QFileInfo &info : files)
        out << info.absoluteFilePath();
    return out;
}

} // namespace Backups

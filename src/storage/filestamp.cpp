/*
 * Takes a FileStamp of a path or of an open descriptor. On Unix both go through stat or fstat and
 * share one conversion; elsewhere only the path form reads the file, through QFileInfo.
 */
#include "filestamp.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif

namespace {

#ifdef Q_OS_UNIX
FileStamp fromStat(const struct stat &info)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.size = qint64(info.st_size);
    // Seconds and nanoseconds are joined: tv_sec 2 and tv_nsec 5 give 2000000005.
    stamp.modifiedNs = qint64(info.st_mtim.tv_sec) * 1000000000 + qint64(info.st_mtim.tv_nsec);
    stamp.inode = quint64(info.st_ino);
    stamp.device = quint64(info.st_dev);
    return stamp;
}
#endif

} // namespace

FileStamp fileStamp(const QString &path)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return FileStamp();
    return fromStat(info);
#else
    const QFileInfo info(path);
    FileStamp stamp;
    if (!info.exists())
        return stamp;
    stamp.exists = true;
    stamp.size = info.size();
    // Only millisecond precision here, and inode and device stay 0, so stamps differ by existence,
    // size and time alone.
    stamp.modifiedNs = info.lastModified().toMSecsSinceEpoch() * 1000000;
    return stamp;
#endif
}

FileStamp fileStamp(int descriptor)
{
#ifdef Q_OS_UNIX
    struct stat info;
    if (descriptor < 0 || ::fstat(descriptor, &info) != 0)
        return FileStamp();
    return fromStat(info);
#else
    Q_UNUSED(descriptor);
    return FileStamp();
#endif
}

#include "atomicfile.h"

#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

// The rename that put the new file in place is an entry of its folder; only
// once the folder is on disk too does a power cut keep the new file rather
// than the old one. File systems that cannot sync a folder keep it anyway.
void syncFolderOf(const QString &path)
{
#ifdef Q_OS_UNIX
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
#else
    Q_UNUSED(path)
#endif
}

} // namespace

AtomicFile::AtomicFile(const QString &path)
    : file(path)
{ }

AtomicFile::~AtomicFile()
{
    if (file.isOpen())
        file.cancelWriting();
}

bool AtomicFile::fail()
{
    if (error.isEmpty())
        error = file.errorString();
    failed = true;
    file.cancelWriting();
    return false;
}

bool AtomicFile::open()
{
    // Unbuffered, so a short write (disk full, size limit) shows up at once:
    // a buffered QFileDevice reports a flush that wrote only part as success.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return fail();
    // Set on the temporary file, so the rename carries the permissions along
    // and no other user can ever read the new contents.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return fail();
    return true;
}

bool AtomicFile::write(const QByteArray &bytes)
{
    if (failed)
        return false;
    // A full disk or a file-size limit first shows as a short write with no
    // error set; only the next write fails with the reason ("No space left
    // on device", "File too large"), so keep writing until one of them does.
    qint64 done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0) {
            error = file.error() != QFileDevice::NoError
                ? file.errorString()
                : QStringLiteral("Could not write the whole file");
            return fail();
        }
        done += written;
    }
    return true;
}

bool AtomicFile::commit()
{
    if (failed)
        return false;
    // The new file's data are flushed to the disk before the rename.
    if (!file.commit()) {
        error = file.errorString();
        failed = true;
        return false;
    }
    syncFolderOf(file.fileName());
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *errorText)
{
    AtomicFile file(path);
    const bool ok = file.open() && file.write(data) && file.commit();
    if (!ok && errorText)
        *errorText = file.errorString();
    return ok;
}

#include "atomicfile.h"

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
    if (file.write(bytes) != bytes.size()) {
        error = QStringLiteral("Could not write the whole file (is the disk full?): %1")
                    .arg(file.errorString());
        return fail();
    }
    return true;
}

bool AtomicFile::commit()
{
    if (failed)
        return false;
    if (!file.commit()) {
        error = file.errorString();
        failed = true;
        return false;
    }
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

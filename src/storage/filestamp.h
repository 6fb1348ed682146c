#pragma once

#include <QString>
#include <QtGlobal>

// What a file on disk looked like at one moment: enough to tell whether
// anything replaced or rewrote it since. Every save renames a new file into
// place, so even a rewrite with the same size in the same second shows as
// another file.
struct FileStamp
{
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedNs = 0; // nanoseconds since the epoch, where the system keeps them
    quint64 inode = 0;
    quint64 device = 0;

    bool operator==(const FileStamp &other) const
    {
        return exists == other.exists && size == other.size && modifiedNs == other.modifiedNs &&
            inode == other.inode && device == other.device;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

// The file at this path now; `exists` false when there is none.
FileStamp fileStamp(const QString &path);
// The file open on this descriptor (what was read, or what was just written).
FileStamp fileStamp(int descriptor);

// The notes file as this program last read or wrote it. A save that finds
// another file on disk (a second window on the same folder saved meanwhile)
// keeps that one aside before writing, and says where.
struct DiskVersion
{
    FileStamp known;
    bool valid = false; // `known` holds what we saw; until then nothing is checked
    QString keptAside; // set by the last save that found and kept another version

    void remember(const FileStamp &stamp)
    {
        known = stamp;
        valid = true;
    }
};

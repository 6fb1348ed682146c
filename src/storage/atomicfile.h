#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

// Replaces a file so that a crash or a full disk never leaves a half-written
// file: the bytes go to a temporary file in the same folder, are flushed, and
// only then renamed over the old file. The new file is readable and writable
// by its owner only, because our files hold account passwords and private
// notes. Large files can be written piece by piece, so they never have to be
// held in memory whole.
class AtomicFile
{
public:
    explicit AtomicFile(const QString &path);
    ~AtomicFile(); // without commit(), the old file stays as it was

    bool open();
    bool write(const QByteArray &bytes);
    bool commit();
    QString errorString() const { return error; }
    // The descriptor of the new file while it is open, to look at what was
    // written before it takes the old file's place.
    int handle() const { return file.handle(); }

private:
    bool fail();

    QSaveFile file;
    QString error;
    bool failed = false;
};

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *errorText = nullptr);

#pragma once

#include <QByteArray>
#include <QString>

// Replaces `path` with `data` so that a crash or a full disk never leaves a
// half-written file: the bytes go to a temporary file in the same folder,
// are flushed, and only then renamed over the old file. The new file is
// readable and writable by its owner only, because our files hold account
// passwords and private notes.
bool writeFileAtomically(const QString &path, const QByteArray &data,
                         QString *errorText = nullptr);

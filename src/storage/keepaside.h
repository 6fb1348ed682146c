#pragma once

#include <QDateTime>
#include <QString>

// Renames a file out of the way to "<path>.<why>-yyyyMMdd-hhmmss" (local time
// of `now`; "-2", "-3", ... appended while that name is taken), so that the
// next save cannot destroy it: a file we could not read, or another
// program's version of a file we are about to replace. Never replaces an
// existing file. Returns the new path, or an empty string when the rename
// failed.
QString keepAside(const QString &path, const QString &why, const QDateTime &now);

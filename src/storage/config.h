#pragma once

#include <QByteArray>
#include <QString>

struct Settings;

// The configuration file "vantelnotesconfig.xml" in the data folder.
inline const QString ConfigFileName = QStringLiteral("vantelnotesconfig.xml");

// Reads the configuration into `settings`. On a missing or broken file the
// defaults stay, configLoaded stays false and the result is false. A file
// that is there but cannot be read is moved aside to
// "vantelnotesconfig.xml.unreadable-<date>-<time>"; configUnreadable,
// configMovedAside and configError tell the caller, who tells the user.
bool readConfig(Settings *settings);
// Writes every stored setting, replacing the old file atomically. Refuses
// (false) while an unreadable file could not be moved out of the way.
bool writeConfig(Settings *settings);

// The file's bytes for `settings` (what writeConfig stores).
QByteArray configText(const Settings &settings);
// Reads file bytes into `settings`; false, with the reason, when they are not
// well-formed XML, and then `settings` is left as it was.
bool parseConfig(const QByteArray &bytes, Settings *settings, QString *error = nullptr);

// The seven-bit mask that older versions of the file combined every byte of
// a scrambled value with.
inline constexpr unsigned LegacyScrambleMask = 0x1F;

// Reads a value in the scrambled form of older files (keys "ud1" to "ud6").
// `plausible` tells whether the result can be trusted: the length byte
// matches the text, and every character of it is printable.
QString legacyUnscramble(const QString &text, bool *plausible = nullptr);

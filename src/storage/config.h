#pragma once

#include <QByteArray>
#include <QString>

struct Settings;

// The configuration file "vantelnotesconfig.xml" in the data folder.
inline const QString ConfigFileName = QStringLiteral("vantelnotesconfig.xml");

// Reads the configuration into `settings`. On a missing or broken file the
// defaults stay, configLoaded stays false and the result is false.
bool readConfig(Settings *settings);
// Writes every stored setting, replacing the old file atomically.
bool writeConfig(Settings *settings);

// The file's bytes for `settings` (what writeConfig stores).
QByteArray configText(const Settings &settings);
// Reads file bytes into `settings`; false when they are not well-formed XML.
bool parseConfig(const QByteArray &bytes, Settings *settings);

// The seven-bit mask that older versions of the file combined every byte of
// a scrambled value with.
inline constexpr unsigned LegacyScrambleMask = 0x1F;

// Reads a value in the scrambled form of older files (keys "ud1" to "ud6").
QString legacyUnscramble(const QString &text);

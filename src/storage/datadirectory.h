#pragma once

#include <QString>

struct Settings;

// The folder that holds the database and the configuration: ".VantelNotes"
// beside the program when such a folder exists (a portable install),
// otherwise in the user's home folder. Computed once and cached in
// settings->dataDir; also fills programDir and parentName.
QString dataDirectory(Settings *settings);

namespace DataDirectory {

inline const QString FolderName = QStringLiteral(".VantelNotes");

// How a program folder without a ".VantelNotes" beside it is treated.
enum class Rule {
    // Only programs installed under "Program Files" keep their data in the
    // home folder; anywhere else the data lives beside the program.
    Windows,
    // The data lives in the home folder unless the install is portable, so
    // builds and system installs never write into their own tree.
    Home,
};

Rule platformRule();

// The folder in which ".VantelNotes" lives, for the given program folder.
QString baseFolder(const QString &programDir, const QString &homeDir, Rule rule);

// The enclosing folder's name shown in the window title: the base folder's
// name, skipping folders named "VantelNotes" on the way up.
QString parentName(const QString &baseFolder);

// Why the data folder cannot take our files, in the system's words ("No
// such file or directory", "Permission denied", ...), or an empty text when
// it can. A missing folder is created (owner-only) on the way.
QString problem(const QString &dataDir);

// Resolves and creates the data folder (owner-only when it is created) and
// fills the settings' programDir, dataDir and parentName.
QString resolve(Settings *settings, const QString &programDir, const QString &homeDir, Rule rule);

} // namespace DataDirectory

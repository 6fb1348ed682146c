#pragma once

class QApplication;

namespace Theme {

// Whether the command line asks for the dark theme: an argument that reads
// "BLACK" in any letter case (not one of the search words).
bool darkRequested(int argc, char **argv);

// Prepares the platform for the dark theme; runs before the application
// object exists, because some platform plug-ins read their options then.
void prepareDarkPlatform();

// Applies the dark style to the running application (Fusion with a dark
// palette where the platform has no dark mode of its own).
void applyDark(QApplication &app);

} // namespace Theme

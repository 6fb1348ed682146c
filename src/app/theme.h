#pragma once

class QApplication;

namespace Theme {

// Whether the command line asks for the dark theme: an argument that reads
// "BLACK" in any letter case (not one of the search words).
bool darkRequested(int argc, char **argv);

// Whether the desktop asks programs for a dark look, as far as Qt reports
// it; false when it does not say. Asked before applyDark().
bool desktopIsDark();

// Whether this run is dark: the theme word on the command line wins, then
// the theme setting (Settings::Theme), which may follow the desktop.
bool darkWanted(bool commandLineDark, int themeSetting, bool desktopDark);

// Prepares the platform for the dark theme; runs before the application
// object exists, because some platform plug-ins read their options then.
void prepareDarkPlatform();

// Applies the dark style to the running application (Fusion with a dark
// palette where the platform has no dark mode of its own).
void applyDark(QApplication &app);

} // namespace Theme

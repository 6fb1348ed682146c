#pragma once

#include <QString>

class Harness;
struct Settings;

// The settings of a benchmark window: its own data folder, already
// configured (no first-start question), at a fixed size.
Settings windowSettings(const QString &dataDir);
// No question of a benchmark window waits for a click: questions are
// answered No, warnings go to standard error.
void useQuietPrompts();

// The whole main window on a collection: start-up, a search keystroke,
// moving to the next note and typing into a note, each timed until the
// window has caught up. The window reads `databaseFile` from a data folder
// of its own inside `workFolder`; `word` is the word typed into the search.
void runWindowMeasures(Harness &harness, const QString &databaseFile, const QString &word,
                       const QString &workFolder);

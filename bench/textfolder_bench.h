#pragma once

#include <QString>

class Harness;

// The text-file mirror: one scan of a folder that mirrors the synthetic
// collection and in which nothing changed (what the 3-second timer costs
// while the user works), after one scan that writes every file.
void runTextFolderMeasures(Harness &harness, int noteCount, const QString &workFolder);

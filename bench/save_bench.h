#pragma once

#include <QString>

class Harness;

// Keeping the notes on disk: how long a settled edit takes to be durable,
// the longest pause a background save causes in the event loop, and how
// long quitting takes when nothing changed. The notebook (and, for quitting,
// the window) reads `databaseFile` from a data folder of its own inside
// `workFolder`.
void runSaveMeasures(Harness &harness, const QString &databaseFile, const QString &workFolder);

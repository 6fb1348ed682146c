#pragma once

#include <QString>

class Harness;

// Importing an Outlook CSV export of 10,000 notes through the main window,
// as the user does it (file dialog answered, progress shown), into an empty
// collection; and the same file again, every note a duplicate answered
// "No to All". `workFolder` is an empty folder for the files.
void runImportMeasures(Harness &harness, const QString &workFolder);

#pragma once

#include <QString>

class Harness;

// Where the collection measures get their notes from.
struct CollectionSource
{
    // A database file to read; empty means a synthetic collection.
    QString databasePath;
    // Size of the synthetic collection.
    int noteCount = 0;
    // Search words and the filter tag; empty ones take the synthetic
    // collection's choices (or, for a database file, a guess).
    QString word1;
    QString words3;
    QString rareWord;
    QString filterTag;
};

// Loading, saving, searching, filtering and reordering the note list, each
// timed until a shown list view has caught up. `workFolder` is an empty
// folder for the files written on the way. Returns false when the notes
// could not be loaded.
// `usedFile` and `usedWord` receive the database file that was measured and
// the one-word search, for the measures of the whole window.
bool runCollectionMeasures(Harness &harness, const CollectionSource &source,
                           const QString &workFolder, QString *usedFile = nullptr,
                           QString *usedWord = nullptr);

// Generates the synthetic collection of this size and writes it as a
// database file. The measures run this in a child process, so that the
// generator's memory never counts in their peak.
bool writeSyntheticDatabase(const QString &path, int noteCount);

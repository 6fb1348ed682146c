#pragma once

#include "note.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

// The seed of every synthetic collection: fixed, so each run measures the
// same notes.
inline constexpr quint32 SyntheticSeed = 20240611u;

// What the measures search for and filter by in a synthetic collection; the
// generator places these words and the tag at known frequencies.
struct SyntheticChoices
{
    // A moderately common word (in about 13% of the notes): a one-word
    // search that keeps a fair share of rows.
    QString word1;
    // One common word (about 30%) and two moderate ones (about 6% and 3.5%):
    // AND keeps a few rows, OR keeps many.
    QString words3;
    // A rare word (about 0.4%): a search that hides almost every row.
    QString rareWord;
    // A tag that about 2% of the notes carry; its name has a space.
    QString filterTag;
};

SyntheticChoices syntheticChoices();

// A made-up but realistic note collection, the same on every run for a given
// size and seed, so that timings from different builds can be compared.
struct SyntheticCollection
{
    std::vector<std::unique_ptr<Note>> notes;
    // Every tag the notes use, for the tag list.
    QStringList tagNames;
    // The search words and filter tag, as syntheticChoices() gives them.
    QString word1;
    QString words3;
    QString rareWord;
    QString filterTag;
};

SyntheticCollection makeSynthetic(int noteCount, quint32 seed);

// Shape of a collection, for checking the generator by eye.
struct CollectionStats
{
    int notes = 0;
    double averageLength = 0.0;
    int minLength = 0;
    int maxLength = 0;
    double averageWords = 0.0;
    double taggedPercent = 0.0;
    double pinnedPercent = 0.0;
    double trashedPercent = 0.0;
    double nonAsciiPercent = 0.0;
    double urlPercent = 0.0;
    double emailPercent = 0.0;
};

CollectionStats collectionStats(const std::vector<std::unique_ptr<Note>> &notes);

// Percentage of notes whose text holds `word`, ignoring case.
double percentContaining(const std::vector<std::unique_ptr<Note>> &notes, const QString &word);

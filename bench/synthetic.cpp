/*
 * Builds a repeatable synthetic note collection from one seed, and measures the shape of a
 * finished one. makeSynthetic seeds a single Random and builds a ranked vocabulary from it. It
 * hands both to a TextMaker, whose Zipf picker draws words by rank. The same Random then decides
 * each note's key, dates, version, text, tags, pin and trash flag, so all draws happen in a fixed
 * order, and adding, removing or reordering any call shifts every later value. collectionStats and
 * percentContaining only read the notes they are given.
 */
#include "synthetic.h"

#include "notekey.h"

#include <QDateTime>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Only the raw engine output is used: std::mt19937's sequence is fixed by the
// C++ standard, whereas the standard distributions may differ between
// library versions and would change the collection.
class Random
{
public:
    explicit Random(quint32 seed)
        : engine(seed)
    { }

    // Each helper below takes exactly one value from the engine. below() maps that value by
    // multiply-and-shift instead of modulo: with n = 10, a draw of 2^31 gives (2^31 * 10) >> 32 =
    // 5.
    quint32 next() { return quint32(engine()); }
    // Uniform in [0, n).
    int below(int n) { return int((quint64(next()) * quint64(n)) >> 32); }
    // Uniform in [low, high].
    int between(int low, int high) { return low + below(high - low + 1); }
    // Uniform in [0, 1).
    double unit() { return double(next()) / 4294967296.0; }
    // unit() is always below 1, so a probability of 0 is never true and a probability of 1 is
    // always true.
    bool chance(double probability) { return unit() < probability; }

private:
    // The engine's state is the only state Random has, so two Randoms with the same seed give the
    // same sequence.
    std::mt19937 engine;
};

// Picks ranks 0..n-1 with probability proportional to 1 / (rank + 1)^exponent,
// so a few entries are very common and most are rare, as in real text.
class Zipf
{
public:
    // Cumulative weights, normalised to end at 1. For n = 3 and exponent 1, the weights 1, 1/2 and
    // 1/3 sum to 11/6, giving 6/11, 9/11 and 1.
    Zipf(int n, double exponent)
    {
        cumulative.reserve(size_t(n));
        double sum = 0.0;
        for (int rank = 1; rank <= n; ++rank) {
            sum += 1.0 / std::pow(double(rank), exponent);
            cumulative.push_back(sum);
        }
        // Dividing the total by itself gives exactly 1, so the last entry is 1 and every draw in
        // [0, 1) falls below it.
        for (double &value : cumulative)
            value /= sum;
    }

    // Uses one draw and returns the first rank whose cumulative weight exceeds it. With the table
    // 6/11, 9/11, 1, a draw of 0.7 gives rank 1.
    int pick(Random &random) const
    {
        const double u = random.unit();
        const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), u);
        // The clamp keeps the result a valid index even if the draw is not below any entry.
        return std::min(int(it - cumulative.begin()), int(cumulative.size()) - 1);
    }

private:
    // Ascending, with one entry per rank.
    std::vector<double> cumulative;
};

// Function words, fixed words and made-up words together fill ranks 0 to 4999.
constexpr int VocabularySize = 5000;
// Common English words lead the ranking so that sentences read like text.
constexpr int FunctionWordCount = 50;

// These take ranks 0 to 49, which carry the largest Zipf weights.
const char *const FunctionWords[FunctionWordCount] = {
    "the", "and",  "to",   "of",   "a",     "in",   "is",    "it",   "that", "for",
    "on",  "with", "as",   "was",  "we",    "be",   "at",    "this", "have", "from",
    "or",  "by",   "not",  "but",  "are",   "they", "you",   "all",  "will", "an",
    "can", "our",  "if",   "so",   "about", "when", "there", "what", "more", "one",
    "up",  "out",  "some", "then", "do",    "has",  "new",   "them", "into", "next"};

// Real words at fixed ranks, so that searches for them find a known share
// of the notes; the accented and Cyrillic ones exercise case and accent
// folding in the search.
struct FixedWord
{
    // Index in the finished vocabulary, where makeVocabulary inserts the word.
    int rank;
    const char *word;
};

// Ranks must stay ascending and below VocabularySize. makeVocabulary inserts the words in this
// order, so each later insert lands past the earlier ones and leaves them at their listed ranks.
const FixedWord FixedWords[] = {
    {60, "meeting"},   {150, "project"}, {250, "café"},      {320, "budget"},
    {400, "über"},     {600, "garden"},  {700, "привет"},    {800, "straße"},
    {1200, "invoice"}, {1500, "naïve"},  {1800, "документ"}, {2000, "résumé"},
    {2500, "Zürich"},  {3000, "façade"}, {3500, "jalapeño"}, {4950, "harpsichord"},
};

// Every entry is drawn with equal chance, so repeated entries, such as the empty strings, are the
// more likely choices.
const char *const Onsets[] = {"",   "",   "b",  "c",  "d",  "f",  "g",  "h",  "k",  "l",
                              "m",  "n",  "p",  "r",  "s",  "t",  "v",  "w",  "br", "cr",
                              "dr", "fl", "gr", "pl", "st", "tr", "sh", "ch", "th", "sp"};
const char *const Vowels[] = {"a", "e", "i", "o", "u", "a", "e", "o", "ai", "ea", "ou", "io"};
const char *const Codas[] = {"", "", "", "n", "r", "s", "t", "l", "m", "nd", "st", "ck", "ng"};

// The element count of a built-in array, known at compile time and returned as an int for the
// Random helpers.
template<typename T, size_t N> constexpr int countOf(const T (&)[N])
{
    return int(N);
}

// Function words come first, then made-up words ordered by a noisy length key, then the fixed
// words inserted at their ranks. Rejected attempts still use draws, so the number of retries
// shifts everything drawn afterwards.
QStringList makeVocabulary(Random &random)
{
    QSet<QString> taken;
    for (const char *word : FunctionWords)
        taken.insert(QString::fromUtf8(word));
    for (const FixedWord &fixed : FixedWords)
        taken.insert(QString::fromUtf8(fixed.word));

    // Made-up words of one to four syllables. Shorter words are more common
    // in real text, so they get the better ranks (with some jitter).
    struct Candidate
    {
        double key;
        QString word;
    };
    std::vector<Candidate> made;
    // 5000 − 50 − 16 = 4934 made-up words. With the 50 function words and 16 fixed words the list
    // ends at exactly VocabularySize.
    const int wanted = VocabularySize - FunctionWordCount - countOf(FixedWords);
    while (int(made.size()) < wanted) {
        const int syllables = 1 + random.below(4);
        QString word;
        for (int s = 0; s < syllables; ++s) {
            word += QLatin1String(Onsets[random.below(countOf(Onsets))]);
            word += QLatin1String(Vowels[random.below(countOf(Vowels))]);
            if (s == syllables - 1 || random.chance(0.3))
                word += QLatin1String(Codas[random.below(countOf(Codas))]);
        }
        // Rejects one-letter words and any word already in taken, whether real or made earlier.
        // The loop then retries with fresh draws until enough unique words exist.
        if (word.length() < 2 || taken.contains(word))
            continue;
        taken.insert(word);
        // The key is the length plus up to 4 of jitter. A 3-letter word gets a key in [3, 7), so
        // it can rank after a 5-letter word whose key is 5.2.
        made.push_back({double(word.length()) + random.unit() * 4.0, word});
    }
    // A stable sort keeps words with equal keys in the order they were made, so the ranking
    // depends only on the draws.
    std::stable_sort(made.begin(), made.end(),
                     [](const Candidate &a, const Candidate &b) { return a.key < b.key; });

    QStringList vocabulary;
    vocabulary.reserve(VocabularySize);
    for (const char *word : FunctionWords)
        vocabulary.append(QString::fromUtf8(word));
    for (const Candidate &candidate : made)
        vocabulary.append(candidate.word);
    for (const FixedWord &fixed : FixedWords)
        vocabulary.insert(fixed.rank, QString::fromUtf8(fixed.word));
    return vocabulary;
}

// Fifty tags as people name them, a few with a space in the name.
const char *const TagNames[] = {"work",         "personal",      "ideas",     "to do",    "recipes",
                                "travel",       "books",         "finance",   "health",   "family",
                                "shopping",     "meeting notes", "projects",  "journal",  "music",
                                "movies",       "garden",        "car",       "house",    "school",
                                "reading list", "code",          "linux",     "photos",   "gifts",
                                "taxes",        "fitness",       "quotes",    "research", "writing",
                                "home office",  "birthdays",     "passwords", "contacts", "plans",
                                "archive",      "drafts",        "lists",     "events",   "kids",
                                "pets",         "holiday",       "insurance", "bills",    "tech",
                                "work log",     "learning",      "someday",   "links",    "misc"};

// Uppercases only the first QChar and returns an empty word unchanged.
QString capitalized(const QString &word)
{
    if (word.isEmpty())
        return word;
    return word.at(0).toUpper() + word.mid(1);
}

// Four draws, each written as 8 zero-padded hex digits, give 32 characters. For example, a draw of
// 0xab becomes 000000ab.
QString hexKey(Random &random)
{
    QString key;
    key.reserve(32);
    for (int i = 0; i < 4; ++i)
        key += QString::number(random.next(), 16).rightJustified(8, QLatin1Char('0'));
    return key;
}

// Note lengths follow a triangle from 200 to almost 2,000 characters (the
// last word may overshoot a little) peaking at 800, which averages about
// 1,000: many short notes, some long ones.
int noteLength(Random &random)
{
    const double low = 200.0;
    const double high = 1940.0;
    const double peak = 800.0;
    const double u = random.unit();
    // split is the share of the triangle's area left of the peak: (800 − 200) / (1940 − 200) ≈
    // 0.345.
    const double split = (peak - low) / (high - low);
    // Inverse of the triangle's distribution. u = 0 gives 200, u = split gives 800 from either
    // branch, and u near 1 approaches 1940.
    if (u < split)
        return int(low + std::sqrt(u * (high - low) * (peak - low)));
    return int(high - std::sqrt((1.0 - u) * (high - low) * (high - peak)));
}

// Generates note text from a shared Random and the ranked vocabulary. It keeps references to both,
// so they must outlive it. Every method draws from the same Random, so the order of calls decides
// the text.
class TextMaker
{
public:
    TextMaker(Random &random, const QStringList &vocabulary)
        : random(random)
        , vocabulary(vocabulary)
        , words(vocabulary.size(), 1.0)
    { }

    // Any rank, function words included.
    QString word() { return vocabulary.at(words.pick(random)); }

    // A word that is not one of the function words (titles are mostly nouns).
    QString contentWord()
    {
        // Redraws until the rank is past the function words. With exponent 1 over 5000 ranks, the
        // first 50 ranks carry about half the weight, so about two draws are used on average.
        for (;;) {
            const int rank = words.pick(random);
            if (rank >= FunctionWordCount)
                return vocabulary.at(rank);
        }
    }

    // A URL always contains "://", and email() always yields one '@'; collectionStats counts these
    // to report their shares.
    QString url()
    {
        const QString scheme =
            random.chance(0.8) ? QStringLiteral("https://") : QStringLiteral("http://");
        return scheme + QStringLiteral("www.") + contentWord() + QStringLiteral(".com/") +
            contentWord() + QLatin1Char('/') + contentWord();
    }

    QString email()
    {
        return contentWord() + QLatin1Char('.') + contentWord() + QLatin1Char('@') + contentWord() +
            QStringLiteral(".org");
    }

    // A capitalised title line of 2 to 6 content words, then sentences of 4 to 16 tokens, until
    // the text reaches the target from noteLength.
    QString text()
    {
        const int target = noteLength(random);
        QString text;
        text.reserve(target + 64);

        const int titleWords = random.between(2, 6);
        for (int i = 0; i < titleWords; ++i) {
            if (i > 0)
                text += QLatin1Char(' ');
            text += i == 0 ? capitalized(contentWord()) : contentWord();
        }
        text += QLatin1Char('\n');

        // Sentences until the length is reached; the last one is cut short so
        // that no note grows much past its target.
        int sentenceLeft = 0;
        bool sentenceStart = true;
        while (text.length() < target) {
            if (sentenceLeft == 0) {
                sentenceLeft = random.between(4, 16);
                sentenceStart = true;
            }
            QString token;
            const double kind = random.unit();
            // About 0.15% of tokens are URLs, 0.05% are email addresses, and the rest are
            // vocabulary words.
            if (kind < 0.0015)
                token = url();
            else if (kind < 0.002)
                token = email();
            else
                token = word();
            if (sentenceStart) {
                token = capitalized(token);
                sentenceStart = false;
            }
            text += token;
            --sentenceLeft;
            // A token inside an unfinished sentence gets a separator. The sentence ends with a
            // mark instead once its count is used up or the target is reached.
            if (sentenceLeft > 0 && text.length() < target) {
                text += random.chance(0.06) ? QStringLiteral(", ") : QStringLiteral(" ");
                continue;
            }
            const double mark = random.unit();
            text += mark < 0.85 ? QLatin1Char('.')
                : mark < 0.94   ? QLatin1Char('?')
                                : QLatin1Char('!');
            // Forces a new sentence length and a capital letter on the next token.
            sentenceLeft = 0;
            // Stops right after the mark, so a note never ends in a trailing space or newline.
            if (text.length() >= target)
                break;
            const double gap = random.unit();
            text += gap < 0.75 ? QStringLiteral(" ")
                : gap < 0.9    ? QStringLiteral("\n")
                               : QStringLiteral("\n\n");
        }
        return text;
    }

private:
    Random &random;
    const QStringList &vocabulary;
    // Weights 1/(rank + 1) over the whole vocabulary, built once per TextMaker.
    Zipf words;
};

// Quotes each name and separates them with a comma and a space, e.g. "to do", "work", so a name
// with a space stays in one piece. An empty list gives an empty string.
QString tagText(const QStringList &tags)
{
    QString text;
    for (const QString &tag : tags) {
        if (!text.isEmpty())
            text += QStringLiteral(", ");
        text += QLatin1Char('"') + tag + QLatin1Char('"');
    }
    return text;
}

} // namespace

// word1 and rareWord are fixed words placed at ranks 150 and 4950, words3 combines ranks 60, 320
// and 600, and filterTag is the fourth entry of TagNames. Changing those ranks or the tag order
// changes how often these terms appear.
SyntheticChoices syntheticChoices()
{
    SyntheticChoices choices;
    choices.word1 = QStringLiteral("project");
    choices.words3 = QStringLiteral("meeting budget garden");
    choices.rareWord = QStringLiteral("harpsichord");
    choices.filterTag = QStringLiteral("to do");
    return choices;
}

// Per note, the draws come in this order: key, creation time, modification time, version, text,
// tag chance and tags, pin, trash. Since the vocabulary is drawn first and each note depends only
// on earlier draws, a smaller noteCount gives a prefix of a larger collection. A count of zero or
// less gives no notes.
SyntheticCollection makeSynthetic(int noteCount, quint32 seed)
{
    Random random(seed);
    const QStringList vocabulary = makeVocabulary(random);
    TextMaker maker(random, vocabulary);

    SyntheticCollection result;
    for (const char *name : TagNames)
        result.tagNames.append(QString::fromUtf8(name));
    // Tags are also picked by Zipf rank, so names early in TagNames are chosen most often.
    const Zipf tagPick(result.tagNames.size(), 1.0);

    const SyntheticChoices choices = syntheticChoices();
    result.word1 = choices.word1;
    result.words3 = choices.words3;
    result.rareWord = choices.rareWord;
    result.filterTag = choices.filterTag;

    // Five years of history, ending at a fixed moment (not "now", which
    // would change the dates, and with them the order, from run to run).
    const qint64 end = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
    // Five years of 365.25 days, in seconds, truncated to whole seconds.
    const qint64 span = qint64(5 * 365.25 * 86400);
    const qint64 start = end - span;

    result.notes.reserve(size_t(std::max(noteCount, 0)));
    for (int i = 0; i < noteCount; ++i) {
        auto note = std::make_unique<Note>(false, QString(), 0, false);
        // Set first: it decides how the tag text below is split.
        note->dbVersion = Note::CurrentDbVersion;
        note->key = hexKey(random);
        // Creation time is uniform in [start, end).
        const qint64 created = start + qint64(random.unit() * double(span));
        // Most notes are edited soon after they are written, a few much later.
        const double later = std::pow(random.unit(), 3.0);
        const qint64 modified = created + qint64(later * double(end - created));
        note->create = NoteKey::dateTimeText(QDateTime::fromSecsSinceEpoch(created, Qt::UTC));
        note->modify = NoteKey::dateTimeText(QDateTime::fromSecsSinceEpoch(modified, Qt::UTC));
        note->version = random.between(1, 20);
        note->sync = true;
        note->setContent(maker.text());

        // About 20% of notes get 1 to 3 distinct tags. Repeats are redrawn, and with 50 names and
        // at most 3 wanted the loop ends.
        if (random.chance(0.20)) {
            QStringList tags;
            const int count = random.between(1, 3);
            while (tags.size() < count) {
                const QString &tag = result.tagNames.at(tagPick.pick(random));
                if (!tags.contains(tag))
                    tags.append(tag);
            }
            note->setTags(tagText(tags));
        }
        // About 2% of notes are pinned and 5% are in the trash, each drawn on its own.
        if (random.chance(0.02))
            note->setPinned(true);
        if (random.chance(0.05))
            note->deleted = true;
        result.notes.push_back(std::move(note));
    }
    return result;
}

// Counts every note, trashed ones included. An empty list returns the zero defaults, which also
// avoids dividing by zero.
CollectionStats collectionStats(const std::vector<std::unique_ptr<Note>> &notes)
{
    CollectionStats stats;
    stats.notes = int(notes.size());
    if (notes.empty())
        return stats;
    qint64 length = 0;
    qint64 words = 0;
    int tagged = 0;
    int pinned = 0;
    int trashed = 0;
    int nonAscii = 0;
    int urls = 0;
    int emails = 0;
    // The minimum starts from a real note's length, since starting at the default 0 would hide the
    // true minimum.
    stats.minLength = notes.front()->content.length();
    for (const auto &note : notes) {
        const int n = note->content.length();
        length += n;
        words += note->wordCount;
        stats.minLength = std::min(stats.minLength, n);
        stats.maxLength = std::max(stats.maxLength, n);
        tagged += note->tags.isEmpty() ? 0 : 1;
        pinned += note->pinned ? 1 : 0;
        trashed += note->deleted ? 1 : 0;
        // A note counts as non-ASCII if any UTF-16 unit is above 127, so accented and Cyrillic
        // words both count.
        const bool hasNonAscii = std::any_of(note->content.cbegin(), note->content.cend(),
                                             [](QChar c) { return c.unicode() > 127; });
        nonAscii += hasNonAscii ? 1 : 0;
        // Plain substring tests: any "://" or '@' counts, not only those written by url() and
        // email().
        urls += note->content.contains(QLatin1String("://")) ? 1 : 0;
        emails += note->content.contains(QLatin1Char('@')) ? 1 : 0;
    }
    const double count = double(notes.size());
    stats.averageLength = double(length) / count;
    stats.averageWords = double(words) / count;
    stats.taggedPercent = 100.0 * tagged / count;
    stats.pinnedPercent = 100.0 * pinned / count;
    stats.trashedPercent = 100.0 * trashed / count;
    stats.nonAsciiPercent = 100.0 * nonAscii / count;
    stats.urlPercent = 100.0 * urls / count;
    stats.emailPercent = 100.0 * emails / count;
    return stats;
}

// A case-insensitive substring match, not a whole-word match, so a word also matches inside longer
// words. An empty list gives 0.
double percentContaining(const std::vector<std::unique_ptr<Note>> &notes, const QString &word)
{
    if (notes.empty())
        return 0.0;
    const auto count = std::count_if(notes.begin(), notes.end(), [&word](const auto &note) {
        return note->content.contains(word, Qt::CaseInsensitive);
    });
    return 100.0 * double(count) / double(notes.size());
}

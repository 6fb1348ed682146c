#include "note.h"

#include <QLocale>
#include <QTextBoundaryFinder>

#include <cstring>
#include <utility>

const QString Note::CurrentDbVersion = QStringLiteral("010504");

namespace {

const int OneLineTitleLength = 80;

void stripOuterQuotes(QString &part)
{
    if (part.endsWith(QLatin1Char('"')))
        part.chop(1);
    if (part.startsWith(QLatin1Char('"')))
        part.remove(0, 1);
}

NoteFileMirror *activeMirror = nullptr;
// The first 80 UTF-16 units of a one-line note, cut back to the last whole
// character (a surrogate pair, a letter with its accents) that fits.
QString oneLineTitle(const QString &text)
{
    const int length = text.length();
    if (length <= OneLineTitleLength)
        return text;
    // Whether 80 is a boundary depends only on what comes before it and the
    // character at it, so a few units past it are enough to look at.
    const int window = qMin(length, OneLineTitleLength + 4);
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, text.constData(), window);
    characters.setPosition(OneLineTitleLength);
    int cut = characters.isAtBoundary() ? OneLineTitleLength : characters.toPreviousBoundary();
    if (cut <= 0) {
        // One character longer than the title (a long run of accents): at
        // least never half a surrogate pair.
        cut = OneLineTitleLength;
        if (text.at(cut - 1).isHighSurrogate())
            --cut;
    }
    return text.left(cut);
}

} // namespace

NoteFileMirror *NoteFileMirror::active()
{
    return activeMirror;
}

void NoteFileMirror::setActive(NoteFileMirror *mirror)
{
    activeMirror = mirror;
}

Note::Note(bool fileMode, const QString &folder, int encoding, bool includeTitle)
    : fileMode(fileMode)
    , folder(folder)
    , encoding(encoding)
    , includeTitle(includeTitle)
{ }

const QIcon &Note::pinIcon()
{
    static const QIcon icon(QStringLiteral(":/note/pinned.png"));
    return icon;
}

const QIcon &Note::emptyIcon()
{
    static const QIcon icon;
    return icon;
}

void Note::setContent(const QString &text, bool countWordsNow)
{
    content = text;
    updateTitle(text);
    if (countWordsNow)
        countWordsIfUnset();
    charCount = text.length();
}

void Note::countWordsIfUnset()
{
    if (wordCount == 0 && !content.isEmpty())
        wordCount = countWords(content);
}

void Note::updateTitle(const QString &text)
{
    int n = 0;
    const int length = text.length();
    while (n < length && text.at(n) != QLatin1Char('\r') && text.at(n) != QLatin1Char('\n'))
        ++n;
    const bool lineBreak = n < length;
    // A first line ended by a break is the title however long it is; a note of
    // one line is cut, so that pasting a long paragraph gives a usable title.
    const QString candidate = lineBreak ? text.left(n) : oneLineTitle(text);
    if (n == 0 || candidate == title)
        return;

    // In text-file mode the file follows the title: the old one goes, and
    // the mirror names the new one (never after a file that exists already).
    NoteFileMirror *mirror = fileMode && item ? NoteFileMirror::active() : nullptr;
    const QString newFileTitle = mirror ? mirror->titleChanging(*this, candidate) : candidate;
    title = candidate;
    if (item)
        item->titleChanged(this);
    fileTitle = newFileTitle;
    if (mirror)
        mirror->titleChanged(*this);
}

QStringList Note::parseTagText(const QString &text, const QString &dbVersion)
{
    QStringList result;
    if (text.isEmpty())
        return result;
    QStringList parts = text.trimmed().split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (parts.size() == 1) {
        QString part = parts.first();
        stripOuterQuotes(part);
        part = part.trimmed();
        if (part.isEmpty())
            return result;
        if (dbVersion.isEmpty() || dbVersion < CurrentDbVersion)
            parts = part.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        else
            parts = QStringList {part};
    }
    for (QString part : std::as_const(parts)) {
        part = part.trimmed();
        stripOuterQuotes(part);
        part = part.trimmed();
        // 'a, ""' holds an empty name: no tag at all.
        if (!part.isEmpty())
            result.append(part);
    }
    return result;
}

void Note::setTags(const QString &text)
{
    tags = parseTagText(text, dbVersion);
}

bool Note::setSystemTags(const QString &text)
{
    systemTags = parseTagText(text, dbVersion);
    const bool pinnedMark = systemTags.contains(QStringLiteral("pinned"));
    const bool listMark = systemTags.contains(QStringLiteral("list"));
    const bool sharedMark = systemTags.contains(QStringLiteral("shared"));

    const bool pinChanged = setPinned(pinnedMark);
    const bool listChanged = setList(listMark);
    if (shared != sharedMark) {
        shared = sharedMark;
        if (shared) {
            if (!systemTags.contains(QStringLiteral("shared")))
                systemTags.append(QStringLiteral("shared"));
        } else {
            systemTags.removeAll(QStringLiteral("shared"));
        }
        return true;
    }
    return pinChanged || listChanged;
}

namespace {

bool setSystemMark(bool &field, QStringList &systemTags, const QString &tag, bool on)
{
    if (field == on)
        return false;
    field = on;
    if (on) {
        if (!systemTags.contains(tag))
            systemTags.append(tag);
    } else {
        systemTags.removeAll(tag);
    }
    return true;
}

} // namespace

bool Note::setPinned(bool on)
{
    if (!setSystemMark(pinned, systemTags, QStringLiteral("pinned"), on))
        return false;
    if (item)
        item->iconChanged(this);
    return true;
}

bool Note::setList(bool on)
{
    return setSystemMark(listNote, systemTags, QStringLiteral("list"), on);
}

QString Note::dateText(bool longForm) const
{
    return dateText(longForm, QDateTime::currentDateTime());
}

QString Note::dateText(bool longForm, const QDateTime &now) const
{
    QString iso = modify;
    if (iso.length() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime time = QDateTime::fromString(iso, Qt::ISODate);
    time.setTimeSpec(Qt::UTC);
    const QDateTime local = time.toLocalTime();
    const QLocale locale;
    if (longForm)
        return locale.toString(local, QLocale::ShortFormat);
    return shortDateText(local, now.toLocalTime().date(), locale);
}

QString Note::shortDateText(const QDateTime &local, const QDate &today, const QLocale &locale)
{
    // Through the locale, so that both Qt versions name the months alike.
    if (local.date() == today)
        return locale.toString(local, QStringLiteral("h:mm ap"));
    if (local.date().year() == today.year())
        return locale.toString(local, QStringLiteral("MMM d"));
    return locale.toString(local, QStringLiteral("MMM d yy"));
}

bool Note::normalizeList()
{
    if (!listNote)
        return true;
    const QStringList lines = content.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString rebuilt;
    rebuilt.reserve(content.length() + lines.size() * 2);
    bool first = true;
    for (const QString &raw : lines) {
        QString line = raw.trimmed();
        if (first) {
            rebuilt += line;
            rebuilt += QLatin1Char('\n');
            first = false;
            continue;
        }
        bool done = false;
        if (line.length() > 1 &&
            (line.startsWith(QLatin1Char('!')) || line.startsWith(QLatin1Char('|')))) {
            line.remove(0, 1);
            done = true;
        }
        if (line.startsWith(QLatin1Char('-')))
            line.remove(0, 1);
        rebuilt += done ? QLatin1String("! ") : QLatin1String("- ");
        rebuilt += line.trimmed();
        rebuilt += QLatin1Char('\n');
    }
    const bool unchanged = rebuilt == content;
    content = rebuilt;
    return unchanged;
}

int Note::countWords(const QString &text)
{
    int words = 0;
    bool inWord = false;
    const ushort *p = text.utf16();
    const ushort *end = p + text.length();
    for (; p < end; ++p) {
        const ushort c = *p;
        const bool separator = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        words += !separator && !inWord;
        inWord = !separator;
    }
    return words;
}

// ---------------------------------------------------------------------------
// Search

namespace {

int findBytes(const QByteArray &haystack, const QByteArray &needle)
{
#ifdef __GLIBC__
    const void *hit = memmem(haystack.constData(), size_t(haystack.size()), needle.constData(),
                             size_t(needle.size()));
    return hit ? int(static_cast<const char *>(hit) - haystack.constData()) : -1;
#else
    return haystack.indexOf(needle);
#endif
}

bool anyTagContains(const QStringList &tags, const QString &word)
{
    for (const QString &tag : tags) {
        if (tag.contains(word, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

PairSignature PairSignature::of(const QByteArray &folded)
{
    PairSignature signature;
    const uchar *p = reinterpret_cast<const uchar *>(folded.constData());
    const int pairs = folded.size() - 1;
    for (int i = 0; i < pairs; ++i)
        signature.add(p[i], p[i + 1]);
    return signature;
}

SearchTerms::SearchTerms(const QStringList &words)
    : words(words)
{
    folded.reserve(size_t(words.size()));
    signatures.reserve(size_t(words.size()));
    for (const QString &word : words) {
        folded.push_back(Note::foldForSearch(word));
        signatures.push_back(PairSignature::of(folded.back()));
    }
}

QByteArray Note::foldForSearch(const QString &text, bool *ascii)
{
    // Folded code point by code point, like Qt's case-insensitive compare,
    // so a hit here is a hit of QString::indexOf(..., Qt::CaseInsensitive)
    // and code-unit positions map back one to one.
    const int length = text.length();
    QByteArray out(length * 3, Qt::Uninitialized);
    char *o = out.data();
    const ushort *p = text.utf16();
    const ushort *end = p + length;
    bool onlyAscii = true;
    for (; p < end; ++p) {
        uint c = *p;
        if (c < 0x80) {
            *o++ = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
            continue;
        }
        onlyAscii = false;
        if (QChar::isHighSurrogate(c) && p + 1 < end && QChar::isLowSurrogate(p[1])) {
            c = QChar::surrogateToUcs4(ushort(c), p[1]);
            ++p;
        }
        // Folded first, then encoded: a few letters fold into ASCII (the
        // Kelvin sign to "k", long s to "s") and must become the same single
        // byte as the letter typed on the keyboard.
        c = QChar::toCaseFolded(c);
        if (c < 0x80) {
            *o++ = char(c);
        } else if (c < 0x800) {
            *o++ = char(0xC0 | (c >> 6));
            *o++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *o++ = char(0xE0 | (c >> 12));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        } else {
            *o++ = char(0xF0 | (c >> 18));
            *o++ = char(0x80 | ((c >> 12) & 0x3F));
            *o++ = char(0x80 | ((c >> 6) & 0x3F));
            *o++ = char(0x80 | (c & 0x3F));
        }
    }
    out.truncate(int(o - out.constData()));
    out.squeeze();
    if (ascii)
        *ascii = onlyAscii;
    return out;
}

void Note::prepareSearchText()
{
    if (content.isSharedWith(foldedSource))
        return;
    foldedSource = content;
    folded = foldForSearch(content, &foldedAscii);
    signature = PairSignature::of(folded);
}

int Note::findFolded(const SearchTerms &terms, size_t word) const
{
    if (!signature.covers(terms.signatures[word]))
        return -1;
    return findBytes(folded, terms.folded[word]);
}

int Note::utf16Position(int foldedOffset) const
{
    if (foldedAscii)
        return foldedOffset;
    int units = 0;
    const uchar *p = reinterpret_cast<const uchar *>(folded.constData());
    for (int i = 0; i < foldedOffset; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            units += p[i] >= 0xF0 ? 2 : 1;
    }
    return units;
}

void Note::match(const QStringList &words, bool andMode)
{
    match(SearchTerms(words), andMode);
}

void Note::match(const SearchTerms &terms, bool andMode)
{
    andSearch = andMode;
    matchPos = -1;
    matched = terms.words.isEmpty();
    if (matched)
        return;
    prepareSearchText();
    const int count = terms.words.size();

    if (!andMode) {
        for (int i = 0; i < count; ++i) {
            const int hit = findFolded(terms, size_t(i));
            if (hit >= 0) {
                matched = true;
                const int position = utf16Position(hit);
                if (matchPos == -1 || position < matchPos)
                    matchPos = position;
            }
            for (const QString &tag : std::as_const(tags)) {
                const int inTag = tag.indexOf(terms.words.at(i), 0, Qt::CaseInsensitive);
                if (inTag >= 0) {
                    matched = true;
                    if (matchPos == -1 || inTag < matchPos)
                        matchPos = 0;
                }
            }
        }
        return;
    }

    // All words in the content...
    bool all = true;
    for (int i = 0; i < count && all; ++i) {
        const int hit = findFolded(terms, size_t(i));
        if (hit < 0) {
            all = false;
        } else {
            const int position = utf16Position(hit);
            if (matchPos == -1 || position < matchPos)
                matchPos = position;
        }
    }
    if (all) {
        matched = true;
        return;
    }
    // ...or all words in the tags; never split between the two.
    matchPos = -1;
    if (tags.isEmpty())
        return;
    for (const QString &word : terms.words) {
        if (!anyTagContains(tags, word))
            return;
    }
    matched = true;
    matchPos = 0;
}

namespace {

// The hit closest to the start position among the words, as `locate` finds
// each word and `better` compares two hits. A word missing from the text
// ends the search in AND mode and is passed over in OR mode.
template<typename Locate, typename Better>
int findAmongWords(Note &note, const QStringList &words, Locate locate, Better better)
{
    if (note.deleted)
        return -1;
    int best = -1;
    for (const QString &word : words) {
        if (!note.content.contains(word, Qt::CaseInsensitive)) {
            if (note.andSearch)
                return best;
            continue;
        }
        note.matched = true;
        const int hit = locate(word);
        if (hit >= 0 && (best == -1 || better(hit, best)))
            best = hit;
    }
    return best;
}

} // namespace

int Note::findNext(const QStringList &words, int position)
{
    const int start = position + 1;
    return findAmongWords(
        *this, words,
        [&](const QString &word) { return content.indexOf(word, start, Qt::CaseInsensitive); },
        [](int hit, int best) { return hit < best; });
}

int Note::findPrevious(const QStringList &words, int position)
{
    // From -1 (a hit at 0 stepping back) the search runs from the end, so
    // stepping back from the first hit wraps to the last one.
    const int start = position - 1;
    return findAmongWords(
        *this, words,
        [&](const QString &word) { return content.lastIndexOf(word, start, Qt::CaseInsensitive); },
        [](int hit, int best) { return hit > best; });
}

int Note::findLast(const QStringList &words)
{
    return findPrevious(words, content.length());
}

bool Note::matchTags(const QStringList &names, bool andMode)
{
    bool result;
    if (names.size() == 1 && names.first() == QLatin1String("[All Notes]")) {
        result = true;
    } else if (names.size() == 1 && names.first() == QLatin1String("[No-Tag Notes]")) {
        result = tags.isEmpty();
    } else if (tags.isEmpty()) {
        result = false;
    } else if (!andMode) {
        result = false;
        for (const QString &name : names) {
            if (tags.contains(name)) {
                result = true;
                break;
            }
        }
    } else {
        result = true;
        for (const QString &name : names) {
            if (!tags.contains(name)) {
                result = false;
                break;
            }
        }
    }
    inTagFilter = result;
    return result;
}

#include "simplehighlighter.h"

#include "ihighlighter.h"

#include <QFont>
#include <QTextDocument>
#include <utility>

namespace {

// Note font size used until the owner gives one and the document has none.
constexpr qreal DefaultFontSize = 10;
// Smallest size for the markup characters, whatever the note font.
constexpr qreal SmallestMarkerSize = 1;

bool startsWithAddress(const QString &text, int at)
{
    // Only the first letter is tested for every word; most words end here.
    switch (text.at(at).unicode()) {
    case 'f':
    case 'F':
        return QStringView(text).mid(at).startsWith(QLatin1String("file:///"), Qt::CaseInsensitive);
    case 'h':
    case 'H': {
        const QStringView rest = QStringView(text).mid(at);
        return rest.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
            rest.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    }
    case 'w':
    case 'W':
        return QStringView(text).mid(at).startsWith(QLatin1String("www."), Qt::CaseInsensitive);
    default:
        return false;
    }
}

bool opensLink(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('[');
}

bool closesLink(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
        c == QLatin1Char('\r') || c == QLatin1Char(']');
}

} // namespace

SimpleHighlighter::SimpleHighlighter(QTextDocument *document, bool dark)
    : QSyntaxHighlighter(document)
    , dark(dark)
{
    const QColor urlColour = dark ? QColor(192, 192, 255) : QColor(0, 0, 192);
    const QColor linkColour = dark ? QColor(160, 160, 208) : QColor(32, 32, 128);

    searchFormat.setBackground(QColor(192, 192, 255));
    // The light hit background under the dark theme's white text would be
    // hard to read: hits keep dark letters there.
    if (dark)
        searchFormat.setForeground(QColor(16, 16, 16));
    urlFormat.setForeground(urlColour);
    urlFormat.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    mailFormat = urlFormat;
    linkFormat.setForeground(linkColour);
    linkFormat.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    missingLinkFormat = linkFormat;
    missingLinkFormat.setUnderlineStyle(QTextCharFormat::DashUnderline);
    boldFormat.setFontWeight(QFont::Bold);
    italicFormat.setFontItalic(true);
    boldItalicFormat.setFontWeight(QFont::Bold);
    boldItalicFormat.setFontItalic(true);
    headingFormat.setFontWeight(QFont::Bold);
    subheadingFormat.setFontWeight(QFont::Bold);
    doneFormat.setFontStrikeOut(true);

    const qreal documentSize = document ? document->defaultFont().pointSizeF() : 0;
    applyFontSize(documentSize > 0 ? documentSize : DefaultFontSize);
}

void SimpleHighlighter::applyFontSize(qreal pointSize)
{
    fontSize = pointSize;
    headingFormat.setFontPointSize(pointSize + 6);
    subheadingFormat.setFontPointSize(pointSize + 3);
    markerFormat.setFontPointSize(qMax(pointSize - 3, SmallestMarkerSize));
}

void SimpleHighlighter::setNoteLookup(IHighlighter *lookup)
{
    if (lookup == noteLookup)
        return;
    noteLookup = lookup;
    if (linksOn)
        rehighlight();
}

void SimpleHighlighter::setSearchWords(const QStringList &words)
{
    QStringList kept;
    kept.reserve(words.size());
    // An empty word would match everywhere, and forever.
    for (const QString &word : words) {
        if (!word.isEmpty())
            kept.append(word);
    }
    if (kept == searchWords)
        return;
    searchWords = kept;
    searchOn = !searchWords.isEmpty();
    rehighlight();
}

void SimpleHighlighter::setLinksOn(bool on)
{
    setOptions(on, formatOn, fontSize);
}

void SimpleHighlighter::setFormatOn(bool on)
{
    setOptions(linksOn, on, fontSize);
}

void SimpleHighlighter::setNoteFontSize(qreal pointSize)
{
    setOptions(linksOn, formatOn, pointSize);
}

void SimpleHighlighter::setOptions(bool links, bool format, qreal notePointSize)
{
    if (notePointSize <= 0)
        notePointSize = fontSize;
    if (links == linksOn && format == formatOn && qFuzzyCompare(notePointSize, fontSize))
        return;
    linksOn = links;
    formatOn = format;
    applyFontSize(notePointSize);
    rehighlight();
}

void SimpleHighlighter::highlightBlock(const QString &text)
{
    // Rules run in this order; where two overlap, the later one's format
    // replaces the earlier one's.
    if (text.isEmpty())
        return;
    highlightAddresses(text);
    highlightMail(text);
    if (linksOn && noteLookup)
        highlightLinks(text);
    if (formatOn)
        highlightMarkup(text);
    if (text.endsWith(QLatin1String("@done"), Qt::CaseInsensitive))
        setFormat(0, text.size(), doneFormat);
    if (searchOn)
        highlightSearch(text);
}

void SimpleHighlighter::highlightAddresses(const QString &text)
{
    // An address counts only at the start of a word (so one glued to a
    // preceding letter does not) and runs to the end of that word, trailing
    // punctuation included; capitals count too.
    const int length = text.size();
    int start = 0;
    while (start < length) {
        int end = wordSeparators.indexIn(text, start);
        if (end < 0)
            end = length;
        if (end > start && startsWithAddress(text, start))
            setFormat(start, end - start, urlFormat);
        start = end + 1;
    }
}

void SimpleHighlighter::highlightMail(const QString &text)
{
    const int length = text.size();
    // An "@" that opens the line has nothing before it; it is skipped, not
    // taken as the end of the rule, so an address later on the line counts.
    int at = text.indexOf(QLatin1Char('@'));
    if (at == 0)
        at = text.indexOf(QLatin1Char('@'), 1);
    while (at >= 1) {
        const int start = wordSeparators.lastIndexIn(text, at) + 1;
        int end = wordSeparators.indexIn(text, at);
        if (end < 0)
            end = length;
        const int stop = mailStop.indexIn(text, at + 1, end);
        if (stop >= 0)
            end = stop;
        // A dot after the "@" with something after it, and no second "@".
        bool dotted = false;
        for (int i = at + 1; i < end - 1 && !dotted; ++i)
            dotted = text.at(i) == QLatin1Char('.');
        if (dotted && QStringView(text).mid(start, end - start).count(QLatin1Char('@')) == 1)
            setFormat(start, end - start, mailFormat);
        at = text.indexOf(QLatin1Char('@'), end);
    }
}

void SimpleHighlighter::highlightLinks(const QString &text)
{
    // "[title]" and "[[title]]" link to a note, but only standing on their
    // own: "word[x]" or "[x]word" are left alone.
    const int length = text.size();
    int open = text.indexOf(QLatin1Char('['));
    while (open >= 0) {
        const int start =
            open + 1 < length && text.at(open + 1) == QLatin1Char('[') ? open + 1 : open;
        const int close = text.indexOf(QLatin1Char(']'), start);
        if (close < 0)
            return;
        const bool alone = (start == 0 || opensLink(text.at(start - 1))) &&
            (close == length - 1 || closesLink(text.at(close + 1)));
        if (alone) {
            const QString title = text.mid(start + 1, close - start - 1);
            if (!title.trimmed().isEmpty())
                setFormat(start + 1, close - start - 1,
                          noteLookup->noteTitleExists(title) ? linkFormat : missingLinkFormat);
        }
        open = text.indexOf(QLatin1Char('['), close);
    }
}

void SimpleHighlighter::highlightMarkup(const QString &text)
{
    struct Marker
    {
        QLatin1String mark;
        const QTextCharFormat *format;
        int open; // next opening at or after the scan position; -2 until looked up
        int close; // first occurrence from two characters after `open`
        bool done; // no further pair on this line
    };
    // Longest quote marker first, so that at equal openings four quotes win
    // over three and three over two; likewise "===" over "==".
    Marker markers[] = {
        {QLatin1String("''''"), &boldItalicFormat, -2, -1, false},
        {QLatin1String("'''"), &italicFormat, -2, -1, false},
        {QLatin1String("''"), &boldFormat, -2, -1, false},
        {QLatin1String("==="), &subheadingFormat, -2, -1, false},
        {QLatin1String("=="), &headingFormat, -2, -1, false},
    };
    // Every marker holds its shortest form, so one search each rules out
    // most lines.
    if (!text.contains(QLatin1String("''")))
        markers[0].done = markers[1].done = markers[2].done = true;
    if (!text.contains(QLatin1String("==")))
        markers[3].done = markers[4].done = true;

    // A marker's next opening and closing are remembered until the scan
    // passes them, which keeps a long line with many pairs linear.
    int position = 0;
    for (;;) {
        Marker *winner = nullptr;
        for (Marker &marker : markers) {
            if (marker.done)
                continue;
            if (marker.open < position) {
                marker.open = text.indexOf(marker.mark, position);
                marker.close = marker.open < 0 ? -1 : text.indexOf(marker.mark, marker.open + 2);
                // With no closing after this opening, none follows a later one.
                if (marker.close < 0) {
                    marker.done = true;
                    continue;
                }
            }
            if (winner && marker.open >= winner->open)
                continue;
            // At least one character between the opening and the closing.
            if (marker.close <= marker.open + marker.mark.size())
                continue;
            winner = &marker;
        }
        if (!winner)
            return;
        const int size = winner->mark.size();
        setFormat(winner->open, size, markerFormat);
        setFormat(winner->open + size, winner->close - winner->open - size, *winner->format);
        setFormat(winner->close, size, markerFormat);
        position = winner->close + size;
    }
}

void SimpleHighlighter::highlightSearch(const QString &text)
{
    for (const QString &word : std::as_const(searchWords)) {
        const int size = word.size();
        for (int at = text.indexOf(word, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(word, at + size, Qt::CaseInsensitive))
            setFormat(at, size, searchFormat);
    }
}

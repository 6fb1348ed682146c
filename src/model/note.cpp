#include "note.h"

#include <QLocale>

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

bool isWordSeparator(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
           c == QLatin1Char('\r');
}

}  // namespace

Note::Note(bool fileMode, const QString &folder, int encoding, bool includeTitle)
    : fileMode(fileMode), folder(folder), encoding(encoding), includeTitle(includeTitle)
{
}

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

void Note::setContent(const QString &text)
{
    content = text;
    updateTitle(text);
    if (wordCount == 0 && !text.isEmpty())
        wordCount = countWords(text);
    charCount = text.length();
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
    const QString candidate = lineBreak ? text.left(n) : text.left(OneLineTitleLength);
    if (n == 0 || candidate == title)
        return;

    // The text-file mirror tells whether a file for the new title already
    // exists; until notes are mirrored there never is one.
    const bool fileForNewTitleExists = false;
    title = candidate;
    if (item)
        item->showTitle(title);
    if (fileTitle.isEmpty() || !fileForNewTitleExists)
        fileTitle = title;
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
            parts = QStringList{part};
    }
    for (QString part : qAsConst(parts)) {
        part = part.trimmed();
        if (part.isEmpty())
            continue;
        stripOuterQuotes(part);
        result.append(part.trimmed());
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

}  // namespace

bool Note::setPinned(bool on)
{
    if (!setSystemMark(pinned, systemTags, QStringLiteral("pinned"), on))
        return false;
    if (item)
        item->showIcon(on ? pinIcon() : emptyIcon());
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
    if (longForm)
        return QLocale::system().toString(local, QLocale::ShortFormat);
    const QDate today = now.toLocalTime().date();
    if (local.date() == today)
        return local.toString(QStringLiteral("h:mm ap"));
    if (local.date().year() == today.year())
        return local.toString(QStringLiteral("MMM d"));
    return local.toString(QStringLiteral("MMM d yy"));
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
    for (const QChar c : text) {
        if (isWordSeparator(c)) {
            inWord = false;
        } else if (!inWord) {
            inWord = true;
            ++words;
        }
    }
    return words;
}

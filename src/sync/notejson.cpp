/*
 * Builds the JSON request bodies sent to the Simplenote service and reads its login replies, index
 * pages and note objects without a general JSON parser. Writing goes through appendEscaped, which
 * uses a per-character table built once from escapeRules, and appendList for tag arrays. Reading
 * goes through Scanner, a cursor over the raw bytes: readMembers walks an object's keys and hands
 * each value to a callback, which reads the fields it knows through keyRules and skips the rest.
 * The readers tolerate stray and truncated input and report whether each object closed, so callers
 * can tell a partial reply from a whole one. Dates travel as whole seconds since 1970 and are held
 * as "yyyy-MM-dd hh:mm:ss" text.
 */
#include "notejson.h"

#include "note.h"

#include <QDate>
#include <QTime>

#include <cstring>

namespace NoteJson {

const EscapeRule escapeRules[] = {
    {u'"', "\\\""}, {u'\\', "\\\\"}, {u'/', "\\/"},  {u'\b', "\\b"},
    {u'\f', "\\f"}, {u'\n', "\\n"},  {u'\r', "\\r"}, {u'\t', "\\t"},
};
const int escapeRuleCount = int(sizeof(escapeRules) / sizeof(escapeRules[0]));

// readNoteValue looks keys up here; a key not listed is skipped, and the reader chosen decides how
// the value is taken apart.
const KeyRule keyRules[] = {
    {"id", Reader::String},         {"deleted", Reader::Boolean},
    {"creationDate", Reader::Date}, {"modificationDate", Reader::Date},
    {"tags", Reader::List},         {"systemTags", Reader::List},
    {"v", Reader::Number},          {"content", Reader::String},
};
const int keyRuleCount = int(sizeof(keyRules) / sizeof(keyRules[0]));

namespace {

// Days from the start of the Julian calendar to 1970-01-01.
constexpr qint64 EpochJulianDay = 2440588;
// Returned by secondsOf for text it cannot read or a moment outside the range it handles.
constexpr quint32 UnreadableDate = 4294967295u;

// What each ASCII code unit is written as; null means "as itself".
struct AsciiEscapes
{
    const char *written[128] = {};
    // Fills the table from escapeRules, so a rule added there is used by appendEscaped with no
    // other change.
    AsciiEscapes()
    {
        for (int i = 0; i < escapeRuleCount; ++i)
            written[escapeRules[i].unit] = escapeRules[i].written;
    }
};

const AsciiEscapes &asciiEscapes()
{
    // A function-local static, so the table is built once, on first use.
    static const AsciiEscapes table;
    return table;
}

void appendHex4(QByteArray &out, unsigned value)
{
    static const char digits[] = "0123456789abcdef";
    const char text[6] = {'\\',
                          'u',
                          digits[(value >> 12) & 15],
                          digits[(value >> 8) & 15],
                          digits[(value >> 4) & 15],
                          digits[value & 15]};
    out.append(text, 6);
}

// Each name is quoted and escaped; the separator is passed in because tagsBody puts a space after
// commas and the note bodies do not.
void appendList(QByteArray &out, const QStringList &names, const char *separator)
{
    out += '[';
    for (int i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += separator;
        out += '"';
        appendEscaped(out, names.at(i));
        out += '"';
    }
    out += ']';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 0; // a character that is not a digit counts as 0 in its place
}

// Encodes one code point as 1 to 4 UTF-8 bytes, chosen by its size: U+00E9 is below 0x800, so it
// becomes 0xC3 0xA9.
void appendUtf8(QByteArray &out, uint code)
{
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Characters that end a bare token: a separator, the end of an object or array, or a blank.
bool isDelimiter(char c)
{
    return c == ',' || c == '}' || c == ']' || isBlank(c);
}

// A position in a reply and the reading steps on it. Every step stops at
// the end of the text; a step that hits the end returns false.
class Scanner
{
public:
    // The start position is clamped into 0..size, so any int is accepted.
    Scanner(const QByteArray &text, int position)
        : begin(text.constData())
        , end(text.constData() + text.size())
        , p(begin + qBound(0, position, int(text.size())))
    { }

    int position() const { return int(p - begin); }
    bool atEnd() const { return p >= end; }
    void advance()
    {
        if (p < end)
            ++p;
    }
    // At the end returns '\0', so callers can compare without checking atEnd first.
    char peek() const { return p < end ? *p : '\0'; }

    void skipBlanks()
    {
        while (p < end && isBlank(*p))
            ++p;
    }

    // Passes anything before the next '{' and leaves the position just inside it; returns false
    // when there is none.
    bool findObjectStart()
    {
        while (p < end && *p != '{')
            ++p;
        if (p >= end)
            return false;
        ++p;
        return true;
    }

    // At a quotation mark: reads the string. `out` may be null to skip it.
    bool readString(QString *out)
    {
        ++p; // the opening quotation mark
        const char *start = p;
        bool ascii = true;
        // Fast path: a string with no escapes is taken straight from the bytes, as Latin-1 when
        // every byte is ASCII and as UTF-8 otherwise.
        while (p < end && *p != '"' && *p != '\\') {
            ascii = ascii && uchar(*p) < 0x80;
            ++p;
        }
        if (p < end && *p == '"') {
            if (out)
                *out = ascii ? QString::fromLatin1(start, int(p - start))
                             : QString::fromUtf8(start, int(p - start));
            ++p;
            return true;
        }
        // Escapes: the string is rebuilt as UTF-8, then decoded once, so raw
        // UTF-8 bytes and \u escapes mix freely.
        QByteArray utf8;
        if (out) {
            utf8.reserve(int(end - start));
            utf8.append(start, int(p - start));
        }
        while (p < end) {
            const char c = *p;
            if (c == '"') {
                ++p;
                if (out)
                    *out = QString::fromUtf8(utf8.constData(), utf8.size());
                return true;
            }
            if (c != '\\') {
                if (out)
                    utf8 += c;
                ++p;
                continue;
            }
            // A backslash as the last byte: the loop ends and the partial text is returned as cut
            // off.
            if (p + 1 >= end)
                break;
            const char e = p[1];
            p += 2;
            switch (e) {
            case '"':
            case '\\':
            case '/':
                utf8 += e;
                break;
            case 'b':
                utf8 += '\b';
                break;
            case 'f':
                utf8 += '\f';
                break;
            case 'n':
                utf8 += '\n';
                break;
            case 'r':
                utf8 += '\r';
                break;
            case 't':
                utf8 += '\t';
                break;
            case 'u': {
                uint unit = 0;
                if (!readHex4(&unit))
                    return finishTruncated(out, utf8);
                if (unit >= 0xD800 && unit <= 0xDBFF) {
                    // A high surrogate: with the low one that follows, one character.
                    uint low = 0;
                    if (end - p >= 6 && p[0] == '\\' && p[1] == 'u') {
                        const char *save = p;
                        p += 2;
                        readHex4(&low);
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                        } else {
                            // The next escape is not a low surrogate: it is rewound so the loop
                            // reads it again on its own, and the high one becomes U+FFFD.
                            p = save;
                            unit = 0xFFFD;
                        }
                    } else {
                        unit = 0xFFFD;
                    }
                } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
                    unit = 0xFFFD; // a low surrogate on its own
                }
                if (out)
                    appendUtf8(utf8, unit);
                break;
            }
            default:
                // An unknown escape drops both characters.
                break;
            }
        }
        // The text ended before a closing quotation mark: what was read is still stored, but the
        // result is false.
        return finishTruncated(out, utf8);
    }

    // Skips one value of any kind, nested objects and arrays included.
    bool skipValue()
    {
        skipBlanks();
        if (p >= end)
            return false;
        if (*p == '"')
            return readString(nullptr);
        if (*p == '{' || *p == '[') {
            // Counts both kinds of bracket together and reads strings whole, so brackets inside
            // strings do not count; the value ends where the depth returns to 0.
            int depth = 0;
            while (p < end) {
                const char c = *p;
                if (c == '"') {
                    if (!readString(nullptr))
                        return false;
                    continue;
                }
                if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    --depth;
                    if (depth == 0) {
                        ++p;
                        return true;
                    }
                }
                ++p;
            }
            return false;
        }
        if (*p == '}' || *p == ']' || *p == ',')
            return true; // an empty value; the caller sees the separator
        // A bare token is complete only if something follows it, so a number that ends the text
        // counts as cut off.
        while (p < end && !isDelimiter(*p))
            ++p;
        return p < end;
    }

    // A bare token (number, true, false, null) or the text of a string.
    bool readToken(QByteArray *token)
    {
        skipBlanks();
        if (p >= end)
            return false;
        if (*p == '"') {
            QString text;
            if (!readString(&text))
                return false;
            *token = text.toUtf8();
            return true;
        }
        // A nested value gives an empty token, which the callers read as no number and not true.
        if (*p == '{' || *p == '[') {
            token->clear();
            return skipValue();
        }
        const char *start = p;
        while (p < end && !isDelimiter(*p))
            ++p;
        *token = QByteArray(start, int(p - start));
        return p < end;
    }

    // isList tells the caller whether the value was an array at all; strings in it are collected
    // and other elements skipped.
    bool readList(bool *isList, QStringList *names)
    {
        skipBlanks();
        if (p >= end)
            return false;
        if (*p != '[') {
            *isList = false;
            return skipValue();
        }
        *isList = true;
        ++p;
        while (true) {
            skipBlanks();
            if (p >= end)
                return false;
            if (*p == ']') {
                ++p;
                return true;
            }
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p == '"') {
                QString name;
                if (!readString(&name))
                    return false;
                names->append(name);
                continue;
            }
            const char *before = p;
            if (!skipValue())
                return false;
            // skipValue returns without moving at '}' or a stray separator; stepping one byte
            // keeps the loop from spinning.
            if (p == before)
                ++p;
        }
    }

    // After a key: the colon and the blanks around it.
    bool skipColon()
    {
        skipBlanks();
        if (p < end && *p == ':')
            ++p;
        skipBlanks();
        return p < end;
    }

    // Inside an object, before a key: passes separators. Returns 1 at a key,
    // 0 at the end of the object (consumed), -1 at the end of the text.
    int nextKey()
    {
        while (p < end) {
            const char c = *p;
            if (c == '"')
                return 1;
            if (c == '}') {
                ++p;
                return 0;
            }
            if (isBlank(c) || c == ',') {
                ++p;
                continue;
            }
            // Something that is not a key: pass over it rather than stop.
            const char *before = p;
            if (!skipValue())
                return -1;
            if (p == before)
                ++p;
        }
        return -1;
    }

private:
    bool readHex4(uint *value)
    {
        // Fewer than four bytes left: the escape is cut off, so the scanner moves to the end.
        if (end - p < 4) {
            p = end;
            return false;
        }
        *value =
            uint(hexValue(p[0]) << 12 | hexValue(p[1]) << 8 | hexValue(p[2]) << 4 | hexValue(p[3]));
        p += 4;
        return true;
    }

    bool finishTruncated(QString *out, const QByteArray &utf8)
    {
        p = end;
        if (out)
            *out = QString::fromUtf8(utf8.constData(), utf8.size());
        return false;
    }

    const char *begin;
    const char *end;
    const char *p;
};

quint64 leadingNumber(const QByteArray &token, bool *ok)
{
    quint64 value = 0;
    int i = 0;
    while (i < token.size() && token.at(i) >= '0' && token.at(i) <= '9') {
        // Digits past 2^60 are counted but no longer added, so the value cannot overflow; ok only
        // needs one leading digit. "12abc" gives 12, and "-5" gives 0 with ok false.
        if (value < (quint64(1) << 60))
            value = value * 10 + quint64(token.at(i) - '0');
        ++i;
    }
    *ok = i > 0;
    return value;
}

// Takes whole seconds: "1357000000.5" keeps 1357000000 from its leading digits, while "1.357e9" is
// read as a double and also gives 1357000000. A token with no leading digit, or an exponent value
// outside (0, 1e15), gives second 0, that is 1970-01-01 00:00:00.
QString dateFromToken(const QByteArray &token)
{
    bool ok = false;
    quint64 seconds = leadingNumber(token, &ok);
    if (ok && (token.contains('e') || token.contains('E'))) {
        // 1.357e9 and the like: a number all the same.
        const double value = token.toDouble(&ok);
        seconds = ok && value > 0 && value < 1e15 ? quint64(value) : 0;
    }
    return dateTextOf(ok ? seconds : 0);
}

bool readNoteValue(Scanner &s, const QString &key, NoteFields &fields)
{
    // The key is compared against each rule in turn; the first rule with that key decides the
    // reader.
    for (int i = 0; i < keyRuleCount; ++i) {
        const KeyRule &rule = keyRules[i];
        if (key != QLatin1String(rule.key))
            continue;
        QByteArray token;
        bool isList = false;
        QStringList names;
        bool ok = false;
        switch (rule.reader) {
        case Reader::String: {
            s.skipBlanks();
            // A non-string id or content is skipped and leaves the field as it was.
            if (s.peek() != '"')
                return s.skipValue();
            QString text;
            const bool complete = s.readString(&text);
            // The only String keys are id and content, so any other key here is content.
            if (key == QLatin1String("id")) {
                fields.key = text;
            } else {
                fields.content = text;
                fields.hasContent = true;
            }
            return complete;
        }
        case Reader::Number: {
            const bool complete = s.readToken(&token);
            // Clamped to 0x7fffffff so it fits an int; a token with no leading digit gives 0.
            fields.version = int(qMin<quint64>(leadingNumber(token, &ok), 0x7fffffff));
            return complete;
        }
        case Reader::Boolean: {
            const bool complete = s.readToken(&token);
            fields.hasDeleted = true;
            // Only true or 1 count as deleted; hasDeleted records that the key was present,
            // whatever its value.
            fields.deleted = token == "true" || token == "1";
            return complete;
        }
        case Reader::Date: {
            const bool complete = s.readToken(&token);
            (key == QLatin1String("creationDate") ? fields.creationDate : fields.modificationDate) =
                dateFromToken(token);
            return complete;
        }
        case Reader::List: {
            const bool complete = s.readList(&isList, &names);
            if (key == QLatin1String("tags")) {
                // The has-flag records whether the value was an array; an empty array gives true
                // with no names.
                fields.hasTags = isList;
                fields.tags = names;
            } else {
                fields.hasSystemTags = isList;
                fields.systemTags = names;
            }
            return complete;
        }
        }
    }
    return s.skipValue();
}

// Walks the members of the object ahead: for each key, `readValue(key)`
// reads or skips its value and returns whether that value was complete.
// True when the object closed; false when it was cut off or malformed.
template<typename ReadValue> bool readMembers(Scanner &s, ReadValue readValue)
{
    // Anything before the first '{' is passed over.
    if (!s.findObjectStart())
        return false;
    while (true) {
        const int next = s.nextKey();
        // 0 means the object closed; -1 means the text ended first.
        if (next <= 0)
            return next == 0;
        QString key;
        // The value reader must leave the scanner just after its value; any step that fails ends
        // the object as incomplete.
        if (!s.readString(&key) || !s.skipColon() || !readValue(key))
            return false;
    }
}

bool decodeObject(Scanner &s, NoteFields &fields)
{
    return readMembers(s, [&](const QString &key) { return readNoteValue(s, key, fields); });
}

bool readEntry(Scanner &s, IndexEntry &entry)
{
    return readMembers(s, [&](const QString &key) {
        // id counts only as a string and d only as an object; other forms of them are skipped like
        // unknown keys.
        if (key == QLatin1String("id") && s.peek() == '"')
            return s.readString(&entry.key);
        if (key == QLatin1String("v")) {
            QByteArray token;
            bool ok = false;
            const bool complete = s.readToken(&token);
            entry.version = int(qMin<quint64>(leadingNumber(token, &ok), 0x7fffffff));
            return complete;
        }
        if (key == QLatin1String("d") && s.peek() == '{') {
            entry.hasData = true;
            return decodeObject(s, entry.data);
        }
        return s.skipValue();
    });
}

// Expects the scanner at '['; objects become entries and any other element is skipped.
bool readEntries(Scanner &s, QVector<IndexEntry> &entries)
{
    s.advance(); // the opening bracket
    while (true) {
        s.skipBlanks();
        if (s.atEnd())
            return false;
        const char c = s.peek();
        if (c == ']') {
            s.advance();
            return true;
        }
        if (c == '{') {
            IndexEntry entry;
            if (!readEntry(s, entry))
                return false;
            // An entry without an id is dropped even when its object closed properly.
            if (!entry.key.isEmpty())
                entries.append(std::move(entry));
            continue;
        }
        const int before = s.position();
        if (!s.skipValue())
            return false;
        if (s.position() == before)
            s.advance(); // a stray separator
    }
}

} // namespace

// Quoted names joined by ", " without brackets: names a and b give "a", "b".
QString listText(const QStringList &names)
{
    QString text;
    for (int i = 0; i < names.size(); ++i) {
        if (i > 0)
            text += QLatin1String(", ");
        text += QLatin1Char('"') + names.at(i) + QLatin1Char('"');
    }
    return text;
}

void appendEscaped(QByteArray &out, const QString &text)
{
    const AsciiEscapes &table = asciiEscapes();
    const QChar *data = text.constData();
    const int length = text.length();
    for (int i = 0; i < length; ++i) {
        const ushort unit = data[i].unicode();
        if (unit >= 1 && unit < 0x80) {
            if (const char *written = table.written[unit])
                out += written;
            else if (unit < 0x20)
                appendHex4(out, unit); // raw control characters are not JSON
            else
                out += char(unit);
        } else {
            appendHex4(out, unit);
        }
    }
}

QByteArray loginBody(const QString &username, const QString &password)
{
    QByteArray body;
    // Room for the fixed text plus every character escaped to two bytes; the array grows if
    // escapes are longer.
    body.reserve(32 + 2 * (username.size() + password.size()));
    body += "{\"username\":\"";
    appendEscaped(body, username);
    body += "\", \"password\":\"";
    appendEscaped(body, password);
    body += "\"}";
    return body;
}

QByteArray newNoteBody(const Note &note)
{
    const quint32 modified = secondsOf(note.modify);
    // A note with no creation date, or one secondsOf cannot read, is sent as created when it was
    // last modified.
    const quint32 created = note.create.isEmpty() || secondsOf(note.create) == UnreadableDate
        ? modified
        : secondsOf(note.create);
    QByteArray body;
    body.reserve(2 * note.content.size() + 256);
    body += "{\"tags\":";
    appendList(body, note.tags, ",");
    body += note.deleted ? ",\"deleted\":true" : ",\"deleted\":false";
    // shareURL and publishURL are always sent empty for a new note.
    body += ",\"shareURL\":\"\",\"publishURL\":\"\",\"systemTags\":";
    appendList(body, note.systemTags, ",");
    body += ",\"creationDate\":" + QByteArray::number(created);
    body += ",\"modificationDate\":" + QByteArray::number(modified);
    body += ",\"content\":\"";
    appendEscaped(body, note.content);
    body += "\"}";
    return body;
}

QByteArray modifyNoteBody(const Note &note)
{
    QByteArray body;
    body.reserve(2 * note.content.size() + 192);
    body += "{\"tags\":";
    appendList(body, note.tags, ",");
    body += ",\"systemTags\":";
    appendList(body, note.systemTags, ",");
    body += note.deleted ? ",\"deleted\":true" : ",\"deleted\":false";
    body += ",\"modificationDate\":" + QByteArray::number(secondsOf(note.modify));
    body += ",\"content\":\"";
    appendEscaped(body, note.content);
    body += "\"}";
    return body;
}

QByteArray tagsBody(const QStringList &names, bool systemTags)
{
    // Unlike the note bodies, these lists use ", " between names.
    QByteArray body = systemTags ? "{\"systemTags\": " : "{\"tags\": ";
    appendList(body, names, ", ");
    body += '}';
    return body;
}

QByteArray deletedBody(bool deleted)
{
    return deleted ? QByteArrayLiteral("{\"deleted\":true}")
                   : QByteArrayLiteral("{\"deleted\":false}");
}

quint32 secondsOf(const QString &dateText)
{
    // Needs at least 19 characters: date, one separator and time; anything after the seconds is
    // ignored.
    if (dateText.length() < 19)
        return UnreadableDate;
    const QDate date = QDate::fromString(dateText.left(10), QStringLiteral("yyyy-MM-dd"));
    const QTime time = QTime::fromString(dateText.mid(11, 8), QStringLiteral("hh:mm:ss"));
    const QChar separator = dateText.at(10);
    if (!date.isValid() || !time.isValid() ||
        (separator != QLatin1Char(' ') && separator != QLatin1Char('T')))
        return UnreadableDate;
    // Example: "1970-01-02 00:00:00" is one Julian day after EpochJulianDay, so 86400 seconds.
    const qint64 seconds =
        (date.toJulianDay() - EpochJulianDay) * 86400 + time.msecsSinceStartOfDay() / 1000;
    // Moments before 1970, or too late for a quint32, are unreadable too.
    if (seconds < 0 || seconds >= qint64(UnreadableDate))
        return UnreadableDate;
    return quint32(seconds);
}

QString dateTextOf(quint64 seconds)
{
    // The reverse of secondsOf: 3661 gives 1970-01-01 01:01:01.
    const QDate date = QDate::fromJulianDay(EpochJulianDay + qint64(seconds / 86400));
    const int inDay = int(seconds % 86400);
    char text[32];
    // The year is taken modulo 10000 so it keeps four digits and the text stays 19 characters
    // long.
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", date.year() % 10000,
                  date.month(), date.day(), inDay / 3600, inDay / 60 % 60, inDay % 60);
    return QString::fromLatin1(text, 19);
}

bool decodeNoteObject(NoteFields &fields, const QByteArray &text, int &position)
{
    Scanner s(text, position);
    const bool complete = decodeObject(s, fields);
    // The position is handed back even when the object was cut off, so the caller can see how far
    // reading got.
    position = s.position();
    return complete;
}

bool decodeNoteObject(NoteFields &fields, const QByteArray &text)
{
    int position = 0;
    return decodeNoteObject(fields, text, position);
}

IndexPage parseIndexPage(const QByteArray &text)
{
    IndexPage page;
    Scanner s(text, 0);
    bool sawIndex = false;
    // mark and current are taken only as strings, and index only as an array; other keys are
    // skipped.
    const bool closed = readMembers(s, [&](const QString &key) {
        if (key == QLatin1String("index")) {
            s.skipBlanks();
            if (s.peek() != '[')
                return s.skipValue();
            sawIndex = true;
            return readEntries(s, page.entries);
        }
        if (key == QLatin1String("mark") || key == QLatin1String("current")) {
            s.skipBlanks();
            if (s.peek() != '"')
                return s.skipValue();
            QString value;
            const bool complete = s.readString(&value);
            if (key == QLatin1String("mark")) {
                // An empty mark counts as no mark.
                page.hasMark = !value.isEmpty();
                page.mark = value;
            } else {
                page.current = value;
            }
            return complete;
        }
        return s.skipValue();
    });
    // A page counts as complete only if its object closed and it held an index array.
    page.complete = closed && sawIndex;
    return page;
}

LoginReply parseLoginReply(const QByteArray &text)
{
    LoginReply reply;
    Scanner s(text, 0);
    // complete is false when the object was cut off, but values read before that point are kept.
    reply.complete = readMembers(s, [&](const QString &key) {
        s.skipBlanks();
        if ((key == QLatin1String("access_token") || key == QLatin1String("userid")) &&
            s.peek() == '"')
            return s.readString(key == QLatin1String("userid") ? &reply.userId
                                                               : &reply.accessToken);
        return s.skipValue();
    });
    return reply;
}

QByteArray hideSecrets(const QByteArray &text)
{
    static const QByteArray name = QByteArrayLiteral("\"access_token\"");
    QByteArray out = text;
    int from = 0;
    while (true) {
        // Works on the raw text, so an "access_token" anywhere, at any depth, has its string value
        // replaced.
        const int at = out.indexOf(name, from);
        if (at < 0)
            return out;
        int p = at + name.size();
        while (p < out.size() && (isBlank(out.at(p)) || out.at(p) == ':'))
            ++p;
        // A key not followed by a string value is left as it is, and the search resumes after it.
        if (p >= out.size() || out.at(p) != '"') {
            from = p;
            continue;
        }
        const int start = p + 1;
        int q = start;
        // A backslash skips the next byte, so an escaped quotation mark does not end the value;
        // with no closing mark the rest of the text is replaced.
        while (q < out.size() && out.at(q) != '"') {
            if (out.at(q) == '\\')
                ++q;
            ++q;
        }
        out.replace(start, qMin(q, int(out.size())) - start, QByteArrayLiteral("<hidden>"));
        // Resumes after "<hidden>", which is 8 bytes, so the replacement is never searched again.
        from = start + 8;
    }
}

} // namespace NoteJson

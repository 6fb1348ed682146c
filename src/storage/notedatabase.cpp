#include "notedatabase.h"

#include "atomicfile.h"
#include "databasescanner.h"
#include "datadirectory.h"
#include "keepaside.h"
#include "notecollection.h"
#include "parallel.h"
#include "settings.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QXmlStreamReader>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each Latin-1 character in Base64, -1 when it is none.
constexpr std::array<signed char, 256> Base64Digits = [] {
    std::array<signed char, 256> digits {};
    for (auto &d : digits)
        d = -1;
    for (int i = 0; i < 64; ++i)
        digits[size_t(Base64Alphabet[i])] = static_cast<signed char>(i);
    return digits;
}();

// Fixed markup goes in with its length known at compile time.
template<int N> void put(QByteArray &out, const char (&text)[N])
{
    out.append(text, N - 1);
}

int base64Length(qint64 size)
{
    return int((size + 2) / 3 * 4);
}

// Encodes straight into the output: the file is mostly Base64, and going
// through QByteArray::toBase64 would allocate and copy every note twice.
void appendBase64(QByteArray &out, const QByteArray &bytes)
{
    const int size = bytes.size();
    if (size == 0)
        return;
    const int start = out.size();
    out.resize(start + base64Length(size));
    char *p = out.data() + start;
    const auto *in = reinterpret_cast<const uchar *>(bytes.constData());
    int i = 0;
    for (; i + 2 < size; i += 3) {
        const uint v = uint(in[i]) << 16 | uint(in[i + 1]) << 8 | uint(in[i + 2]);
        p[0] = Base64Alphabet[v >> 18];
        p[1] = Base64Alphabet[(v >> 12) & 63];
        p[2] = Base64Alphabet[(v >> 6) & 63];
        p[3] = Base64Alphabet[v & 63];
        p += 4;
    }
    if (i < size) {
        const bool two = i + 1 < size;
        const uint v = uint(in[i]) << 16 | (two ? uint(in[i + 1]) << 8 : 0u);
        p[0] = Base64Alphabet[v >> 18];
        p[1] = Base64Alphabet[(v >> 12) & 63];
        p[2] = two ? Base64Alphabet[(v >> 6) & 63] : '=';
        p[3] = '=';
    }
}

// The characters that XML 1.0 cannot hold at all, not even as a reference:
// control characters but tab and line breaks, lone surrogates, U+FFFE and
// U+FFFF. They are left out of what we write.
bool unwritable(uint c)
{
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    return (c >= 0xD800 && c <= 0xDFFF) || c == 0xFFFE || c == 0xFFFF;
}

// Keys, dates and the version: plain ASCII in practice, but a key comes from
// the service and can hold anything. Markup characters are escaped, a CR is
// kept as a reference (the reader would see a line feed), and what XML cannot
// hold is dropped, so that whatever arrives the file stays well-formed.
void appendText(QByteArray &out, const QString &text)
{
    const int size = text.size();
    const QChar *chars = text.constData();
    bool simple = true;
    for (int i = 0; i < size && simple; ++i) {
        const ushort c = chars[i].unicode();
        simple = c >= 0x20 && c < 0x7f && c != '&' && c != '<' && c != '>';
    }
    if (simple) {
        const int start = out.size();
        out.resize(start + size);
        char *p = out.data() + start;
        for (int i = 0; i < size; ++i)
            p[i] = char(chars[i].unicode());
        return;
    }
    QString escaped;
    escaped.reserve(size + 16);
    for (int i = 0; i < size; ++i) {
        const QChar c = chars[i];
        if (c.isHighSurrogate() && i + 1 < size && chars[i + 1].isLowSurrogate()) {
            escaped += c;
            escaped += chars[++i];
            continue;
        }
        switch (c.unicode()) {
        case '&':
            escaped += QLatin1String("&amp;");
            break;
        case '<':
            escaped += QLatin1String("&lt;");
            break;
        case '>':
            escaped += QLatin1String("&gt;");
            break;
        case '\r':
            escaped += QLatin1String("&#13;");
            break;
        default:
            if (!unwritable(c.unicode()))
                escaped += c;
        }
    }
    out.append(escaped.toUtf8());
}

// A text's UTF-8 for Base64. A zero character would end the text for every
// reader (they stop at the first zero byte, as files have always been read),
// losing all after it; it is left out instead.
QByteArray utf8WithoutZeros(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    if (std::memchr(bytes.constData(), 0, size_t(bytes.size())))
        bytes.replace(QByteArray(1, '\0'), QByteArray());
    return bytes;
}

void appendFlag(QByteArray &out, bool value)
{
    if (value)
        put(out, "true");
    else
        put(out, "false");
}

void appendNumber(QByteArray &out, int value)
{
    char digits[16];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, int(end - digits));
}

// Tag texts joined with commas: a tag name that itself holds a comma reads
// back as two tags. The format has always been this way.
void appendTagLine(QByteArray &out, const QStringList &list, bool system)
{
    if (list.isEmpty())
        return;
    const QString joined = list.join(QLatin1Char(','));
    if (joined.isEmpty())
        return;
    if (system)
        put(out, "\t\t<systemtags>");
    else
        put(out, "\t\t<tags>");
    appendBase64(out, utf8WithoutZeros(joined));
    if (system)
        put(out, "</systemtags>\n");
    else
        put(out, "</tags>\n");
}

// Written from a Note or from a NoteRecord copied off one: both have the
// same stored fields under the same names.
template<typename N> void appendNote(QByteArray &out, const N &note)
{
    put(out, "\t<object>\n\t\t<create>");
    appendText(out, note.create);
    put(out, "</create>\n\t\t<modify>");
    appendText(out, note.modify);
    put(out, "</modify>\n\t\t<key>");
    appendText(out, note.key);
    put(out, "</key>\n\t\t<sync>");
    appendFlag(out, note.sync);
    put(out, "</sync>\n\t\t<edit>");
    appendFlag(out, note.edit);
    put(out, "</edit>\n\t\t<delete>");
    appendFlag(out, note.deleted);
    put(out, "</delete>\n");
    if (note.version != 0) {
        put(out, "\t\t<version>");
        appendNumber(out, note.version);
        put(out, "</version>\n");
    }
    appendTagLine(out, note.tags, false);
    appendTagLine(out, note.systemTags, true);
    put(out, "\t\t<filemodify>");
    appendText(out, note.filemodify);
    put(out, "</filemodify>\n\t\t<content>");
    appendBase64(out, utf8WithoutZeros(note.content));
    put(out, "</content>\n\t</object>\n");
}

// A note without key and text was never typed into nor synchronised.
template<typename N> bool isBlank(const N &note)
{
    return note.key.isEmpty() && note.content.isEmpty();
}

// The output size if every text were ASCII, so that one allocation usually
// holds the whole file.
int estimatedSize(const QVector<Note *> &notes, const TagList &tags)
{
    const qint64 perNote = 256;
    qint64 size = 128;
    for (int i = TagList::FirstUserTag; i < tags.size(); ++i)
        size += 2 * (base64Length(tags.at(i)->name.size()) + 24);
    for (const Note *note : notes)
        size += perNote + base64Length(note->content.size()) + note->key.size();
    return int(qMin<qint64>(size, std::numeric_limits<int>::max() / 2));
}

// Decodes Base64 piece by piece, exactly as QByteArray::fromBase64 does by
// default: characters outside the alphabet (padding, line breaks, anything
// else) are skipped and the bit stream simply continues.
class Base64Decoder
{
public:
    void reset()
    {
        size = 0;
        bits = 0;
        bitCount = 0;
    }

    void feed(QStringView piece) { feedChars(piece.data(), int(piece.size())); }
    void feed(const char *bytes, int length) { feedChars(bytes, length); }

    // The decoded UTF-8 without its zero bytes. A zero byte once ended a
    // text, and a file written elsewhere may still hold one: it is left
    // out, as the writer does, so that nothing after it is lost.
    QString text() const
    {
        // An empty element never allocated the buffer: no pointer to search.
        if (size == 0)
            return QString();
        if (!std::memchr(buffer.data(), 0, size_t(size)))
            return QString::fromUtf8(buffer.data(), size);
        QByteArray bytes(buffer.data(), size);
        bytes.replace(QByteArray(1, '\0'), QByteArray());
        return QString::fromUtf8(bytes);
    }

private:
    template<typename Char> void feedChars(const Char *p, int length)
    {
        if (size_t(size) + size_t(length) > buffer.size())
            buffer.resize(size_t(size) + size_t(length));
        // Locals, not members: stores through `out` could otherwise alias
        // them and force a memory round trip per character.
        char *out = buffer.data();
        int n = size;
        uint acc = bits;
        int accBits = bitCount;
        const Char *const end = p + length;
        while (p != end) {
            // Four alphabet characters in a row make three bytes at once:
            // the whole of a note's text but its line breaks and tail.
            if (accBits == 0 && end - p >= 4) {
                const int a = digit(p[0]);
                const int b = digit(p[1]);
                const int c = digit(p[2]);
                const int d = digit(p[3]);
                if ((a | b | c | d) >= 0) {
                    const uint v = uint(a) << 18 | uint(b) << 12 | uint(c) << 6 | uint(d);
                    out[n] = char(v >> 16);
                    out[n + 1] = char(v >> 8);
                    out[n + 2] = char(v);
                    n += 3;
                    p += 4;
                    continue;
                }
            }
            const int value = digit(*p++);
            if (value < 0)
                continue;
            acc = (acc << 6) | uint(value);
            accBits += 6;
            if (accBits >= 8) {
                accBits -= 8;
                out[n++] = char(acc >> accBits);
                acc &= (1u << accBits) - 1;
            }
        }
        size = n;
        bits = acc;
        bitCount = accBits;
    }

    // The value of a Base64 character, or -1 for anything else.
    static int digit(QChar c)
    {
        const ushort u = c.unicode();
        return u < 256 ? Base64Digits[u] : -1;
    }
    static int digit(char c) { return Base64Digits[uchar(c)]; }

    std::vector<char> buffer;
    int size = 0;
    uint bits = 0;
    int bitCount = 0;
};

enum class RootChild {
    Other,
    Dbv,
    Tag,
    ListTag,
    Object,
};

enum class Field {
    Other,
    Create,
    Modify,
    Key,
    Sync,
    Edit,
    Delete,
    Version,
    Tags,
    SystemTags,
    Content,
    FileModify,
};

// Names are compared whole, prefix included, like a DOM tag name; XML names
// hold no white space, so there is nothing to trim. `Name` is a QStringView
// from the streaming reader or a QLatin1String from the scanner.
template<typename Name> RootChild rootChildOf(const Name &name)
{
    if (name == QLatin1String("object"))
        return RootChild::Object;
    if (name == QLatin1String("tag"))
        return RootChild::Tag;
    if (name == QLatin1String("listtag"))
        return RootChild::ListTag;
    if (name == QLatin1String("dbv"))
        return RootChild::Dbv;
    return RootChild::Other;
}

template<typename Name> Field fieldOf(const Name &name)
{
    // Most frequent first.
    if (name == QLatin1String("content"))
        return Field::Content;
    if (name == QLatin1String("create"))
        return Field::Create;
    if (name == QLatin1String("modify"))
        return Field::Modify;
    if (name == QLatin1String("key"))
        return Field::Key;
    if (name == QLatin1String("sync"))
        return Field::Sync;
    if (name == QLatin1String("edit"))
        return Field::Edit;
    if (name == QLatin1String("delete"))
        return Field::Delete;
    if (name == QLatin1String("version"))
        return Field::Version;
    if (name == QLatin1String("tags"))
        return Field::Tags;
    if (name == QLatin1String("systemtags"))
        return Field::SystemTags;
    if (name == QLatin1String("filemodify"))
        return Field::FileModify;
    return Field::Other;
}

const int DateLength = 19;

QString dateOf(QStringView text)
{
    QStringView date = text.trimmed().left(DateLength);
    // Never half a character, which no file could hold again.
    if (!date.isEmpty() && date.back().isHighSurrogate())
        date.chop(1);
    return date.toString();
}

bool flagOf(QStringView text)
{
    return text.trimmed() == QLatin1String("true");
}

// Turns the elements of a file into notes and tags, whichever reader found
// them, so that both give the same content for the same file. An element's
// text comes from a `Text` offering plain(), the text as XML reports it (line
// ends made "\n"), valid until the next call, and base64(), the decoded text.
class ContentBuilder
{
public:
    ContentBuilder(const NoteFileSettings &fs, DatabaseContent &content)
        : fs(fs)
        , content(content)
    { }

    template<typename Text> void rootChild(RootChild kind, Text &text)
    {
        switch (kind) {
        case RootChild::Tag:
            content.tags.addByName(text.base64());
            break;
        case RootChild::ListTag: {
            // An empty name never becomes a tag, nor part of the filter.
            Tag *tag = content.tags.addByName(text.base64());
            if (!tag)
                break;
            if (!content.hasListTags) {
                // A saved filter replaces the default "[All Notes]".
                content.hasListTags = true;
                content.tags.at(0)->listSelected = false;
            }
            tag->listSelected = true;
            break;
        }
        case RootChild::Dbv:
            content.version = text.plain().toString();
            break;
        case RootChild::Object:
        case RootChild::Other:
            // The readers go into objects and past unknown elements themselves.
            break;
        }
    }

    void beginNote()
    {
        note = std::make_unique<Note>(fs.fileMode, fs.folder, fs.encoding, fs.includeTitle);
        // The tag texts below are split by the rule of this version.
        note->dbVersion = content.version;
    }

    template<typename Text> void field(Field field, Text &text)
    {
        switch (field) {
        case Field::Create:
            note->create = dateOf(text.plain());
            break;
        case Field::Modify:
            note->modify = dateOf(text.plain());
            if (note->create.isEmpty())
                note->create = note->modify;
            break;
        case Field::Key:
            note->key = text.plain().trimmed().toString();
            break;
        case Field::Sync:
            note->sync = flagOf(text.plain());
            break;
        case Field::Edit:
            note->edit = flagOf(text.plain());
            break;
        case Field::Delete:
            note->deleted = flagOf(text.plain());
            break;
        case Field::Version:
            note->version = text.plain().trimmed().toInt();
            break;
        case Field::Tags:
            note->setTags(text.base64());
            for (const QString &tag : std::as_const(note->tags))
                content.tags.addByName(tag);
            break;
        case Field::SystemTags:
            note->setSystemTags(text.base64());
            break;
        case Field::Content:
            // Words are counted for all notes at the end, on both cores.
            note->setContent(text.base64(), false);
            break;
        case Field::FileModify:
            note->filemodify = dateOf(text.plain());
            break;
        case Field::Other:
            // The readers skip unknown elements themselves.
            break;
        }
    }

    void endNote() { content.notes.push_back(std::move(note)); }

private:
    const NoteFileSettings &fs;
    DatabaseContent &content;
    std::unique_ptr<Note> note; // the one being read
};

// Reads any well-formed file with QXmlStreamReader, which also finds every
// way a file can be broken.
class DatabaseParser
{
public:
    DatabaseParser(QXmlStreamReader &xml, const NoteFileSettings &fs, DatabaseContent &content)
        : xml(xml)
        , builder(fs, content)
    { }

    void readRootChild()
    {
        const RootChild kind = rootChildOf(xml.qualifiedName());
        if (kind == RootChild::Object)
            readObject();
        else if (kind == RootChild::Other)
            xml.skipCurrentElement();
        else
            builder.rootChild(kind, *this);
    }

    // The Text of ContentBuilder for the current element; plain() gives the
    // text in a scratch buffer that is reused for every field.
    QStringView plain()
    {
        scratch.resize(0);
        forEachTextPiece([this](QStringView piece) { scratch.append(piece); });
        return QStringView(scratch);
    }

    QString base64()
    {
        decoder.reset();
        forEachTextPiece([this](QStringView piece) { decoder.feed(piece); });
        return decoder.text();
    }

private:
    // Calls `use` with each piece of the current element's text, that of
    // nested elements included (what a DOM text() gives), and stops after the
    // element's end tag. The pieces are consumed as they come, so a large note
    // is never copied as UTF-16 text.
    template<typename Use> void forEachTextPiece(Use &&use)
    {
        int depth = 1;
        while (depth > 0 && !xml.hasError()) {
            switch (xml.readNext()) {
            case QXmlStreamReader::Characters:
            case QXmlStreamReader::EntityReference:
                use(xml.text());
                break;
            case QXmlStreamReader::StartElement:
                ++depth;
                break;
            case QXmlStreamReader::EndElement:
                --depth;
                break;
            default:
                break;
            }
        }
    }

    void readObject()
    {
        builder.beginNote();
        while (xml.readNextStartElement()) {
            const Field field = fieldOf(xml.qualifiedName());
            if (field == Field::Other)
                xml.skipCurrentElement();
            else
                builder.field(field, *this);
        }
        builder.endNote();
    }

    QXmlStreamReader &xml;
    ContentBuilder builder;
    QString scratch;
    Base64Decoder decoder;
};

// The bytes that may stand between two tags in a file the scanner accepts:
// printable ASCII but the markup characters, and tabs and line breaks. Both
// readers see such a text alike; ">" is left out as well, so that no "]]>"
// (an error in XML text) can get through.
constexpr std::array<bool, 256> PlainBytes = [] {
    std::array<bool, 256> plain {};
    for (int c = 0x20; c < 0x7f; ++c)
        plain[size_t(c)] = c != '<' && c != '&' && c != '>';
    plain['\t'] = plain['\n'] = plain['\r'] = true;
    return plain;
}();

bool isXmlSpace(char c)
{
    return c == ' ' || c == '\n' || c == '\t' || c == '\r';
}

// Whether every byte of the text is one of PlainBytes.
bool isPlainText(const char *p, const char *end)
{
    // Eight bytes at a time while none of them is below 0x20, above 0x7e,
    // "&" or ">": what a Base64 text consists of.
    constexpr quint64 Ones = 0x0101010101010101ull;
    constexpr quint64 Highs = 0x8080808080808080ull;
    const auto hasZeroByte = [](quint64 v) { return (v - Ones) & ~v & Highs; };
    while (end - p >= 8) {
        quint64 v;
        std::memcpy(&v, p, 8);
        const quint64 odd = ((v - 0x20 * Ones) | (v + Ones) | v) & Highs;
        if (odd || hasZeroByte(v ^ ('&' * Ones)) || hasZeroByte(v ^ ('>' * Ones)))
            break;
        p += 8;
    }
    for (; p != end; ++p) {
        if (!PlainBytes[uchar(*p)])
            return false;
    }
    return true;
}

// Reads files in exactly the shape databaseText writes (any white space
// between elements and CRLF line ends allowed) straight from the bytes,
// several times faster than QXmlStreamReader, and gives up at the first thing
// outside that shape: a comment, CDATA, a reference, an attribute, an unknown
// or empty element, nesting, a byte that is not plain ASCII, a missing end.
// What it accepts is well-formed XML that QXmlStreamReader reports the same
// way, so both readers make the same content of it; everything else is left
// to QXmlStreamReader. The device is read in chunks, so that a file of
// 150 MB is never in memory whole.
class DatabaseScanner
{
public:
    DatabaseScanner(QIODevice *device, int chunkSize, const NoteFileSettings &fs,
                    DatabaseContent &content)
        : device(device)
        , capacity(size_t(qMax(chunkSize, 1)))
        , data(new char[capacity])
        , builder(fs, content)
    { }

    bool scan()
    {
        if (!declaration() || !skipSpace() || !literal("<database>"))
            return false;
        for (;;) {
            Name name;
            const Next next = nextChild(&name);
            if (next == Next::Broken)
                return false;
            if (next == Next::End)
                break;
            const RootChild kind = rootChildOf(name.latin1());
            if (kind == RootChild::Other)
                return false;
            if (kind == RootChild::Object) {
                if (!object())
                    return false;
                continue;
            }
            Text text(*this);
            if (!textAndEndTag(name, &text))
                return false;
            builder.rootChild(kind, text);
        }
        if (!literal("</database>") || !skipSpace())
            return false;
        return at == filled && atEnd && !failed;
    }

    // The Text of ContentBuilder: a text between two tags, in the buffer.
    struct Text
    {
        explicit Text(DatabaseScanner &scanner)
            : scanner(scanner)
        { }

        QStringView plain()
        {
            // XML reports every CRLF and every lone CR as one LF.
            QString &out = scanner.scratch;
            out.resize(int(end - begin));
            QChar *chars = out.data();
            int n = 0;
            for (const char *p = begin; p != end; ++p) {
                char c = *p;
                if (c == '\r') {
                    if (p + 1 != end && p[1] == '\n')
                        continue;
                    c = '\n';
                }
                chars[n++] = QLatin1Char(c);
            }
            out.resize(n);
            return QStringView(out);
        }

        QString base64()
        {
            Base64Decoder &decoder = scanner.decoder;
            decoder.reset();
            decoder.feed(begin, int(end - begin));
            return decoder.text();
        }

        DatabaseScanner &scanner;
        const char *begin = nullptr;
        const char *end = nullptr;
    };

private:
    // An element name copied out of the buffer, which may move on.
    struct Name
    {
        static constexpr int MaxLength = 15;
        char chars[MaxLength];
        int length = 0;
        QLatin1String latin1() const { return QLatin1String(chars, length); }
    };

    // Makes at least `count` bytes from `at` on available in the buffer,
    // reading on; false when the data ends first or cannot be read.
    bool available(size_t count) { return filled - at >= count || readOn(count); }

    bool readOn(size_t count)
    {
        // Beyond what QString could hold, whatever the file says.
        if (count > size_t(std::numeric_limits<int>::max() / 2))
            return false;
        while (filled - at < count) {
            if (atEnd)
                return false;
            // Only the element being read is kept.
            if (at > 0) {
                std::memmove(data.get(), data.get() + at, filled - at);
                filled -= at;
                at = 0;
            }
            // One element larger than the buffer: the buffer grows.
            if (filled == capacity || count > capacity) {
                const size_t larger = qMax(capacity * 2, count);
                std::unique_ptr<char[]> grown(new char[larger]);
                std::memcpy(grown.get(), data.get(), filled);
                data = std::move(grown);
                capacity = larger;
            }
            const qint64 got = device->read(data.get() + filled, qint64(capacity - filled));
            if (got <= 0) {
                atEnd = true;
                failed = got < 0;
                return false;
            }
            filled += size_t(got);
        }
        return true;
    }

    // Skips white space up to the next other byte or the end of the data;
    // false only when the device fails.
    bool skipSpace()
    {
        for (;;) {
            while (at < filled && isXmlSpace(data[at]))
                ++at;
            if (at < filled || !readOn(1))
                return !failed;
        }
    }

    template<int N> bool literal(const char (&text)[N])
    {
        const size_t length = N - 1;
        if (!available(length) || std::memcmp(data.get() + at, text, length) != 0)
            return false;
        at += length;
        return true;
    }

    bool declaration()
    {
        // The first as written, the second as many hand-written files begin.
        return literal("<?xml version=\"1.0\" standalone=\"yes\"?>") ||
            literal("<?xml version=\"1.0\"?>");
    }

    // A start tag "<name>", the name in lower-case letters only: no
    // attribute, no white space, no empty element.
    bool startTag(Name *name)
    {
        for (size_t i = 1;; ++i) {
            if (!available(i + 1))
                return false;
            const char c = data[at + i];
            if (c == '>' && i > 1) {
                at += i + 1;
                return true;
            }
            if (c < 'a' || c > 'z' || name->length == Name::MaxLength)
                return false;
            name->chars[name->length++] = c;
        }
    }

    // After a start tag: the text up to the next "<", which must begin the
    // matching end tag. The text stays valid until the buffer is next read
    // into.
    bool textAndEndTag(const Name &name, Text *text)
    {
        size_t length = 0; // of the text
        for (size_t searched = 0;;) {
            const char *from = data.get() + at + searched;
            const void *open = std::memchr(from, '<', filled - at - searched);
            if (open) {
                length = size_t(static_cast<const char *>(open) - (data.get() + at));
                break;
            }
            searched = filled - at;
            if (!available(searched + 1))
                return false;
        }
        const size_t nameLength = size_t(name.length);
        if (!available(length + nameLength + 3))
            return false;
        const char *begin = data.get() + at;
        const char *close = begin + length;
        if (close[1] != '/' || std::memcmp(close + 2, name.chars, nameLength) != 0 ||
            close[2 + nameLength] != '>' || !isPlainText(begin, close))
            return false;
        text->begin = begin;
        text->end = close;
        at += length + nameLength + 3;
        return true;
    }

    enum class Next { Child, End, Broken };

    // Past the white space to the next tag: the start tag of a child (its
    // name read), or the parent's end tag (left for the caller to check).
    Next nextChild(Name *name)
    {
        if (!skipSpace() || !available(2) || data[at] != '<')
            return Next::Broken;
        if (data[at + 1] == '/')
            return Next::End;
        return startTag(name) ? Next::Child : Next::Broken;
    }

    // After "<object>": the fields and "</object>".
    bool object()
    {
        builder.beginNote();
        for (;;) {
            Name name;
            const Next next = nextChild(&name);
            if (next == Next::Broken)
                return false;
            if (next == Next::End)
                break;
            const Field field = fieldOf(name.latin1());
            Text text(*this);
            if (field == Field::Other || !textAndEndTag(name, &text))
                return false;
            builder.field(field, text);
        }
        if (!literal("</object>"))
            return false;
        builder.endNote();
        return true;
    }

    QIODevice *device;
    size_t capacity;
    std::unique_ptr<char[]> data;
    size_t at = 0; // the first byte not yet consumed
    size_t filled = 0; // the end of the bytes read
    bool atEnd = false; // nothing more to read
    bool failed = false; // the device reported an error
    ContentBuilder builder;
    QString scratch;
    Base64Decoder decoder;
};

// Both readers count the words the same way once all notes are in.
void countWords(DatabaseContent &content)
{
    auto &notes = content.notes;
    runInTwoParts(int(notes.size()), NoteCollection::ParallelThreshold,
                  [&notes](int begin, int end, int) {
                      for (int i = begin; i < end; ++i)
                          notes[size_t(i)]->countWordsIfUnset();
                  });
}

QString databasePath(const QString &path, Settings *settings)
{
    if (!path.isEmpty())
        return path;
    return dataDirectory(settings) + QLatin1Char('/') + DatabaseFileName;
}

} // namespace

bool scanDatabase(QIODevice *device, const NoteFileSettings &fs, DatabaseContent *content,
                  int chunkSize)
{
    *content = DatabaseContent();
    bool ok;
    {
        DatabaseScanner scanner(device, chunkSize, fs, *content);
        ok = scanner.scan();
    }
    if (!ok) {
        // Whatever was read so far goes, before another reader starts.
        *content = DatabaseContent();
        return false;
    }
    countWords(*content);
    return true;
}

DatabaseReadResult streamDatabase(QIODevice *device, const NoteFileSettings &fs,
                                  DatabaseContent *content, QString *errorText)
{
    *content = DatabaseContent();
    // Streamed from the device: a database of 100 MB is never held as a
    // document tree, nor read into memory as a whole first.
    QXmlStreamReader xml(device);
    // A prefixed name is just a name to us (and an unknown one), not an error.
    xml.setNamespaceProcessing(false);
    {
        DatabaseParser parser(xml, fs, *content);
        if (xml.readNextStartElement()) {
            while (xml.readNextStartElement())
                parser.readRootChild();
        }
    }
    // Read on to the end: a file broken anywhere, even after the last note,
    // is not accepted, since saving would then silently drop the broken part.
    while (!xml.atEnd() && !xml.hasError())
        xml.readNext();
    if (xml.hasError()) {
        if (errorText) {
            *errorText = QStringLiteral("%1 (line %2, column %3)")
                             .arg(xml.errorString())
                             .arg(xml.lineNumber())
                             .arg(xml.columnNumber());
        }
        *content = DatabaseContent();
        return DatabaseReadResult::Unreadable;
    }
    countWords(*content);
    return DatabaseReadResult::Ok;
}

DatabaseReadResult parseDatabase(QIODevice *device, const NoteFileSettings &fs,
                                 DatabaseContent *content, QString *errorText)
{
    // The scanner reads files as this program writes them; anything else it
    // declines, and the streaming reader starts over from the same place.
    if (!device->isSequential()) {
        const qint64 start = device->pos();
        if (scanDatabase(device, fs, content))
            return DatabaseReadResult::Ok;
        if (!device->seek(start)) {
            if (errorText)
                *errorText = device->errorString();
            return DatabaseReadResult::Unreadable;
        }
    }
    return streamDatabase(device, fs, content, errorText);
}

DatabaseReadResult readDatabaseFile(const QString &path, const NoteFileSettings &fs,
                                    DatabaseContent *content, QString *errorText, FileStamp *stamp)
{
    *content = DatabaseContent();
    if (stamp)
        *stamp = FileStamp();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return DatabaseReadResult::Missing;
        if (errorText)
            *errorText = file.errorString();
        return DatabaseReadResult::Unreadable;
    }
    if (stamp) {
        // The file that was opened, whatever replaces the name meanwhile.
        *stamp = fileStamp(file.handle());
        if (!stamp->exists)
            *stamp = fileStamp(path);
    }
    return parseDatabase(&file, fs, content, errorText);
}

namespace {

// The user tags as the file stores them: from the tag list, or from a
// snapshot's copy of it.
void appendTag(QByteArray &out, const QString &tagName, bool listSelected)
{
    const QByteArray name = utf8WithoutZeros(tagName);
    put(out, "\t<tag>");
    appendBase64(out, name);
    put(out, "</tag>\n");
    if (listSelected) {
        put(out, "\t<listtag>");
        appendBase64(out, name);
        put(out, "</listtag>\n");
    }
}

void appendTags(QByteArray &out, const TagList &tags)
{
    // The two pseudo-tags are made by every program start, never stored.
    for (int i = TagList::FirstUserTag; i < tags.size(); ++i)
        appendTag(out, tags.at(i)->name, tags.at(i)->listSelected);
}

void appendTags(QByteArray &out, const QVector<DatabaseSnapshot::TagRecord> &tags)
{
    for (const DatabaseSnapshot::TagRecord &tag : tags)
        appendTag(out, tag.name, tag.listSelected);
}

const Note &recordOf(const Note *note)
{
    return *note;
}

const NoteRecord &recordOf(const NoteRecord &note)
{
    return note;
}

// Builds the file in pieces of about `chunk` bytes, handing each to `sink`;
// stops early when the sink fails. `notes` holds Note pointers or records.
template<typename Notes, typename Tags, typename Sink>
bool buildDatabase(const Notes &notes, const Tags &tags, int chunk, Sink sink)
{
    QByteArray out;
    out.reserve(chunk + (64 << 10));
    put(out, "<?xml version=\"1.0\" standalone=\"yes\"?>\n<database>\n\t<dbv>");
    appendText(out, DatabaseVersion);
    put(out, "</dbv>\n");
    appendTags(out, tags);
    for (const auto &item : notes) {
        const auto &note = recordOf(item);
        if (!isBlank(note))
            appendNote(out, note);
        if (out.size() >= chunk) {
            if (!sink(out))
                return false;
            out.resize(0);
        }
    }
    put(out, "</database>\n");
    return sink(out);
}

// Writes the file atomically through `build`, which hands the pieces to the
// sink it is given.
template<typename Build>
bool writeDatabasePieces(const QString &path, Build build, QString *errorText, FileStamp *written)
{
    // Written in pieces: a collection of 100,000 notes makes a file of well
    // over 100 MB, which need not sit in memory beside the notes.
    AtomicFile file(path);
    bool ok = file.open() && build([&file](const QByteArray &piece) { return file.write(piece); });
    // Taken before the rename, which keeps it: after it, another program
    // could already have put its own file in place.
    FileStamp stamp;
    if (ok && written)
        stamp = fileStamp(file.handle());
    ok = ok && file.commit();
    if (!ok && errorText)
        *errorText = file.errorString();
    if (ok && written)
        *written = stamp.exists ? stamp : fileStamp(path);
    return ok;
}

} // namespace

QByteArray databaseText(const QVector<Note *> &notes, const TagList &tags)
{
    QByteArray all;
    all.reserve(estimatedSize(notes, tags));
    buildDatabase(notes, tags, 1 << 20, [&all](const QByteArray &piece) {
        all += piece;
        return true;
    });
    return all;
}

QByteArray databaseText(const DatabaseSnapshot &snapshot)
{
    QByteArray all;
    buildDatabase(snapshot.notes, snapshot.tags, 1 << 20, [&all](const QByteArray &piece) {
        all += piece;
        return true;
    });
    return all;
}

bool writeDatabaseFile(const QString &path, const QVector<Note *> &notes, const TagList &tags,
                       QString *errorText, FileStamp *written)
{
    return writeDatabasePieces(
        path, [&](const auto &sink) { return buildDatabase(notes, tags, 4 << 20, sink); },
        errorText, written);
}

bool writeDatabaseFile(const QString &path, const DatabaseSnapshot &snapshot, QString *errorText,
                       FileStamp *written)
{
    return writeDatabasePieces(
        path,
        [&](const auto &sink) {
            return buildDatabase(snapshot.notes, snapshot.tags, 4 << 20, sink);
        },
        errorText, written);
}

NoteRecord NoteRecord::of(const Note &note)
{
    NoteRecord record;
    record.create = note.create;
    record.modify = note.modify;
    record.key = note.key;
    record.filemodify = note.filemodify;
    record.content = note.content;
    record.tags = note.tags;
    record.systemTags = note.systemTags;
    record.version = note.version;
    record.sync = note.sync;
    record.edit = note.edit;
    record.deleted = note.deleted;
    return record;
}

void DatabaseSnapshot::takeTags(const TagList &list)
{
    tags.clear();
    tags.reserve(qMax(0, list.size() - TagList::FirstUserTag));
    for (int i = TagList::FirstUserTag; i < list.size(); ++i)
        tags.append({list.at(i)->name, list.at(i)->listSelected});
}

QString moveAsideUnreadable(const QString &path, const QDateTime &now)
{
    return keepAside(path, QStringLiteral("unreadable"), now);
}

DatabaseLoad loadDatabaseFile(const QString &file, const NoteFileSettings &fs,
                              DatabaseContent *content, bool protectUnreadable)
{
    DatabaseLoad load;
    load.result = readDatabaseFile(file, fs, content, &load.errorText, &load.stamp);
    switch (load.result) {
    case DatabaseReadResult::Missing:
        break;
    case DatabaseReadResult::Unreadable:
        if (protectUnreadable) {
            load.movedAsidePath = moveAsideUnreadable(file, QDateTime::currentDateTime());
            if (!load.movedAsidePath.isEmpty())
                load.stamp = FileStamp();
        }
        break;
    case DatabaseReadResult::Ok:
        load.ok = true;
        load.hasListTags = content->hasListTags;
        break;
    }
    return load;
}

DatabaseLoad readDatabase(const QString &path, Settings *settings, const NoteFileSettings &fs,
                          NoteCollection *collection, TagList *tags, bool protectUnreadable)
{
    DatabaseContent content;
    const DatabaseLoad load =
        loadDatabaseFile(databasePath(path, settings), fs, &content, protectUnreadable);
    if (load.ok) {
        collection->replaceAll(std::move(content.notes));
        *tags = std::move(content.tags);
    }
    return load;
}

namespace {

// Writes the file through `write`, unless another program replaced it since
// `disk` saw it: that file is then kept aside first, so that its notes are
// never lost under ours.
template<typename Write>
bool writeCheckingDisk(const QString &file, DiskVersion *disk, QString *errorText, Write write)
{
    disk->keptAside.clear();
    if (disk->valid) {
        const FileStamp now = fileStamp(file);
        if (now.exists && now != disk->known) {
            disk->keptAside =
                keepAside(file, QStringLiteral("conflict"), QDateTime::currentDateTime());
            if (disk->keptAside.isEmpty()) {
                if (errorText) {
                    *errorText = QStringLiteral(
                        "The file was changed by another program since it was read, and "
                        "that version could not be kept aside.");
                }
                return false;
            }
        }
    }
    FileStamp written;
    if (!write(&written))
        return false;
    disk->remember(written);
    return true;
}

} // namespace

bool writeDatabase(const QString &path, Settings *settings, const NoteCollection &collection,
                   const TagList &tags, QString *errorText, DiskVersion *disk)
{
    const QString file = databasePath(path, settings);
    if (!disk)
        return writeDatabaseFile(file, collection.notes(), tags, errorText);
    return writeCheckingDisk(file, disk, errorText, [&](FileStamp *written) {
        return writeDatabaseFile(file, collection.notes(), tags, errorText, written);
    });
}

bool writeDatabase(const QString &file, const DatabaseSnapshot &snapshot, QString *errorText,
                   DiskVersion *disk)
{
    return writeCheckingDisk(file, disk, errorText, [&](FileStamp *written) {
        return writeDatabaseFile(file, snapshot, errorText, written);
    });
}

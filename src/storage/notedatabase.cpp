#include "notedatabase.h"

#include "atomicfile.h"
#include "datadirectory.h"
#include "notecollection.h"
#include "parallel.h"
#include "settings.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSet>
#include <QXmlStreamReader>

#include <array>
#include <charconv>
#include <cstring>
#include <limits>

namespace {

constexpr char Base64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of each ASCII character in Base64, -1 when it is none.
constexpr std::array<signed char, 128> Base64Digits = [] {
    std::array<signed char, 128> digits {};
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

// Dates, keys and the version are plain ASCII in practice; anything else
// still comes out as UTF-8.
void appendText(QByteArray &out, const QString &text)
{
    const int size = text.size();
    const QChar *chars = text.constData();
    for (int i = 0; i < size; ++i) {
        if (chars[i].unicode() >= 0x80) {
            out.append(text.toUtf8());
            return;
        }
    }
    const int start = out.size();
    out.resize(start + size);
    char *p = out.data() + start;
    for (int i = 0; i < size; ++i)
        p[i] = char(chars[i].unicode());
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
    appendBase64(out, joined.toUtf8());
    if (system)
        put(out, "</systemtags>\n");
    else
        put(out, "</tags>\n");
}

void appendNote(QByteArray &out, const Note &note)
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
    appendBase64(out, note.content.toUtf8());
    put(out, "</content>\n\t</object>\n");
}

// A note without key and text was never typed into nor synchronised.
bool isBlank(const Note &note)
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

    void feed(const QStringRef &piece)
    {
        const int length = piece.size();
        if (size_t(size) + size_t(length) > buffer.size())
            buffer.resize(size_t(size) + size_t(length));
        // Locals, not members: stores through `out` could otherwise alias
        // them and force a memory round trip per character.
        char *out = buffer.data();
        int n = size;
        uint acc = bits;
        int accBits = bitCount;
        const QChar *p = piece.unicode();
        const QChar *const end = p + length;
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

    // The decoded UTF-8 up to the first zero byte, as the old database
    // reader stored texts.
    QString text() const
    {
        const void *zero = std::memchr(buffer.data(), 0, size_t(size));
        const int length = zero ? int(static_cast<const char *>(zero) - buffer.data()) : size;
        return QString::fromUtf8(buffer.data(), length);
    }

private:
    // The value of a Base64 character, or -1 for anything else.
    static int digit(QChar c)
    {
        const ushort u = c.unicode();
        return u < 128 ? Base64Digits[u] : -1;
    }

    std::vector<char> buffer;
    int size = 0;
    uint bits = 0;
    int bitCount = 0;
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

Field fieldOf(const QStringRef &name)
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

class DatabaseParser
{
public:
    DatabaseParser(QXmlStreamReader &xml, const NoteFileSettings &fs, DatabaseContent &content)
        : xml(xml)
        , fs(fs)
        , content(content)
    {
        for (int i = 0; i < content.tags.size(); ++i)
            knownTags.insert(content.tags.at(i)->name);
    }

    void readRootChild()
    {
        // Names are compared whole, prefix included, like a DOM tag name;
        // XML names hold no white space, so there is nothing to trim.
        const QStringRef name = xml.qualifiedName();
        if (name == QLatin1String("object")) {
            readObject();
        } else if (name == QLatin1String("tag")) {
            addTag(base64Text());
        } else if (name == QLatin1String("listtag")) {
            const QString tagName = base64Text();
            if (!content.hasListTags) {
                // A saved filter replaces the default "[All Notes]".
                content.hasListTags = true;
                content.tags.at(0)->listSelected = false;
            }
            addTag(tagName)->listSelected = true;
        } else if (name == QLatin1String("dbv")) {
            content.version = plainText();
        } else {
            xml.skipCurrentElement();
        }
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

    // The element's text in a scratch buffer that is reused for every field.
    QStringRef scratchText()
    {
        scratch.resize(0);
        forEachTextPiece([this](const QStringRef &piece) { scratch.append(piece); });
        return QStringRef(&scratch);
    }

    QString plainText()
    {
        QString text;
        forEachTextPiece([&text](const QStringRef &piece) { text.append(piece); });
        return text;
    }

    QString trimmedText() { return scratchText().trimmed().toString(); }
    QString dateText() { return scratchText().trimmed().left(DateLength).toString(); }
    bool flagText() { return scratchText().trimmed() == QLatin1String("true"); }

    QString base64Text()
    {
        decoder.reset();
        forEachTextPiece([this](const QStringRef &piece) { decoder.feed(piece); });
        return decoder.text();
    }

    Tag *addTag(const QString &name)
    {
        knownTags.insert(name);
        return content.tags.addByName(name);
    }

    void readObject()
    {
        auto note = std::make_unique<Note>(fs.fileMode, fs.folder, fs.encoding, fs.includeTitle);
        // The tag texts below are split by the rule of this version.
        note->dbVersion = content.version;
        while (xml.readNextStartElement()) {
            switch (fieldOf(xml.qualifiedName())) {
            case Field::Create:
                note->create = dateText();
                break;
            case Field::Modify:
                note->modify = dateText();
                if (note->create.isEmpty())
                    note->create = note->modify;
                break;
            case Field::Key:
                note->key = trimmedText();
                break;
            case Field::Sync:
                note->sync = flagText();
                break;
            case Field::Edit:
                note->edit = flagText();
                break;
            case Field::Delete:
                note->deleted = flagText();
                break;
            case Field::Version:
                note->version = scratchText().trimmed().toInt();
                break;
            case Field::Tags:
                note->setTags(base64Text());
                for (const QString &tag : qAsConst(note->tags)) {
                    if (!knownTags.contains(tag))
                        addTag(tag);
                }
                break;
            case Field::SystemTags:
                note->setSystemTags(base64Text());
                break;
            case Field::Content:
                // Words are counted for all notes at the end, on both cores.
                note->setContent(base64Text(), false);
                break;
            case Field::FileModify:
                note->filemodify = dateText();
                break;
            case Field::Other:
                xml.skipCurrentElement();
                break;
            }
        }
        content.notes.push_back(std::move(note));
    }

    QXmlStreamReader &xml;
    const NoteFileSettings &fs;
    DatabaseContent &content;
    // Mirrors the tag list's names: looking each note's tags up in the list
    // itself would cost a linear search per tag per note.
    QSet<QString> knownTags;
    QString scratch;
    Base64Decoder decoder;
};

QString databasePath(const QString &path, Settings *settings)
{
    if (!path.isEmpty())
        return path;
    return dataDirectory(settings) + QLatin1Char('/') + DatabaseFileName;
}

} // namespace

DatabaseReadResult parseDatabase(QIODevice *device, const NoteFileSettings &fs,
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
    auto &notes = content->notes;
    runInTwoParts(int(notes.size()), NoteCollection::ParallelThreshold, [&notes](int begin, int end, int) {
        for (int i = begin; i < end; ++i)
            notes[size_t(i)]->countWordsIfUnset();
    });
    return DatabaseReadResult::Ok;
}

DatabaseReadResult readDatabaseFile(const QString &path, const NoteFileSettings &fs,
                                    DatabaseContent *content, QString *errorText)
{
    *content = DatabaseContent();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (!file.exists())
            return DatabaseReadResult::Missing;
        if (errorText)
            *errorText = file.errorString();
        return DatabaseReadResult::Unreadable;
    }
    return parseDatabase(&file, fs, content, errorText);
}

namespace {

// Builds the file in pieces of about `chunk` bytes, handing each to `sink`;
// stops early when the sink fails.
template<typename Sink>
bool buildDatabase(const QVector<Note *> &notes, const TagList &tags, int chunk, Sink sink)
{
    QByteArray out;
    out.reserve(chunk + (64 << 10));
    put(out, "<?xml version=\"1.0\" standalone=\"yes\"?>\n<database>\n\t<dbv>");
    appendText(out, DatabaseVersion);
    put(out, "</dbv>\n");
    // The two pseudo-tags are made by every program start, never stored.
    for (int i = TagList::FirstUserTag; i < tags.size(); ++i) {
        const Tag *tag = tags.at(i);
        const QByteArray name = tag->name.toUtf8();
        put(out, "\t<tag>");
        appendBase64(out, name);
        put(out, "</tag>\n");
        if (tag->listSelected) {
            put(out, "\t<listtag>");
            appendBase64(out, name);
            put(out, "</listtag>\n");
        }
    }
    for (const Note *note : notes) {
        if (!isBlank(*note))
            appendNote(out, *note);
        if (out.size() >= chunk) {
            if (!sink(out))
                return false;
            out.resize(0);
        }
    }
    put(out, "</database>\n");
    return sink(out);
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

bool writeDatabaseFile(const QString &path, const QVector<Note *> &notes, const TagList &tags,
                       QString *errorText)
{
    // Written in pieces: a collection of 100,000 notes makes a file of well
    // over 100 MB, which need not sit in memory beside the notes.
    AtomicFile file(path);
    const bool ok = file.open() &&
        buildDatabase(notes, tags, 4 << 20,
                      [&file](const QByteArray &piece) { return file.write(piece); }) &&
        file.commit();
    if (!ok && errorText)
        *errorText = file.errorString();
    return ok;
}

QString moveAsideUnreadable(const QString &path, const QDateTime &now)
{
    const QString base = path + QLatin1String(".unreadable-") +
        now.toLocalTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // Bounded, so that a folder full of earlier copies cannot keep us here.
    for (int n = 1; n <= 1000; ++n) {
        const QString candidate = n == 1 ? base : base + QLatin1Char('-') + QString::number(n);
        const QFileInfo info(candidate);
        if (info.exists() || info.isSymLink())
            continue;
        // QFile::rename never replaces an existing file, so a name taken
        // meanwhile only sends us on to the next one.
        if (QFile::rename(path, candidate))
            return candidate;
        if (!QFileInfo::exists(candidate))
            return QString();
    }
    return QString();
}

DatabaseLoad readDatabase(const QString &path, Settings *settings, const NoteFileSettings &fs,
                          NoteCollection *collection, TagList *tags, bool protectUnreadable)
{
    DatabaseLoad load;
    const QString file = databasePath(path, settings);
    DatabaseContent content;
    load.result = readDatabaseFile(file, fs, &content, &load.errorText);
    switch (load.result) {
    case DatabaseReadResult::Missing:
        break;
    case DatabaseReadResult::Unreadable:
        if (protectUnreadable)
            load.movedAsidePath = moveAsideUnreadable(file, QDateTime::currentDateTime());
        break;
    case DatabaseReadResult::Ok:
        collection->replaceAll(std::move(content.notes));
        *tags = std::move(content.tags);
        load.ok = true;
        load.hasListTags = content.hasListTags;
        break;
    }
    return load;
}

bool writeDatabase(const QString &path, Settings *settings, const NoteCollection &collection,
                   const TagList &tags, QString *errorText)
{
    return writeDatabaseFile(databasePath(path, settings), collection.notes(), tags, errorText);
}

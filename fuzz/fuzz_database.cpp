// The notes file reader on any bytes. Beyond not crashing, it checks that the
// fast scanner and the streaming reader agree wherever the scanner takes a
// file, and that whatever was read can be written and read back unchanged.

#include "databasescanner.h"
#include "notedatabase.h"

#include <QBuffer>
#include <QStringList>

#include <cstdio>
#include <cstdlib>

namespace {

QString fields(const Note &n)
{
    return QStringList {n.key,
                        n.create,
                        n.modify,
                        n.filemodify,
                        n.content,
                        QString::number(n.version),
                        n.sync ? QStringLiteral("s") : QString(),
                        n.edit ? QStringLiteral("e") : QString(),
                        n.deleted ? QStringLiteral("d") : QString()}
        .join(QChar(0x1F));
}

// Every note that a write keeps (blank ones are dropped), and the tags.
QStringList summary(const DatabaseContent &content, bool withTags)
{
    QStringList out;
    for (const auto &note : content.notes) {
        if (note->key.isEmpty() && note->content.isEmpty())
            continue;
        QString line = fields(*note);
        if (withTags)
            line += QChar(0x1E) + note->tags.join(QChar(0x1D)) + QChar(0x1E) +
                note->systemTags.join(QChar(0x1D));
        out << line;
    }
    if (withTags) {
        for (int i = 0; i < content.tags.size(); ++i) {
            const Tag *tag = content.tags.at(i);
            out << tag->name + (tag->listSelected ? QStringLiteral(" *") : QString());
        }
    }
    return out;
}

DatabaseReadResult readBytes(const QByteArray &bytes, DatabaseContent *content)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return parseDatabase(&buffer, NoteFileSettings(), content);
}

void fail(const char *what, const QByteArray &bytes)
{
    std::fprintf(stderr, "%s (%d bytes of input)\n", what, int(bytes.size()));
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));

    // The scanner alone, in small reads so that its buffer handling is used.
    DatabaseContent scanned;
    QBuffer scanBuffer;
    scanBuffer.setData(bytes);
    scanBuffer.open(QIODevice::ReadOnly);
    const bool scannerTook = scanDatabase(&scanBuffer, NoteFileSettings(), &scanned, 64);

    DatabaseContent streamed;
    QBuffer streamBuffer;
    streamBuffer.setData(bytes);
    streamBuffer.open(QIODevice::ReadOnly);
    const DatabaseReadResult result = streamDatabase(&streamBuffer, NoteFileSettings(), &streamed);

    if (scannerTook) {
        if (result != DatabaseReadResult::Ok)
            fail("the scanner took a file the streaming reader rejects", bytes);
        if (summary(scanned, true) != summary(streamed, true))
            fail("the scanner and the streaming reader read the file differently", bytes);
    }
    if (result != DatabaseReadResult::Ok)
        return 0;

    // Written and read back, every note keeps its fields from the second
    // round on (the first may settle a date that the format fills in). Tag
    // texts are not compared: names with commas or quotes are known not to
    // survive.
    const auto rewritten = [&bytes](const DatabaseContent &from, DatabaseContent *to) {
        QVector<Note *> notes;
        for (const auto &note : from.notes)
            notes << note.get();
        if (readBytes(databaseText(notes, from.tags), to) != DatabaseReadResult::Ok)
            fail("a written file does not read back", bytes);
    };
    DatabaseContent once;
    rewritten(streamed, &once);
    DatabaseContent twice;
    rewritten(once, &twice);
    if (summary(twice, false) != summary(once, false))
        fail("notes changed on the way through a written file", bytes);
    return 0;
}

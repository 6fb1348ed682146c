// libFuzzer entry point for the note JSON reader: whatever bytes a service
// (or anything pretending to be one) sends, the reader must stay inside the
// reply, never crash, and read back exactly what our own writer wrote.
#include "notejson.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text(reinterpret_cast<const char *>(data), int(size));

    NoteJson::NoteFields fields;
    int position = 0;
    NoteJson::decodeNoteObject(fields, text, position);
    if (position < 0 || position > text.size())
        std::abort();

    const NoteJson::IndexPage page = NoteJson::parseIndexPage(text);
    for (const NoteJson::IndexEntry &entry : page.entries) {
        if (entry.key.isEmpty())
            std::abort();
    }
    NoteJson::parseLoginReply(text);
    NoteJson::hideSecrets(text);

    // What our writer makes of the decoded text, the reader gives back.
    if (fields.hasContent) {
        QByteArray body = "{\"content\":\"";
        NoteJson::appendEscaped(body, fields.content);
        body += "\"}";
        NoteJson::NoteFields again;
        if (!NoteJson::decodeNoteObject(again, body) || again.content != fields.content)
            std::abort();
    }
    return 0;
}

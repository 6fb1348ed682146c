/*
 * Converts note text to and from the bytes of UTF-8, Latin-1 or Apple Roman without a codec
 * library. Apple Roman uses the `AppleRomanHigh` table for decoding and a reverse hash built from
 * it for encoding; Latin-1 maps code units 0–255 directly. `encode` replaces characters the
 * encoding lacks with "?" and reports the loss. `decode` accepts any bytes for the single-byte
 * encodings but checks UTF-8 with `isValidUtf8` first, so invalid input leaves `text` untouched.
 */
#include "textencoding.h"

#include <QHash>

namespace TextEncoding {

// The Unicode Consortium's mapping of the Mac OS Roman character set
// (0xDB is the euro sign, 0xF0 the Apple logo in the private use area).
const char16_t AppleRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, // 0x80
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, // 0x88
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, // 0x90
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, // 0x98
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, // 0xA0
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, // 0xA8
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, // 0xB0
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, // 0xB8
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, // 0xC0
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, // 0xC8
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, // 0xD0
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, // 0xD8
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, // 0xE0
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, // 0xE8
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, // 0xF0
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7, // 0xF8
};

namespace {

const QHash<char16_t, char> &appleRomanBytes()
{
    // Built on first use only; maps each table character back to its byte 0x80 + index.
    static const QHash<char16_t, char> bytes = [] {
        QHash<char16_t, char> map;
        for (int i = 0; i < 128; ++i)
            map.insert(AppleRomanHigh[i], char(0x80 + i));
        return map;
    }();
    return bytes;
}

QByteArray encodeSingleByte(const QString &text, bool appleRoman, bool *lossless)
{
    bool allHeld = true;
    QByteArray out;
    // Each unit, or surrogate pair, yields at most one byte.
    out.reserve(text.size());
    const char16_t *p = reinterpret_cast<const char16_t *>(text.utf16());
    const char16_t *end = p + text.size();
    const auto &table = appleRomanBytes();
    for (; p < end; ++p) {
        const char16_t c = *p;
        if (c < 0x80) {
            out += char(c);
            continue;
        }
        // A character outside the encoding becomes one "?", also when it
        // takes two UTF-16 units.
        if (QChar::isHighSurrogate(c) && p + 1 < end && QChar::isLowSurrogate(p[1]))
            ++p;
        if (!appleRoman) {
            // Latin-1 holds exactly U+0000 to U+00FF: U+00E9 becomes byte 0xE9, U+20AC becomes
            // "?".
            allHeld = allHeld && c <= 0xFF;
            out += c <= 0xFF ? char(c) : '?';
        } else {
            const auto hit = table.constFind(c);
            allHeld = allHeld && hit != table.constEnd();
            out += hit != table.constEnd() ? *hit : '?';
        }
    }
    if (lossless)
        *lossless = allHeld;
    return out;
}

} // namespace

// The lead byte gives the number of continuation bytes, its own payload bits and the smallest code
// point that length may carry. For E2 82 AC: code = 2, then (2<<6)|2 = 130, then (130<<6)|44 =
// 8364, which is at least 0x800, so the sequence is valid.
bool isValidUtf8(const char *bytes, qsizetype size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    const auto *end = p + size;
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int extra;
        char32_t code;
        char32_t minimum;
        // 0xC0 and 0xC1 are excluded because they could only start overlong two-byte forms.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            code = c & 0x1F;
            minimum = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            code = c & 0x0F;
            minimum = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            code = c & 0x07;
            minimum = 0x10000;
        } else {
            return false; // a continuation byte, 0xC0/0xC1, or 0xF5 and up
        }
        // The lead needs `extra` bytes after it: a lone E2 as the last byte gives end - p = 1 ≤ 2.
        if (end - p <= extra)
            return false;
        for (int i = 1; i <= extra; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        // The minimum rejects overlong longer forms: E0 80 80 yields 0, which is below 0x800.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        p += extra + 1;
    }
    return true;
}

QByteArray encode(const QString &text, int encoding, bool *lossless)
{
    switch (encoding) {
    case Latin1:
        return encodeSingleByte(text, false, lossless);
    case AppleRoman:
        return encodeSingleByte(text, true, lossless);
    // Unknown encoding values fall here too and never lose characters.
    default:
        if (lossless)
            *lossless = true;
        return text.toUtf8();
    }
}

bool decode(const QByteArray &bytes, int encoding, QString *text)
{
    switch (encoding) {
    case Latin1:
        *text = QString::fromLatin1(bytes);
        return true;
    case AppleRoman: {
        // Every byte becomes exactly one unit, so the buffer is sized once and each position is
        // written below.
        QString out(bytes.size(), Qt::Uninitialized);
        QChar *o = out.data();
        for (const char b : bytes) {
            const unsigned char c = static_cast<unsigned char>(b);
            *o++ = c < 0x80 ? QChar(c) : QChar(AppleRomanHigh[c - 0x80]);
        }
        *text = out;
        return true;
    }
    default: {
        qsizetype start = 0;
        // Only the bytes after this prefix are validated and decoded.
        if (bytes.startsWith("\xEF\xBB\xBF"))
            start = 3;
        if (!isValidUtf8(bytes.constData() + start, bytes.size() - start))
            return false;
        *text = QString::fromUtf8(bytes.constData() + start, int(bytes.size() - start));
        return true;
    }
    }
}

} // namespace TextEncoding

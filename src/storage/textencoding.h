#pragma once

#include <QByteArray>
#include <QString>

// The three encodings a text-file folder can use. Written by hand rather
// than through a codec library, so that every build (Qt 5 and Qt 6) reads
// and writes exactly the same bytes.
namespace TextEncoding {

enum Encoding {
    Utf8 = 0, // shown as "Unicode"; written without a byte-order mark
    Latin1 = 1, // "ISO 8859-1"
    AppleRoman = 2, // "Apple Roman"
};

// The bytes of `text` in `encoding` (an unknown value means UTF-8).
// Characters the encoding cannot hold are written as "?"; `lossless`, when
// given, says whether there were none.
QByteArray encode(const QString &text, int encoding, bool *lossless = nullptr);

// Decodes `bytes`; false (and `text` untouched) when they are not valid in
// the encoding, which only happens for UTF-8. A leading UTF-8 byte-order
// mark is dropped.
bool decode(const QByteArray &bytes, int encoding, QString *text);

// Whether `bytes` are well-formed UTF-8: no stray continuation bytes, no
// overlong forms, no surrogates, nothing above U+10FFFF, nothing cut off.
bool isValidUtf8(const char *bytes, qsizetype size);
inline bool isValidUtf8(const QByteArray &bytes)
{
    return isValidUtf8(bytes.constData(), bytes.size());
}

// The Unicode character of each Apple Roman byte from 0x80 to 0xFF.
extern const char16_t AppleRomanHigh[128];

} // namespace TextEncoding

/*
 * Turns bytes from other programs into note text. decodeTextFile picks a decoder from a byte-order
 * mark or the encoding setting, then runs normalizeLineEnds and fixEnDashes over the result.
 * collapseCarriageReturns works on raw bytes, and fromAppleRoman maps bytes through the table
 * below.
 */
#include "importtext.h"

namespace ImportText {

namespace {

// Unicode of the bytes 0x80 to 0xFF in Apple Roman (the Mac OS 8.5 and later
// table, with the euro sign at 0xDB and the Apple logo at 0xF0).
const char16_t AppleRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3,
    0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3,
    0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA,
    0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D,
    0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE,
    0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

QString fromUtf16(const QByteArray &bytes, int offset, bool bigEndian)
{
    // Two bytes make one unit after the mark, and an odd last byte is dropped. Each unit is copied
    // on its own, so surrogate pairs pass through as they are.
    const int units = (bytes.size() - offset) / 2;
    QString out(units, Qt::Uninitialized);
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData()) + offset;
    for (int i = 0; i < units; ++i) {
        const uchar a = data[2 * i];
        const uchar b = data[2 * i + 1];
        out[i] = QChar(bigEndian ? ushort(a << 8 | b) : ushort(b << 8 | a));
    }
    return out;
}

} // namespace

QString normalizeLineEnds(QString text)
{
    // Text without any CR is returned unchanged.
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString out;
    out.reserve(text.size());
    const int size = text.size();
    for (int i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\r')) {
            out.append(c);
            continue;
        }
        // A run of CRs, plus one LF after it, becomes a single "\n": "a\r\r\nb" gives "a\nb",
        // while "a\n\r" gives "a\n\n".
        while (i + 1 < size && text.at(i + 1) == QLatin1Char('\r'))
            ++i;
        if (i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        out.append(QLatin1Char('\n'));
    }
    return out;
}

QByteArray collapseCarriageReturns(const QByteArray &bytes)
{
    if (!bytes.contains("\r\r"))
        return bytes;
    QByteArray out;
    out.reserve(bytes.size());
    const char *data = bytes.constData();
    const int size = bytes.size();
    for (int i = 0; i < size; ++i) {
        // A CR is dropped only when the byte just kept is also a CR, so "\r\r\n" becomes "\r\n"
        // and "\r\n\r" keeps both CRs.
        if (data[i] == '\r' && !out.isEmpty() && out.endsWith('\r'))
            continue;
        out.append(data[i]);
    }
    return out;
}

QString fixEnDashes(QString text)
{
    text.replace(QChar(0x0096), QChar(0x2013));
    return text;
}

QString fromAppleRoman(const QByteArray &bytes)
{
    // One QChar per byte, since every table entry is a single UTF-16 unit.
    QString out(bytes.size(), Qt::Uninitialized);
    for (int i = 0; i < bytes.size(); ++i) {
        const auto b = static_cast<uchar>(bytes.at(i));
        // ASCII bytes map to themselves, and byte 0x80 indexes the table's first entry.
        out[i] = b < 0x80 ? QChar(b) : QChar(AppleRomanHigh[b - 0x80]);
    }
    return out;
}

QString decodeTextFile(const QByteArray &bytes, int encoding)
{
    QString text;
    // The UTF-8 mark is skipped, not decoded, so the text never begins with U+FEFF.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        text = QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3);
    else if (bytes.startsWith("\xFF\xFE"))
        text = fromUtf16(bytes, 2, false);
    else if (bytes.startsWith("\xFE\xFF"))
        text = fromUtf16(bytes, 2, true);
    else if (encoding == Latin1)
        text = QString::fromLatin1(bytes);
    else if (encoding == AppleRoman)
        text = fromAppleRoman(bytes);
    else
        text = QString::fromUtf8(bytes);
    // Both clean-ups run on every branch, including text that had a byte-order mark.
    return fixEnDashes(normalizeLineEnds(text));
}

} // namespace ImportText

#pragma once

#include <QString>
#include <cstdint>

// A fixed set of ASCII characters (no others may be members) that ends a
// word or an address. The link
// rules of the editor and of the highlighter look for such characters many
// times per line, so a bit test replaces a regular-expression match (no
// match object, no allocation) while meaning the same as the bracket
// expression it is built from.
class CharSet
{
public:
    constexpr explicit CharSet(const char *members, bool lineBreaks = false)
        : bits {0, 0}
        , lineBreaks(lineBreaks)
    {
        for (const char *c = members; *c; ++c) {
            const auto code = static_cast<unsigned char>(*c);
            bits[code / 64] |= std::uint64_t(1) << (code % 64);
        }
    }

    bool contains(QChar c) const
    {
        const ushort code = c.unicode();
        if (code < 128)
            return bits[code / 64] & (std::uint64_t(1) << (code % 64));
        // The document's own breaks inside a block (Shift+Enter) end a word
        // just like the line feed they become when the note is saved.
        return lineBreaks && (code == 0x2028 || code == 0x2029);
    }

    // First member at or after `from`, or -1.
    int indexIn(const QString &text, int from = 0) const
    {
        const QChar *data = text.constData();
        for (int i = from < 0 ? 0 : from, n = text.size(); i < n; ++i) {
            if (contains(data[i]))
                return i;
        }
        return -1;
    }

    // First member at or after `from` and before `to`, or -1.
    int indexIn(const QString &text, int from, int to) const
    {
        const QChar *data = text.constData();
        for (int i = from < 0 ? 0 : from; i < to; ++i) {
            if (contains(data[i]))
                return i;
        }
        return -1;
    }

    // Last member at or before `from`, or -1.
    int lastIndexIn(const QString &text, int from) const
    {
        const QChar *data = text.constData();
        for (int i = from < text.size() ? from : text.size() - 1; i >= 0; --i) {
            if (contains(data[i]))
                return i;
        }
        return -1;
    }

private:
    std::uint64_t bits[2];
    bool lineBreaks;
};

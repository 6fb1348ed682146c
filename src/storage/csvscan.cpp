/*
 * Cuts CSV export bytes into byte ranges, first for records and then for fields, and turns one
 * field range into text. A caller runs records over the whole text, fields over each record, and
 * unwrapField and undoubleQuotes over each field. Every range indexes the same QByteArray, which
 * must stay unchanged while the ranges are used.
 */
#include "csvscan.h"

namespace Csv {

QVector<Range> records(const QByteArray &text)
{
    QVector<Range> out;
    const char *data = text.constData();
    const int size = text.size();
    bool quoted = false;
    int start = 0;
    for (int i = 0; i < size; ++i) {
        const char c = data[i];
        // A doubled quote inside a quoted field toggles twice, so the state after it is unchanged.
        if (c == '"') {
            quoted = !quoted;
        } else if (!quoted && (c == '\r' || c == '\n')) {
            // For "a,b\r\nc" the CR at 3 ends {0,3}, the LF at 4 finds start 4 and adds nothing,
            // and the tail adds {5,6}.
            if (i > start)
                out.append({start, i});
            start = i + 1;
        }
    }
    // An export that does not end in a line break still ends its last record.
    if (size > start)
        out.append({start, size});
    return out;
}

QVector<Range> fields(const QByteArray &text, Range record)
{
    QVector<Range> out;
    const char *data = text.constData();
    bool quoted = false;
    int start = record.begin;
    for (int i = record.begin; i < record.end; ++i) {
        const char c = data[i];
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            out.append({start, i});
            start = i + 1;
        }
    }
    // The last field has no comma after it, so an empty record yields one empty range.
    out.append({start, record.end});
    return out;
}

QString unwrapField(const QByteArray &text, Range field)
{
    QString value = QString::fromUtf8(text.constData() + field.begin, field.size());
    // Characters, not UTF-16 units: a field that is not quoted must not lose
    // half of a character outside the Basic Multilingual Plane.
    const auto unitsAt = [&value](int index, bool fromEnd) {
        if (fromEnd)
            return index >= 1 && value.at(index).isLowSurrogate() &&
                    value.at(index - 1).isHighSurrogate()
                ? 2
                : 1;
        return index + 1 < value.size() && value.at(index).isHighSurrogate() &&
                value.at(index + 1).isLowSurrogate()
            ? 2
            : 1;
    };
    if (value.isEmpty())
        return value;
    // For "\"ab\"" head and tail are 1 and mid(1, 2) gives "ab"; a field of one character, or of
    // one surrogate pair, stops here.
    const int head = unitsAt(0, false);
    if (value.size() <= head)
        return QString();
    const int tail = unitsAt(value.size() - 1, true);
    if (value.size() - head - tail <= 0)
        return QString();
    return value.mid(head, value.size() - head - tail);
}

QString undoubleQuotes(const QString &text)
{
    QString out = text;
    out.replace(QLatin1String("\"\""), QLatin1String("\""));
    return out;
}

} // namespace Csv

#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

// The small CSV dialect of the Outlook and Toodledo exports: records end at
// a line break outside double quotation marks, fields end at a comma outside
// them, and a quotation mark inside a quoted field is written twice.
namespace Csv {

// Byte ranges into the scanned text.
struct Range
{
    int begin = 0;
    int end = 0; // one past the last byte
    int size() const { return end - begin; }
};

// The records of `text`, in order. Every double quotation mark toggles
// "inside quotes"; outside quotes a carriage return or a line feed ends a
// record, and empty records (as between the two bytes of CR LF) are skipped.
// The last record counts even when no line break follows it.
QVector<Range> records(const QByteArray &text);

// The fields of one record, cut at every comma outside quotes. Always at
// least one field, possibly empty.
QVector<Range> fields(const QByteArray &text, Range record);

// A field as exported: decoded from UTF-8, its first and last characters
// (the enclosing quotation marks) dropped. A field of fewer than two
// characters becomes empty.
QString unwrapField(const QByteArray &text, Range field);

// Every pair of double quotation marks becomes one.
QString undoubleQuotes(const QString &text);

} // namespace Csv

#pragma once

#include <QByteArray>
#include <QString>

// Clean-up shared by the importers, for texts that come from other programs.
namespace ImportText {

// Every run of carriage-return bytes becomes one, so that lines ended by
// "\r\r\n" (a file converted to Windows line ends twice) read as "\r\n"
// instead of gaining an empty line each.
QByteArray collapseCarriageReturns(const QByteArray &bytes);

// Every line end becomes "\n": CR LF, and the lone CR of old Mac files. A
// run of CRs counts as one, as collapseCarriageReturns reads it. Notes keep
// "\n" only: a CR left inside would travel to the service and to every
// other client.
QString normalizeLineEnds(QString text);

// U+0096, a Windows en dash read as Latin-1, becomes the en dash U+2013.
QString fixEnDashes(QString text);

// Encodings of the text-file setting "fileencode".
enum Encoding { Utf8 = 0, Latin1 = 1, AppleRoman = 2 };

// Decodes a text file: a byte-order mark (UTF-8 or UTF-16) decides over the
// setting; otherwise index 1 is ISO 8859-1, 2 Apple Roman, anything else
// UTF-8. Line ends become "\n" (CR LF, and the lone CR of old Mac files),
// and en dashes are fixed as above.
QString decodeTextFile(const QByteArray &bytes, int encoding);

// Apple (Mac OS) Roman to Unicode.
QString fromAppleRoman(const QByteArray &bytes);

} // namespace ImportText

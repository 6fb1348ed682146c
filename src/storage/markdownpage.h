#pragma once

#include <QByteArray>
#include <QString>

// A note's Markdown rendered to the HTML preview file "vantelmarkdown.html"
// in the data folder, by the Discount library.
namespace MarkdownPage {

inline const QString FileName = QStringLiteral("vantelmarkdown.html");

// Discount's flags from the text of MARKDOWN_FLAGS: decimal, "0x" hex or
// "0" octal; 0 when empty or not a number.
quint32 flagsFromText(const QByteArray &text);
quint32 flagsFromEnvironment();

// The XHTML 1.1 page around the converted note, linking the optional style
// sheet "vantelnotes.css" beside the file.
QByteArray pageHead();
QByteArray pageTail();

// Discount's HTML for `text`; false (with a reason) when Discount fails.
bool toHtml(const QString &text, quint32 flags, QByteArray *html, QString *errorText = nullptr);

// Renders `text` and replaces the file at `path` (owner-only) with the
// page, or with the bare fragment when `noExtra`. On any failure the file
// is removed, so that nothing can show or save another note's page as if
// it were this one's.
bool writePage(const QString &path, const QString &text, bool noExtra, quint32 flags,
               QString *errorText = nullptr);

} // namespace MarkdownPage

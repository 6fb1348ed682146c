#pragma once

#include <QFont>
#include <QString>

class QPrinter;

// Prints a note on a printer that is already set up (by the print dialog,
// or as a PDF file): the title and the modification date in a header line,
// "Page n" and the program's name in a footer line, the text in between in
// `font`, cut into pages at whole lines. Returns the number of pages
// printed, 0 when the printer could not be opened.
int printNote(QPrinter *printer, const QString &text, const QString &title,
              const QString &modifyUtc, const QFont &font);

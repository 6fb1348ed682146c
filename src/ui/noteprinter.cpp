/*
 * Lays a plain-text note out in a QTextDocument sized to the printable area and paints it page by
 * page onto a QPrinter. Each page gets a header with the title and date and a footer with the page
 * number and program name. The painter is translated so that each page's slice of the document
 * lands in the same band between the header and footer lines. Returns the page count, or 0 when
 * the area is too small or painting cannot start.
 */
#include "noteprinter.h"

#include "windowtitle.h"

#include <QAbstractTextDocumentLayout>
#include <QDateTime>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QPrinter>
#include <QTextDocument>

namespace {

// Turns a stored UTC time into the system locale's long date-time text, or an empty string when it
// does not parse.
QString localDateText(const QString &modifyUtc)
{
    QString iso = modifyUtc;
    // Qt's ISO parser wants "T" between date and time, so a space at index 10 is replaced with
    // "T".
    if (iso.length() > 10 && iso.at(10) == QLatin1Char(' '))
        iso[10] = QLatin1Char('T');
    QDateTime time = QDateTime::fromString(iso, Qt::ISODate);
    if (!time.isValid())
        return QString();
    // The parsed value is marked as UTC before conversion, so toLocalTime shifts it by the local
    // offset.
    time.setTimeSpec(Qt::UTC);
    return QLocale::system().toString(time.toLocalTime(), QLocale::LongFormat);
}

// Changes the font's size by delta in whichever unit it was set, points or pixels, never going
// below 1. For example, 10 points with delta -1 gives 9, and 1 point with delta -1 stays 1.
QFont resized(QFont font, int delta)
{
    if (font.pointSize() > 0)
        font.setPointSize(qMax(1, font.pointSize() + delta));
    else if (font.pixelSize() > 0)
        font.setPixelSize(qMax(1, font.pixelSize() + delta));
    return font;
}

} // namespace

int printNote(QPrinter *printer, const QString &text, const QString &title,
              const QString &modifyUtc, const QFont &font)
{
    QTextDocument document;
    document.setDefaultFont(font);
    document.setPlainText(text);

    // Everything in the painter's own coordinates: (0, 0) is the top left
    // corner of the printable area.
    const int right = printer->width() - 1 - 40;
    const int bottom = printer->height() - 1 - 40;
    const int width = right + 1;
    const int height = bottom - 59;
    if (width <= 0 || height <= 0)
        return 0;
    // The document paginates at the band's height, so its layout keeps lines off the band edges
    // that the clip below steps across.
    document.setPageSize(QSizeF(width, height));

    const QFont headerFont = [&font] {
        QFont f = resized(font, 1);
        f.setBold(true);
        return f;
    }();
    const QFont footerFont = resized(font, -1);
    const QString date = localDateText(modifyUtc);
    const QRect headerRect(QPoint(0, 10), QPoint(width - 1, 27));
    const QRect footerRect(QPoint(0, bottom - 28), QPoint(width - 1, bottom - 11));
    // The title gives way to the date rather than running into it.
    const int dateWidth = QFontMetrics(footerFont, printer).horizontalAdvance(date);
    // The room left for the title is the width minus the date and a 20-point gap. With width 760
    // and a date 200 wide, a longer title is cut to 540 and ends in an ellipsis.
    const QString shownTitle =
        QFontMetrics(headerFont, printer)
            .elidedText(title, Qt::ElideRight, qMax(0, width - dateWidth - 20));

    QPainter painter;
    if (!painter.begin(printer))
        return 0;
    const QRectF documentRect(QPointF(0, 0), document.size());
    QRectF clip(0, 0, width, height);
    // Leaves a 20-point margin all round; every coordinate below is relative to it.
    painter.translate(20, 20);
    painter.save();
    // Moves page 1 of the document down into the band under the header line.
    painter.translate(0, 30);
    int page = 1;
    while (clip.intersects(documentRect)) {
        // Only the clipped slice is drawn, so each page shows one band of the document.
        document.drawContents(&painter, clip);
        clip.translate(0, height);
        // Back to page coordinates for the header and footer, which are drawn after the text.
        painter.restore();

        painter.setFont(headerFont);
        painter.drawText(headerRect, Qt::AlignLeft | Qt::AlignVCenter, shownTitle);
        painter.drawLine(0, 28, width, 28);
        painter.drawLine(0, bottom - 28, width, bottom - 28);
        painter.setFont(footerFont);
        painter.drawText(headerRect, Qt::AlignRight | Qt::AlignVCenter, date);
        painter.drawText(footerRect, Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("Page %1").arg(page));
        painter.drawText(footerRect, Qt::AlignRight | Qt::AlignVCenter, ProductName);

        painter.save();
        // Shifts the next slice up by page times the band height, so the document's next band
        // lands at y 30 again.
        painter.translate(0, 30 - page * height);
        // Stops before newPage, so no blank page is added after the last slice.
        if (!clip.intersects(documentRect))
            break;
        printer->newPage();
        ++page;
    }
    // Pops the save made at the end of the last pass through the loop.
    painter.restore();
    painter.end();
    return page;
}

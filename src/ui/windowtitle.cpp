/*
 * Builds the window title: product and version alone when noteCount is zero or less, otherwise
 * with an optional bracketed parent name and the count, plural from two.
 */
#include "windowtitle.h"

QString windowTitleText(const QString &parentName, int noteCount)
{
    if (noteCount <= 0)
        return QStringLiteral("%1 %2").arg(ProductName, ProductVersion);
    const QString prefix =
        parentName.isEmpty() ? QString() : QLatin1Char('[') + parentName + QLatin1String("] ");
    return QStringLiteral("%1 %2 - %3%4 note%5")
        .arg(ProductName, ProductVersion, prefix, QString::number(noteCount),
             noteCount >= 2 ? QStringLiteral("s") : QString());
}

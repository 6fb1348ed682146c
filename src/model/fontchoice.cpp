#include "fontchoice.h"

#include "qtcompat.h"

#include <QFontInfo>

namespace FontChoice {

bool isInstalled(const QString &family)
{
    return !family.isEmpty() && QtCompat::hasFontFamily(family);
}

QFont systemFont()
{
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont);
}

QFont font(const QString &family, const QString &style, int pointSize)
{
    QFont font;
    if (isInstalled(family)) {
        font = QFont(family);
        if (pointSize > 0)
            font.setPointSize(pointSize);
    } else {
        font = systemFont();
    }
    font.setBold(style.contains(QLatin1String("Bold")));
    font.setItalic(style.contains(QLatin1String("Italic")));
    return font;
}

QString regularStyle(const QString &family)
{
    const QStringList all = QtCompat::fontStyles(family);
    const QString matched = QFontInfo(QFont(family)).styleName();
    if (all.contains(matched))
        return matched;
    // The matcher may name a face the list does not (a family that is a
    // condensed cut of another calls its plain face "Condensed"): then the
    // upright face nearest to normal weight. Fonts do not all flag their
    // slanted faces, so the name counts too.
    const auto distance = [&family](const QString &style) {
        const QFont face = QtCompat::fontFace(family, style);
        int d = qAbs(int(face.weight()) - int(QFont::Normal));
        if (face.italic() || style.contains(QLatin1String("Italic"), Qt::CaseInsensitive) ||
            style.contains(QLatin1String("Oblique"), Qt::CaseInsensitive))
            d += 10000;
        return d;
    };
    QString best = all.value(0);
    for (const QString &style : all) {
        if (distance(style) < distance(best))
            best = style;
    }
    return best;
}

QStringList styles(const QString &family)
{
    QStringList all = QtCompat::fontStyles(family);
    const int regular = all.indexOf(regularStyle(family));
    if (regular > 0)
        all.move(regular, 0);
    return all;
}

} // namespace FontChoice

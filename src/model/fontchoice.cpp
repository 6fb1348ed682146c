#include "fontchoice.h"

#include "qtcompat.h"

#include <QFontInfo>

namespace FontChoice {

namespace {

// "Nimbus Sans [urw]", as the font database names a family that more than
// one foundry makes, is "Nimbus Sans".
QString withoutFoundry(const QString &family)
{
    const int bracket = family.indexOf(QLatin1String(" ["));
    return bracket > 0 && family.endsWith(QLatin1Char(']')) ? family.left(bracket) : family;
}

} // namespace

bool isInstalled(const QString &family)
{
    // Looked up in the list the options offer, by name with or without the
    // foundry (Qt 5's hasFamily() misses the names its own list gives).
    if (family.trimmed().isEmpty())
        return false;
    const QString name = withoutFoundry(family);
    const QStringList families = QtCompat::fontFamilies();
    for (const QString &known : families) {
        if (known.compare(family, Qt::CaseInsensitive) == 0 ||
            withoutFoundry(known).compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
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

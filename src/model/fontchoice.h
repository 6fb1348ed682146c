#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The fonts the settings name (family, style name and point size), as this
// system can show them.
namespace FontChoice {

// Whether this system has the family.
bool isInstalled(const QString &family);

// The system's default font, the one the desktop gives every program.
QFont systemFont();

// The font for a stored family, style and size: bold when the style says
// "Bold", italic when it says "Italic". A family this system lacks (the
// default "Tahoma" on most Linux systems) gives the system's default font
// at the system's size instead of whatever the font matcher would find.
QFont font(const QString &family, const QString &style, int pointSize);

// The family's regular face: the one a plain request for the family gets,
// as the font matcher picks it (upright, normal weight and width), or the
// first style when the family lists no such face.
QString regularStyle(const QString &family);

// The family's styles with the regular face first, the others in the font
// database's order.
QStringList styles(const QString &family);

} // namespace FontChoice

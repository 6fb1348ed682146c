#pragma once

// The few places where Qt 5.15 and Qt 6 really differ, kept here so that the
// rest of the code is written once for both.

#include <QFontDatabase>
#include <QStringList>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// The result slot of QAbstractNativeEventFilter::nativeEventFilter.
using NativeEventResult = qintptr;
#else
using NativeEventResult = long;
#endif

namespace QtCompat {

// The font families and one family's styles, as the font database lists
// them (static functions from Qt 6 on, an object before).
inline QStringList fontFamilies()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::families();
#else
    return QFontDatabase().families();
#endif
}

inline QStringList fontStyles(const QString &family)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::styles(family);
#else
    return QFontDatabase().styles(family);
#endif
}

// One face of a family, as a font.
inline QFont fontFace(const QString &family, const QString &style)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
    return QFontDatabase::font(family, style, 10);
#else
    return QFontDatabase().font(family, style, 10);
#endif
}

} // namespace QtCompat

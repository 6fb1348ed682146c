#pragma once

// The few places where Qt 5.15 and Qt 6 really differ, kept here so that the
// rest of the code is written once for both.

#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
// The result slot of QAbstractNativeEventFilter::nativeEventFilter.
using NativeEventResult = qintptr;
#else
using NativeEventResult = long;
#endif

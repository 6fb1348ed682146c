#pragma once

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QPointer>

#include "qtcompat.h"

class SimpleNote;

// The application object; also the process-wide native event filter through
// which global hot keys reach the main window.
class VNApp : public QApplication, public QAbstractNativeEventFilter
{
public:
    VNApp(int &argc, char **argv);
    ~VNApp() override;

    bool nativeEventFilter(const QByteArray &eventType, void *message,
                           NativeEventResult *result) override;

    // Cleared by itself when the window goes.
    QPointer<SimpleNote> mainWindow;
};

#pragma once

#include "globalhotkeys.h"

#include <QVector>

struct xcb_connection_t;

// Hot keys on an X server: each combination is grabbed on every root
// window, also with Caps Lock and Num Lock held so that neither breaks it.
// The server then sends the key to this program alone, whatever window has
// the focus; the application's native event filter hands it back here.
class X11HotKeys : public GlobalHotKeys
{
    Q_OBJECT

public:
    X11HotKeys(xcb_connection_t *connection, QObject *parent = nullptr);
    ~X11HotKeys() override;

    bool isSupported() const override { return true; }
    bool registerKey(int id, const HotKeyCombination &keys) override;
    void unregisterKey(int id) override;
    void nativeEvent(const QByteArray &eventType, void *message) override;

private:
    struct Grab
    {
        int id = 0;
        HotKeyCombination keys;
        quint8 keycode = 0;
        quint16 modifiers = 0;
    };

    quint8 keycodeFor(quint32 keysym) const;
    quint16 numLockMask() const;
    QVector<quint16> lockVariants() const;
    void ungrab(const Grab &grab);
    bool grab(Grab &grab);
    void regrabAll();

    xcb_connection_t *connection;
    QVector<quint32> roots;
    QVector<Grab> grabs;
    bool regrabQueued = false;
};

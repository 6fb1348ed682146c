#pragma once

#include <QObject>

// One hot-key combination as the settings keep it: four modifiers and a
// Windows virtual-key code (48-57 for "0"-"9", 65-90 for "A"-"Z", 112-123
// for F1-F12).
struct HotKeyCombination
{
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool win = false;
    int virtualKey = 0;
};

// System-wide hot keys: key combinations that reach this program whichever
// window has the keyboard. The program talks only to this interface; each
// platform has its own implementation behind it (X11 grabs here; a Windows
// RegisterHotKey or a desktop portal one can sit beside it).
class GlobalHotKeys : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The implementation for the platform the application runs on. Where
    // no program may grab keys (Wayland, offscreen), every registration
    // fails; the desktop's own shortcut settings can start the command-line
    // actions instead.
    static GlobalHotKeys *create(QObject *parent = nullptr);

    // Whether registrations can succeed at all on this platform.
    virtual bool isSupported() const = 0;
    // Registers `id` for the combination, replacing whatever `id` had.
    // False, silently, when the key is unknown, the platform has no grabs,
    // or the combination is taken: by another program or by another id.
    virtual bool registerKey(int id, const HotKeyCombination &keys) = 0;
    // Releases `id`; nothing happens when it is not registered.
    virtual void unregisterKey(int id) = 0;
    // The application's native event filter offers every native event
    // here. A registered key emits activated(); the event is never
    // consumed.
    virtual void nativeEvent(const QByteArray &eventType, void *message) = 0;

signals:
    void activated(int id);
};

// The X keysym of the key a Windows virtual-key code names, 0 when the
// code is not one the options offer.
quint32 keysymForVirtualKey(int virtualKey);

#include "globalhotkeys.h"

#if defined(VN_HAVE_X11)
#include "x11access.h"
#include "x11hotkeys.h"
#endif

namespace {

// For platforms where a program cannot take keys for itself.
class NoGlobalHotKeys : public GlobalHotKeys
{
public:
    using GlobalHotKeys::GlobalHotKeys;
    bool isSupported() const override { return false; }
    bool registerKey(int, const HotKeyCombination &) override { return false; }
    void unregisterKey(int) override { }
    void nativeEvent(const QByteArray &, void *) override { }
};

} // namespace

GlobalHotKeys *GlobalHotKeys::create(QObject *parent)
{
#if defined(VN_HAVE_X11)
    if (xcb_connection_t *connection = X11Access::connection())
        return new X11HotKeys(connection, parent);
#endif
    return new NoGlobalHotKeys(parent);
}

quint32 keysymForVirtualKey(int virtualKey)
{
    // Digits have the same code in both worlds; letters are the lower-case
    // keysym of the key; F1 is 0xffbe and the others follow it.
    if (virtualKey >= '0' && virtualKey <= '9')
        return quint32(virtualKey);
    if (virtualKey >= 'A' && virtualKey <= 'Z')
        return quint32(virtualKey - 'A' + 'a');
    if (virtualKey >= 112 && virtualKey <= 123)
        return 0xffbeu + quint32(virtualKey - 112);
    return 0;
}

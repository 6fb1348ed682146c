#include "x11hotkeys.h"

#include <QTimer>

#include <cstdlib>
#include <utility>
#include <xcb/xcb.h>

namespace {

constexpr quint32 NumLockKeysym = 0xff7f;
// The modifiers a combination may carry; the lock keys and the rarely
// used Mod2, Mod3 and Mod5 never count when a key arrives.
constexpr quint16 ComboMask =
    XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;

template<typename Reply> struct Freed
{
    Reply *reply;
    explicit Freed(Reply *r)
        : reply(r)
    { }
    ~Freed() { std::free(reply); }
    Freed(const Freed &) = delete;
    Freed &operator=(const Freed &) = delete;
    Reply *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

quint16 modifiersOf(const HotKeyCombination &keys)
{
    quint16 mods = 0;
    if (keys.ctrl)
        mods |= XCB_MOD_MASK_CONTROL;
    if (keys.shift)
        mods |= XCB_MOD_MASK_SHIFT;
    if (keys.alt)
        mods |= XCB_MOD_MASK_1;
    if (keys.win)
        mods |= XCB_MOD_MASK_4;
    return mods;
}

} // namespace

X11HotKeys::X11HotKeys(xcb_connection_t *connection, QObject *parent)
    : GlobalHotKeys(parent)
    , connection(connection)
{
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(connection)); it.rem;
         xcb_screen_next(&it))
        roots.append(it.data->root);
}

X11HotKeys::~X11HotKeys()
{
    // The server would release the grabs with the connection; a window
    // that goes while the program goes on must not leave them behind.
    for (const Grab &g : std::as_const(grabs))
        ungrab(g);
    xcb_flush(connection);
}

quint8 X11HotKeys::keycodeFor(quint32 keysym) const
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    Freed<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        connection, xcb_get_keyboard_mapping(connection, quint8(first), quint8(count)), nullptr));
    if (!reply)
        return 0;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply.reply);
    const int perCode = reply->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply.reply);
    // The unshifted symbol of a key names it; look there first, so that a
    // key that merely produces the symbol with a modifier loses.
    for (int column = 0; column < perCode; ++column) {
        for (int code = 0; code < count; ++code) {
            const int index = code * perCode + column;
            if (index < total && syms[index] == keysym)
                return quint8(first + code);
        }
    }
    return 0;
}

quint16 X11HotKeys::numLockMask() const
{
    const quint8 numLock = keycodeFor(NumLockKeysym);
    if (!numLock)
        return 0;
    Freed<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr));
    if (!reply)
        return 0;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.reply);
    const int perModifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            if (codes[modifier * perModifier + i] == numLock)
                return quint16(1u << modifier);
        }
    }
    return 0;
}

QVector<quint16> X11HotKeys::lockVariants() const
{
    QVector<quint16> variants {0, XCB_MOD_MASK_LOCK};
    if (const quint16 numLock = numLockMask()) {
        variants.append(numLock);
        variants.append(quint16(numLock | XCB_MOD_MASK_LOCK));
    }
    return variants;
}

void X11HotKeys::ungrab(const Grab &g)
{
    // Releasing only ever touches this program's own grabs.
    for (const quint16 lock : lockVariants()) {
        for (const quint32 root : std::as_const(roots))
            xcb_ungrab_key(connection, g.keycode, root, quint16(g.modifiers | lock));
    }
}

bool X11HotKeys::grab(Grab &g)
{
    const quint32 keysym = keysymForVirtualKey(g.keys.virtualKey);
    g.keycode = keysym ? keycodeFor(keysym) : 0;
    g.modifiers = modifiersOf(g.keys);
    if (!g.keycode)
        return false;
    // The server lets one program grab the same combination twice, the
    // second grab silently replacing the first; two of our own hot keys on
    // one combination must fail like a clash with another program.
    for (const Grab &other : std::as_const(grabs)) {
        if (other.id != g.id && other.keycode == g.keycode && other.modifiers == g.modifiers)
            return false;
    }
    QVector<xcb_void_cookie_t> cookies;
    for (const quint16 lock : lockVariants()) {
        for (const quint32 root : std::as_const(roots)) {
            // owner_events off: the key always arrives for the root window,
            // so it never also types into one of our own windows.
            cookies.append(xcb_grab_key_checked(connection, 0, root, quint16(g.modifiers | lock),
                                                g.keycode, XCB_GRAB_MODE_ASYNC,
                                                XCB_GRAB_MODE_ASYNC));
        }
    }
    bool ok = true;
    for (const xcb_void_cookie_t &cookie : std::as_const(cookies)) {
        // A combination another program holds answers BadAccess.
        if (xcb_generic_error_t *error = xcb_request_check(connection, cookie)) {
            ok = false;
            std::free(error);
        }
    }
    if (!ok) {
        ungrab(g);
        xcb_flush(connection);
    }
    return ok;
}

bool X11HotKeys::registerKey(int id, const HotKeyCombination &keys)
{
    unregisterKey(id);
    Grab g;
    g.id = id;
    g.keys = keys;
    if (!grab(g))
        return false;
    grabs.append(g);
    return true;
}

void X11HotKeys::unregisterKey(int id)
{
    for (int i = 0; i < grabs.size(); ++i) {
        if (grabs.at(i).id == id) {
            ungrab(grabs.at(i));
            grabs.remove(i);
            xcb_flush(connection);
            return;
        }
    }
}

void X11HotKeys::regrabAll()
{
    regrabQueued = false;
    // The old keycodes are released first: after a layout change they may
    // belong to other keys now.
    for (const Grab &g : std::as_const(grabs))
        ungrab(g);
    const QVector<Grab> old = grabs;
    grabs.clear();
    for (Grab g : old) {
        if (grab(g))
            grabs.append(g);
    }
    xcb_flush(connection);
}

void X11HotKeys::nativeEvent(const QByteArray &eventType, void *message)
{
    if (eventType != "xcb_generic_event_t" || !message || grabs.isEmpty())
        return;
    const auto *event = static_cast<const xcb_generic_event_t *>(message);
    const quint8 type = event->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY) {
        // Another keyboard layout can move the keys; grab them anew once
        // Qt has taken the new mapping in.
        const auto *mapping = reinterpret_cast<const xcb_mapping_notify_event_t *>(event);
        if (mapping->request != XCB_MAPPING_POINTER && !regrabQueued) {
            regrabQueued = true;
            QTimer::singleShot(0, this, &X11HotKeys::regrabAll);
        }
        return;
    }
    if (type != XCB_KEY_PRESS)
        return;
    const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
    if (!roots.contains(key->event))
        return;
    const quint16 state = key->state & ComboMask;
    for (const Grab &g : std::as_const(grabs)) {
        if (g.keycode == key->detail && g.modifiers == state) {
            emit activated(g.id);
            return;
        }
    }
}

/*
 * Turns a Qt key sequence into an X11 keycode and modifier mask, grabs it on the root window, and
 * emits activated() when a matching key press arrives. setRegistered() drives both directions: it
 * grabs and then installs the native event filter, or ungrabs and then removes it. grab() stores
 * the keycode, modifiers and ignored lock bits that nativeEventFilter() compares with, and the
 * modifier sets that ungrab() releases.
 */
#include "platform/global_hotkey.h"

#include <QCoreApplication>
#include <QDebug>
#include <QX11Info>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <memory>

namespace {

// xcb replies are allocated with malloc, so they need free(), not delete.
struct FreeDeleter {
    void operator()(void *p) const { free(p); }
};
template <typename T> using XcbReply = std::unique_ptr<T, FreeDeleter>;

// Returns 0 for a key with no known keysym. Letters, digits and F keys are contiguous in both
// numberings, so an offset is enough: Key_J is Key_A + 9 and gives XK_a + 9, which is XK_j.
quint32 keysymFor(int key)
{
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return XK_a + quint32(key - Qt::Key_A);
    if (key >= Qt::Key_0 && key <= Qt::Key_9)
        return XK_0 + quint32(key - Qt::Key_0);
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return XK_F1 + quint32(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Space: return XK_space;
    case Qt::Key_Escape: return XK_Escape;
    case Qt::Key_Tab: return XK_Tab;
    case Qt::Key_Backspace: return XK_BackSpace;
    case Qt::Key_Return: return XK_Return;
    case Qt::Key_Enter: return XK_KP_Enter;
    case Qt::Key_Insert: return XK_Insert;
    case Qt::Key_Delete: return XK_Delete;
    case Qt::Key_Pause: return XK_Pause;
    case Qt::Key_Print: return XK_Print;
    case Qt::Key_Home: return XK_Home;
    case Qt::Key_End: return XK_End;
    case Qt::Key_Left: return XK_Left;
    case Qt::Key_Up: return XK_Up;
    case Qt::Key_Right: return XK_Right;
    case Qt::Key_Down: return XK_Down;
    case Qt::Key_PageUp: return XK_Page_Up;
    case Qt::Key_PageDown: return XK_Page_Down;
    default: break;
    }
    // Latin-1 keys have the same keysym as their (lower-case) character.
    if (key > 0x20 && key <= 0xff)
        return QChar(key).toLower().unicode();
    return 0;
}

// Alt and Meta are taken as Mod1 and Mod4, the usual X11 mapping; other Qt modifiers, such as the
// keypad one, are dropped.
quint16 modifiersFor(Qt::KeyboardModifiers mods)
{
    quint16 x = 0;
    if (mods & Qt::ShiftModifier) x |= XCB_MOD_MASK_SHIFT;
    if (mods & Qt::ControlModifier) x |= XCB_MOD_MASK_CONTROL;
    if (mods & Qt::AltModifier) x |= XCB_MOD_MASK_1;
    if (mods & Qt::MetaModifier) x |= XCB_MOD_MASK_4;
    return x;
}

// All keycodes that carry the keysym, in keycode order.
QVector<quint8> keycodesFor(xcb_connection_t *c, quint32 keysym)
{
    QVector<quint8> codes;
    const xcb_setup_t *setup = xcb_get_setup(c);
    const quint8 first = setup->min_keycode;
    // Both ends are included: keycodes 8 to 255 make 248, which still fits the quint8 count.
    const int count = setup->max_keycode - first + 1;
    XcbReply<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        c, xcb_get_keyboard_mapping(c, first, quint8(count)), nullptr));
    if (!reply || reply->keysyms_per_keycode == 0)
        return codes;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(reply.get());
    const int per = reply->keysyms_per_keycode;
    const int total = xcb_get_keyboard_mapping_keysyms_length(reply.get());
    // The reply is a table with the same number of keysyms for each keycode: with 7 per key, i = 2
    // covers entries 14 to 20. The second condition stops before a row the reply does not hold in
    // full.
    for (int i = 0; i < count && (i + 1) * per <= total; ++i) {
        for (int k = 0; k < per; ++k) {
            if (syms[i * per + k] == keysym) {
                codes.append(quint8(first + i));
                break;
            }
        }
    }
    return codes;
}

// The modifier bit NumLock is mapped to (usually Mod2), 0 when it has none.
quint16 numLockMask(xcb_connection_t *c)
{
    const QVector<quint8> numLock = keycodesFor(c, XK_Num_Lock);
    if (numLock.isEmpty())
        return 0;
    XcbReply<xcb_get_modifier_mapping_reply_t> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr));
    if (!reply)
        return 0;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int per = reply->keycodes_per_modifier;
    // Eight rows in the order Shift, Lock, Control, Mod1 to Mod5, so NumLock found in row 4 gives
    // 1 << 4, the Mod2 bit.
    for (int mod = 0; mod < 8; ++mod) {
        for (int k = 0; k < per; ++k) {
            if (numLock.contains(codes[mod * per + k]))
                return quint16(1u << mod);
        }
    }
    return 0;
}

} // namespace

GlobalHotkey::GlobalHotkey(const QKeySequence &shortcut, bool autoRegister, QObject *parent)
    : QObject(parent), m_shortcut(shortcut)
{
    if (autoRegister)
        setRegistered(true);
}

GlobalHotkey::~GlobalHotkey() { setRegistered(false); }

bool GlobalHotkey::setRegistered(bool registered)
{
    if (registered == m_registered)
        return true;
    if (registered) {
        if (!grab())
            return false;
        // Installed only once the grab holds, so a failed registration leaves no filter behind.
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_registered = true;
    } else {
        ungrab();
        if (QCoreApplication *app = QCoreApplication::instance())
            app->removeNativeEventFilter(this);
        m_registered = false;
    }
    return true;
}

bool GlobalHotkey::grab()
{
    if (!QCoreApplication::instance() || !QX11Info::isPlatformX11()) {
        qWarning() << "GlobalHotkey: no X11 display for" << m_shortcut;
        return false;
    }
    if (m_shortcut.isEmpty())
        return false;
    // Only the first chord of the sequence is used; key and modifiers share one int and are split
    // by the mask.
    const int combo = m_shortcut[0];
    const quint32 keysym = keysymFor(combo & ~int(Qt::KeyboardModifierMask));
    xcb_connection_t *c = QX11Info::connection();
    const QVector<quint8> codes = keysym ? keycodesFor(c, keysym) : QVector<quint8>();
    if (codes.isEmpty()) {
        qWarning() << "GlobalHotkey: no key for" << m_shortcut;
        return false;
    }
    m_keycode = codes.first();
    m_modifiers = modifiersFor(Qt::KeyboardModifiers(combo & int(Qt::KeyboardModifierMask)));
    const quint16 numLock = numLockMask(c);
    m_ignoredModifiers = XCB_MOD_MASK_LOCK | numLock;

    // A grab matches the exact modifier state, so each lock combination needs its own: with
    // CapsLock (2) and NumLock on Mod2 (16), the extras are 0, 2, 16 and 18.
    QVector<quint16> variants{0, XCB_MOD_MASK_LOCK};
    if (numLock)
        variants << numLock << quint16(numLock | XCB_MOD_MASK_LOCK);

    // Checked requests: a grab held by another client fails with BadAccess, which comes
    // back here instead of going to the event queue.
    const xcb_window_t root = QX11Info::appRootWindow();
    // All requests are sent before any reply is awaited, which saves a round trip per grab.
    QVector<xcb_void_cookie_t> cookies;
    for (quint16 extra : variants)
        cookies << xcb_grab_key_checked(c, 1, root, m_modifiers | extra, m_keycode,
                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    bool ok = true;
    for (int i = 0; i < cookies.size(); ++i) {
        if (xcb_generic_error_t *error = xcb_request_check(c, cookies[i])) {
            ok = false;
            free(error);
        }
        // Noted even when refused, so that after a partial failure ungrab() reaches the variants
        // that succeeded.
        m_grabbed << quint16(m_modifiers | variants[i]);
    }
    if (!ok) {
        qWarning() << "GlobalHotkey:" << m_shortcut << "is held by another program";
        ungrab();
    }
    return ok;
}

void GlobalHotkey::ungrab()
{
    // After the application is gone its connection, and with it the grabs, are gone too.
    if (m_grabbed.isEmpty() || !QCoreApplication::instance() || !QX11Info::isPlatformX11()) {
        m_grabbed.clear();
        return;
    }
    // Ungrabbing only ever releases this client's own grabs.
    xcb_connection_t *c = QX11Info::connection();
    const xcb_window_t root = QX11Info::appRootWindow();
    for (quint16 mods : qAsConst(m_grabbed))
        xcb_ungrab_key(c, m_keycode, root, mods);
    // xcb buffers requests; without the flush the server could keep the grabs until something else
    // is sent.
    xcb_flush(c);
    m_grabbed.clear();
}

bool GlobalHotkey::nativeEventFilter(const QByteArray &eventType, void *message, long *)
{
    if (eventType != "xcb_generic_event_t")
        return false;
    auto *event = static_cast<xcb_generic_event_t *>(message);
    if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
        return false;
    auto *press = reinterpret_cast<xcb_key_press_event_t *>(event);
    // CapsLock and the mouse button bits that state also carries are left out here, and NumLock is
    // removed below. Ctrl+Alt with NumLock on Mod2 is 4 + 8 + 16 = 28, which leaves 12, equal to
    // m_modifiers.
    const quint16 keyMods = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1
                            | XCB_MOD_MASK_2 | XCB_MOD_MASK_3 | XCB_MOD_MASK_4 | XCB_MOD_MASK_5;
    if (press->detail != m_keycode
        || (press->state & keyMods & ~m_ignoredModifiers) != m_modifiers)
        return false;
    // Queued, so whatever the shortcut opens runs from the event loop, not inside the
    // native event dispatch.
    QMetaObject::invokeMethod(this, &GlobalHotkey::activated, Qt::QueuedConnection);
    // Stops further handling, so the press does not also reach the focused widget.
    return true;
}

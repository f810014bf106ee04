#pragma once
// A system-wide keyboard shortcut (such as "Ctrl+Alt+J"), with the shape of QHotkey:
// register it, and activated() is emitted whenever the user presses the combination in
// any window. On X11 it is a passive key grab on the root window, taken with and without
// CapsLock and NumLock so the shortcut works whatever their state. When another client
// already holds the combination, registering fails and isRegistered() stays false.
// GUI thread only; needs a QGuiApplication on the xcb platform.

#include <QAbstractNativeEventFilter>
#include <QKeySequence>
#include <QObject>
#include <QVector>

class GlobalHotkey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit GlobalHotkey(const QKeySequence &shortcut, bool autoRegister = false,
                          QObject *parent = nullptr);
    ~GlobalHotkey() override;

    QKeySequence shortcut() const { return m_shortcut; }
    bool isRegistered() const { return m_registered; }
    // Returns whether the hotkey ends in the asked state.
    bool setRegistered(bool registered);

    bool nativeEventFilter(const QByteArray &eventType, void *message, long *result) override;

signals:
    void activated();

private:
    bool grab();
    void ungrab();

    QKeySequence m_shortcut;
    bool m_registered = false;
    quint8 m_keycode = 0;
    quint16 m_modifiers = 0;
    quint16 m_ignoredModifiers = 0; // CapsLock and NumLock
    QVector<quint16> m_grabbed;     // modifier sets grabbed
};

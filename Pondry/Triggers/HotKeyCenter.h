#pragma once

#include "Common/HotKeyCenterInterface.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

namespace pondry {

// The global shortcuts on X11: each registered combo is a passive key grab on the root window,
// taken also with Caps Lock and Num Lock on, so that those locks do not disable it. A press
// runs its action once, however long the key is held. GUI thread.
class HotKeyCenter final : public QObject, public HotKeyCenterInterface, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // One shortcut of the table as it is (or would be) grabbed.
    struct Registration
    {
        quint32 id = 0;
        KeyboardAction action = KeyboardAction::newShelf;
        KeyCombo combo;
        quint32 keycode = 0; // the X key code; 0 when the keyboard has no such key
        bool grabbed = false;
    };

    explicit HotKeyCenter(QObject *parent = nullptr);
    ~HotKeyCenter() override;

    void setOnTrigger(std::function<void(KeyboardAction action)> handler) override;
    void registerShortcuts(const QMap<QString, KeyCombo> &shortcuts) override;
    void setPaused(bool paused) override;
    void unregisterAll();

    bool isPaused() const { return m_paused; }
    const QList<Registration> &registrations() const { return m_registrations; }

    // The table's valid entries numbered from 1, in the map's order: unknown action names and
    // combos that are no hot key are left out without a number.
    static QList<Registration> registrationsFor(const QMap<QString, KeyCombo> &shortcuts);
    // The line written when another program holds the combo.
    static QString couldNotRegisterMessage(const Registration &registration);

    // Key events of the root window, as the native event filter hands them on; `time` is the
    // server's time stamp.
    bool keyPressed(quint32 keycode, quint32 state, quint32 time);
    void keyReleased(quint32 keycode, quint32 time);

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

private:
    void grabAll();
    void ungrabAll();
    void trigger(quint32 id);
    QList<quint32> lockVariants() const;

    std::function<void(KeyboardAction)> m_onTrigger;
    QList<Registration> m_registrations;
    bool m_paused = false;
    bool m_filterInstalled = false;
    quint32 m_numLockMask = 0;
    // Keys down now, and when each was last let go: an auto-repeating key sends a release and a
    // press with the same time stamp, or presses alone.
    QHash<quint32, bool> m_held;
    QHash<quint32, quint32> m_lastRelease;
};

} // namespace pondry

#pragma once

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QObject>

namespace pondry {

// Follows whether an X selection of the display's screen has an owner ("_NET_WM_CM_S" names
// "_NET_WM_CM_S1" on ":0.1"), through the X server's XFixes notices as owners come and go: nothing
// asks again and again, so a watch costs no wake-ups while nothing changes.
class SelectionOwnerWatch final : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    // Watches from the start on; off X11 (or without XFixes) it never signals.
    explicit SelectionOwnerWatch(const QByteArray &selectionPrefix, QObject *parent = nullptr);
    ~SelectionOwnerWatch() override;

    // Whether the selection has an owner now, asked of the server; false off X11.
    static bool isOwned(const QByteArray &selectionPrefix);
    // The window that owns the selection now; 0 when none does, and off X11.
    static quint32 owner(const QByteArray &selectionPrefix);
    bool isOwned() const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

Q_SIGNALS:
    // A new owner took the selection (`owned`), or its owner let it go or went away.
    void ownerChanged(bool owned);

private:
    QByteArray m_prefix;
    quint32 m_selection = 0;
    int m_xfixesEvent = -1;
};

} // namespace pondry

#pragma once

#include "Pondry/DeviceLink/LinkDevices.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace pondry {

class TrustedDevices;

// The device link's discovery bookkeeping: what each handle advertises, where each device id is
// taken to be and of what kind, the nearby list drawn from them, how much each address and id
// may change of that in a window (with the advertisements held back for the next one), and how
// often each trusted device is invited.
class DiscoveryBook
{
public:
    using Nearby = NearbyDevice;

    // How long a window of discovery changes lasts.
    static constexpr qint64 windowMs = 8000;

    struct Deferred
    {
        QString displayName;
        QMap<QString, QString> info;
    };

    // Whether the advertisement of `id` at `handle` may change things now. When it may not, it
    // is held back (the newest of its handle only) for the next window.
    bool admit(const PeerHandle &handle, const QString &id, const QString &displayName,
               const QMap<QString, QString> &info, const QDateTime &now);
    // Whether a replay of the held-back advertisements has to be set up (none is yet).
    bool startReplay();
    // The held-back advertisements, for the replay that was set up.
    QHash<PeerHandle, Deferred> takeDeferred();

    // What `handle` advertises: `name` is already cut to size.
    void advertise(const PeerHandle &handle, const QString &id, const QString &name, const std::optional<QString> &kind);
    // `id` is taken to be at `handle`, of `kind` (none: unknown).
    void discover(const QString &id, const PeerHandle &handle, const std::optional<QString> &kind);
    // `handle` is gone: true when it was only held back. Otherwise `lostId` is the device id that
    // was taken to be there, or empty.
    bool lose(const PeerHandle &handle, QString *lostId);
    // Another advertisement of the same id, if any is still around, takes over.
    void rediscover(const QString &id);
    // A device proved itself on a channel this side opened to `handle`: it is there, if that is
    // what `handle` advertises.
    void provenAt(const QString &id, const PeerHandle &handle);

    bool isDiscovered(const QString &id) const { return m_discovered.contains(id); }
    std::optional<PeerHandle> handleOf(const QString &id) const;
    // The advertised kind of `id`; null when it advertises none or is not discovered.
    QString kindOf(const QString &id) const { return m_kindOf.value(id); }

    // Draws the nearby list again (discovered and not trusted, by name): whether it changed.
    bool refreshNearby(const TrustedDevices &trusted);
    const QList<Nearby> &nearby() const { return m_nearby; }

    // A trusted device that appears is invited at once, but only once in the spacing: anyone
    // can advertise its id.
    void appeared(const QString &id, const QDateTime &now);
    // Whether `id` may be invited now; when it may, the invitation counts from now.
    bool spendInvite(const QString &id, const QDateTime &now);
    // A dial to `id` failed or its connection dropped: it may be invited again soon.
    void inviteSoon(const QString &id, const QDateTime &now);

    // Forgets everything discovered, the budgets and the pacing (the kinds stay); whether the
    // nearby list was not empty.
    bool clear();

private:
    struct Advertised
    {
        QString id;
        QString name;
        std::optional<QString> kind;
    };
    struct ChangeBudget
    {
        QDateTime windowStart;
        int changes = 0;
    };

    bool spendChange(const QString &key, const QDateTime &now);

    QHash<PeerHandle, Advertised> m_advertised;
    QHash<QString, PeerHandle> m_discovered;
    QHash<QString, QString> m_kindOf;
    QList<Nearby> m_nearby;
    QHash<QString, QDateTime> m_lastInvite;
    QHash<QString, QDateTime> m_lastImmediateInvite;
    QHash<QString, ChangeBudget> m_budgets; // by "a|<address>" and "i|<id>"
    QHash<PeerHandle, Deferred> m_deferred;
    bool m_replayScheduled = false;
};

} // namespace pondry

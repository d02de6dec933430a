/*
 * Tracks where devices are advertised and limits how fast that picture and the invitations may
 * change. An advertisement first goes through `admit`, which charges it to its address and its id
 * or holds it back for a later replay. What is then recorded by handle and by id feeds
 * `refreshNearby`, which rebuilds the list. Invitations are paced apart from this by timestamps.
 * No method reads a clock or starts a timer: the caller passes `now` and runs the replay.
 */
#include "Pondry/DeviceLink/DiscoveryBook.h"

#include "Pondry/DeviceLink/TrustedDevices.h"

#include <algorithm>
#include <utility>

namespace pondry {

namespace {

// What one address or one device id may change of what is discovered in a window: beyond it,
// the newest advertisement of a handle waits for the next window.
constexpr int maxChanges = 8;
constexpr qint64 inviteSpacingMs = 8000;
constexpr qint64 redialAfterDropMs = 2000;

// Cuts at the last colon, since an IPv6 address holds colons itself: "[fe80::1]:5000" gives
// "[fe80::1]". A handle without a colon is its own key.
QString addressOf(const PeerHandle &handle)
{
    const qsizetype colon = handle.lastIndexOf(QLatin1Char(':'));
    return colon < 0 ? handle : handle.left(colon);
}

} // namespace

bool DiscoveryBook::spendChange(const QString &key, const QDateTime &now)
{
    // Keys come from the network, so windows that have run out are dropped once the table is
    // large. Running ones stay, or their keys would get a new budget early.
    if (m_budgets.size() > 1024) {
        m_budgets.removeIf([&](const auto &entry) { return entry.value().windowStart.msecsTo(now) >= windowMs; });
    }
    ChangeBudget &budget = m_budgets[key];
    // The window starts at a key's first change and doesn't slide: eight changes pass, the ninth
    // is refused until 8000 ms after that start.
    if (!budget.windowStart.isValid() || budget.windowStart.msecsTo(now) >= windowMs) {
        budget.windowStart = now;
        budget.changes = 0;
    }
    if (budget.changes >= maxChanges)
        return false;
    ++budget.changes;
    return true;
}

bool DiscoveryBook::admit(const PeerHandle &handle, const QString &id, const QString &displayName,
                          const QMap<QString, QString> &info, const QDateTime &now)
{
    // Whatever the outcome, this advertisement replaces an older one held back for the handle, so
    // a replay can't bring back stale data.
    m_deferred.remove(handle);
    // The address pays first; if the id is then refused, the address's change stays spent.
    if (!spendChange(QStringLiteral("a|") + addressOf(handle), now) || !spendChange(QStringLiteral("i|") + id, now)) {
        m_deferred.insert(handle, Deferred{displayName, info});
        return false;
    }
    return true;
}

bool DiscoveryBook::startReplay()
{
    // The exchange returns the old flag, so only the first call before `takeDeferred` gets true.
    return !std::exchange(m_replayScheduled, true);
}

QHash<PeerHandle, DiscoveryBook::Deferred> DiscoveryBook::takeDeferred()
{
    // Lowered before the caller replays, so advertisements refused again can set up another
    // replay.
    m_replayScheduled = false;
    return std::exchange(m_deferred, {});
}

void DiscoveryBook::advertise(const PeerHandle &handle, const QString &id, const QString &name,
                              const std::optional<QString> &kind)
{
    m_advertised.insert(handle, Advertised{id, name, kind});
}

void DiscoveryBook::discover(const QString &id, const PeerHandle &handle, const std::optional<QString> &kind)
{
    m_discovered.insert(id, handle);
    if (kind)
        m_kindOf.insert(id, *kind);
    else
        m_kindOf.remove(id);
}

bool DiscoveryBook::lose(const PeerHandle &handle, QString *lostId)
{
    if (m_deferred.remove(handle))
        return true;
    const Advertised ad = m_advertised.take(handle);
    // A device may have moved to another handle; losing the old one must not remove it. `lostId`
    // is written only here, so the caller passes it in empty.
    if (!ad.id.isEmpty() && m_discovered.value(ad.id) == handle) {
        m_discovered.remove(ad.id);
        *lostId = ad.id;
    }
    return false;
}

void DiscoveryBook::rediscover(const QString &id)
{
    if (m_discovered.contains(id))
        return;
    for (auto it = m_advertised.constBegin(); it != m_advertised.constEnd(); ++it) {
        if (it->id == id)
            return discover(id, it.key(), it->kind);
    }
}

void DiscoveryBook::provenAt(const QString &id, const PeerHandle &handle)
{
    // A proof moves the id to this handle but leaves its recorded kind alone.
    if (!handle.isEmpty() && m_advertised.value(handle).id == id)
        m_discovered.insert(id, handle);
}

std::optional<PeerHandle> DiscoveryBook::handleOf(const QString &id) const
{
    const auto it = m_discovered.constFind(id);
    return it == m_discovered.constEnd() ? std::nullopt : std::optional(*it);
}

bool DiscoveryBook::refreshNearby(const TrustedDevices &trusted)
{
    QList<Nearby> list;
    for (auto it = m_discovered.constBegin(); it != m_discovered.constEnd(); ++it) {
        if (trusted.find(it.key()))
            continue;
        list.append(Nearby{it.key(), m_advertised.value(it.value()).name, m_kindOf.value(it.key(), QStringLiteral("mac")),
                           it.value()});
    }
    // Hash order is arbitrary, so the list is sorted before it is compared with the previous one.
    std::sort(list.begin(), list.end(), [](const Nearby &a, const Nearby &b) { return a.name < b.name; });
    if (list == m_nearby)
        return false;
    m_nearby = list;
    return true;
}

void DiscoveryBook::appeared(const QString &id, const QDateTime &now)
{
    const auto last = m_lastImmediateInvite.constFind(id);
    if (last == m_lastImmediateInvite.constEnd() || last->msecsTo(now) > inviteSpacingMs) {
        m_lastImmediateInvite.insert(id, now);
        // With no last invitation on record, the next `spendInvite` succeeds at once. A
        // reappearance within the spacing leaves the normal pacing in force.
        m_lastInvite.remove(id);
    }
}

bool DiscoveryBook::spendInvite(const QString &id, const QDateTime &now)
{
    const auto last = m_lastInvite.constFind(id);
    if (last != m_lastInvite.constEnd() && last->msecsTo(now) <= inviteSpacingMs)
        return false;
    m_lastInvite.insert(id, now);
    return true;
}

void DiscoveryBook::inviteSoon(const QString &id, const QDateTime &now)
{
    // Backdates the last invitation by 8000 - 2000 = 6000 ms, so `spendInvite` allows the next one
    // once more than 2000 ms have passed.
    m_lastInvite.insert(id, now.addMSecs(-(inviteSpacingMs - redialAfterDropMs)));
}

bool DiscoveryBook::clear()
{
    m_lastInvite.clear();
    m_lastImmediateInvite.clear();
    m_budgets.clear();
    m_deferred.clear();
    m_replayScheduled = false;
    m_advertised.clear();
    m_discovered.clear();
    const bool hadNearby = !m_nearby.isEmpty();
    m_nearby.clear();
    return hadNearby;
}

} // namespace pondry

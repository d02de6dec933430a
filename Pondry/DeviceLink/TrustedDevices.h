#pragma once

#include "Pondry/DeviceLink/LinkDevices.h"
#include "Pondry/DeviceLink/LinkSecrets.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace pondry {

struct DirectLinkState;
template <class T>
class JSONStore;

// What the secrets store keeps per trusted device: the pair secret and the certificate digest
// pinned at pairing. A plain string is a secret without a pin (moved over from an old file).
struct StoredSecret
{
    QString secret;
    QByteArray pin;

    QString toValue() const;
    static StoredSecret fromValue(const QString &value);
    // The key of a pair secret: its base64 bytes, or its UTF-8 bytes when it is not base64.
    static QByteArray keyOf(const QString &secret);
};

// The trusted devices of the device link: their list (kept in "direct.json"), their pair
// secrets and pinned certificates (kept by LinkSecrets) and how far each secret has been read.
// It alone reads and writes those secrets.
class TrustedDevices
{
public:
    using Peer = LinkPeer;

    explicit TrustedDevices(LinkSecrets &secrets);

    // Takes the list from `store`, where it also saves it from now on; every secret is unread
    // until `readSecrets`. Old files may still hold secrets of their own: they are moved to the
    // secrets store as they are read.
    void load(JSONStore<DirectLinkState> &store);
    // Reads every trusted device's secret. `current` false drops an answer that comes too late;
    // `ready` follows each secret that became usable.
    void readSecrets(const std::function<bool()> &current, const std::function<void()> &ready);

    const QList<Peer> &list() const { return m_trusted; }
    const Peer *find(const QString &id) const;
    // Trusted, with its secret read and not empty: it can prove itself and be proven.
    bool secretReady(const QString &id) const;

    // Trusts `peer` (anew: it moves to the end), saving the list.
    void trust(const Peer &peer);
    // The secret of `id` as read or as just agreed.
    void setSecret(const QString &id, const StoredSecret &stored);
    // Writes a new secret for `id` to the secrets store.
    void storeSecret(const QString &id, const StoredSecret &stored, std::function<void(bool ok)> done);
    // Forgets `id` with its secret; whether it was trusted.
    bool forget(const QString &id);

    // Whether `certificate` is the one pinned for `id` (or none is pinned yet).
    bool pinMatches(const QString &id, const QByteArray &certificate) const;
    // A secret moved over from an old file has no pin yet: the first proven channel sets it.
    void pinIfNew(const QString &id, const QByteArray &certificate);

private:
    enum class SecretState { loading, loaded, unavailable };

    void save();
    void secretRead(const QString &id, const LinkSecrets::Read &read, const std::function<bool()> &current,
                    const std::function<void()> &ready);

    LinkSecrets &m_secrets;
    JSONStore<DirectLinkState> *m_store = nullptr;
    QList<Peer> m_trusted;
    QHash<QString, QByteArray> m_pins;
    QHash<QString, SecretState> m_secretStates;
    QHash<QString, QString> m_legacySecrets; // still only in the file, until the store takes them
};

} // namespace pondry

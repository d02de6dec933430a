/*
 * Keeps the list of trusted devices in the JSON state and their secrets and certificate pins in
 * the secrets store, joined by device id. `load` fills the list and sets aside the secrets the
 * state still carries; `readSecrets` then asks the store for each device's secret, and
 * `secretRead` turns each answer into a usable secret, a move from the old state or an unavailable
 * mark. The maps of pins, read states and old secrets are keyed by the same id as the list, so
 * `forget` clears them together with it. Saving does nothing until `load` has supplied the store.
 */
#include "Pondry/DeviceLink/TrustedDevices.h"

#include "Pondry/DeviceLink/DirectLinkState.h"
#include "Pondry/DeviceLink/LinkBasics.h"
#include "storage/JSONStore.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace pondry {

using namespace directlink;

QString StoredSecret::toValue() const
{
    QJsonObject o;
    o.insert(QStringLiteral("secret"), secret);
    // Without a pin the field is left out, and `fromValue` reads its absence back as an empty pin.
    if (!pin.isEmpty())
        o.insert(QStringLiteral("certificate"), QString::fromLatin1(pin.toBase64()));
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

StoredSecret StoredSecret::fromValue(const QString &value)
{
    const QJsonDocument document = QJsonDocument::fromJson(value.toUtf8());
    // Only a JSON object with a string `secret` counts as the structured form. Anything else is
    // taken whole as the secret: a stored `abc` is not JSON, so it becomes the secret `abc` with
    // no pin.
    if (document.isObject() && document.object().value(QStringLiteral("secret")).isString()) {
        const QJsonObject o = document.object();
        StoredSecret stored{o.value(QStringLiteral("secret")).toString(), {}};
        if (auto pin = QByteArray::fromBase64Encoding(o.value(QStringLiteral("certificate")).toString().toLatin1(),
                                                      QByteArray::AbortOnBase64DecodingErrors))
            stored.pin = *pin;
        return stored;
    }
    return StoredSecret{value, {}};
}

QByteArray StoredSecret::keyOf(const QString &secret)
{
    auto decoded = QByteArray::fromBase64Encoding(secret.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The text counts as base64 only if encoding the decoded bytes gives back the same text.
    // `YWJj` decodes to `abc` and encodes to `YWJj` again, so the key is those three bytes; `YWI`
    // would encode to `YWI=`, so its own UTF-8 bytes are the key.
    if (decoded && !secret.isEmpty() && secret.toLatin1() == decoded.decoded.toBase64())
        return *decoded;
    return secret.toUtf8();
}

TrustedDevices::TrustedDevices(LinkSecrets &secrets)
    : m_secrets(secrets)
{}

void TrustedDevices::load(JSONStore<DirectLinkState> &store)
{
    m_store = &store;
    m_trusted.clear();
    m_legacySecrets.clear();
    m_pins.clear();
    m_secretStates.clear();
    for (const StoredPeer &stored : store.value().trusted) {
        // If the state lists an id twice, the later entry wins and takes the later place, so
        // `find` has one match per id.
        m_trusted.removeIf([&](const Peer &p) { return p.id == stored.id; });
        m_trusted.append(Peer{stored.id, stored.name, stored.kind, QString()});
        if (stored.secret && !stored.secret->isEmpty())
            m_legacySecrets.insert(stored.id, *stored.secret);
    }
}

const TrustedDevices::Peer *TrustedDevices::find(const QString &id) const
{
    for (const Peer &peer : m_trusted) {
        if (peer.id == id)
            return &peer;
    }
    return nullptr;
}

bool TrustedDevices::secretReady(const QString &id) const
{
    const Peer *peer = find(id);
    // An id with no recorded state counts as still loading. The empty check matters too, because a
    // device whose secret was found nowhere is also marked loaded.
    return peer && m_secretStates.value(id, SecretState::loading) == SecretState::loaded && !peer->secret.isEmpty();
}

void TrustedDevices::save()
{
    if (!m_store)
        return;
    QList<StoredPeer> stored;
    for (const Peer &peer : std::as_const(m_trusted)) {
        // A secret the store has not taken yet is written back with its device; leaving it out
        // here would drop the only saved copy.
        const auto legacy = m_legacySecrets.constFind(peer.id);
        stored.append(StoredPeer{peer.id, peer.name, peer.kind,
                                 legacy == m_legacySecrets.constEnd() ? std::nullopt : std::optional(*legacy)});
    }
    m_store->update([&](DirectLinkState &state) { state.trusted = stored; });
}

void TrustedDevices::trust(const Peer &peer)
{
    m_trusted.removeIf([&](const Peer &p) { return p.id == peer.id; });
    m_trusted.append(peer);
    save();
}

void TrustedDevices::readSecrets(const std::function<bool()> &current, const std::function<void()> &ready)
{
    // The loop walks a copy, so a `ready` callback that trusts or forgets a device cannot upset
    // it.
    const QList<Peer> peers = m_trusted;
    for (const Peer &peer : peers) {
        // Set before the read is asked for, so an answer that comes at once is not overwritten by
        // `loading`.
        m_secretStates.insert(peer.id, SecretState::loading);
        const QString id = peer.id;
        m_secrets.read(id, [this, current, ready, id](LinkSecrets::Read read) {
            // The device may have been forgotten while the read was pending; going on would record
            // a state for an id that is no longer in the list.
            if (!current() || !find(id))
                return;
            secretRead(id, read, current, ready);
        });
    }
}

// Changes memory only; the store is written by `storeSecret`, `pinIfNew` or the move in
// `secretRead`. An empty pin removes the one held before, so pass the current pin along when only
// the secret changes.
void TrustedDevices::setSecret(const QString &id, const StoredSecret &stored)
{
    for (Peer &peer : m_trusted) {
        if (peer.id == id)
            peer.secret = stored.secret;
    }
    if (stored.pin.isEmpty())
        m_pins.remove(id);
    else
        m_pins.insert(id, stored.pin);
    m_secretStates.insert(id, SecretState::loaded);
}

void TrustedDevices::secretRead(const QString &id, const LinkSecrets::Read &read, const std::function<bool()> &current,
                                const std::function<void()> &ready)
{
    if (read.status == LinkSecrets::Status::failed) {
        // The keyring could not answer: this is not "missing", so nothing is migrated or
        // forgotten, and the device waits for the next start.
        m_secretStates.insert(id, SecretState::unavailable);
        qCWarning(lcDeviceLink) << "direct: the secret of a trusted device could not be read";
        return;
    }
    const StoredSecret stored = read.status == LinkSecrets::Status::found ? StoredSecret::fromValue(read.value)
                                                                           : StoredSecret{};
    if (!stored.secret.isEmpty()) {
        setSecret(id, stored);
        // The store's secret wins over the old one, whose saved copy goes with the next `save`.
        m_legacySecrets.remove(id);
        ready();
        return;
    }
    const QString legacy = m_legacySecrets.value(id);
    if (legacy.isEmpty()) {
        setSecret(id, StoredSecret{}); // not paired any more: no proof from or to it matches
        return;
    }
    m_secrets.write(id, StoredSecret{legacy, {}}.toValue(), [this, current, ready, id, legacy](bool ok) {
        if (!current() || !find(id))
            return;
        // The old secret serves for this run even if the write failed. In that case it stays in
        // `m_legacySecrets` and in the saved state, so the next start tries the move again.
        setSecret(id, StoredSecret{legacy, {}});
        if (ok) {
            m_legacySecrets.remove(id);
            save();
        }
        ready();
    });
}

void TrustedDevices::storeSecret(const QString &id, const StoredSecret &stored, std::function<void(bool ok)> done)
{
    m_secrets.write(id, stored.toValue(), std::move(done));
}

bool TrustedDevices::forget(const QString &id)
{
    const bool wasTrusted = find(id);
    m_trusted.removeIf([&](const Peer &p) { return p.id == id; });
    m_legacySecrets.remove(id);
    m_pins.remove(id);
    m_secretStates.remove(id);
    save();
    m_secrets.remove(id, [](bool) {});
    return wasTrusted;
}

bool TrustedDevices::pinMatches(const QString &id, const QByteArray &certificate) const
{
    const auto pin = m_pins.constFind(id);
    return pin == m_pins.constEnd() || sameBytes(*pin, certificate);
}

// The first pin stays: later calls for the same id return early. Call this only once the secret is
// loaded, because secret and pin are stored as one value and the write carries `peer->secret` as
// it stands.
void TrustedDevices::pinIfNew(const QString &id, const QByteArray &certificate)
{
    if (m_pins.contains(id))
        return;
    const Peer *peer = find(id);
    if (!peer)
        return;
    const StoredSecret stored{peer->secret, certificate};
    m_pins.insert(id, stored.pin);
    m_secrets.write(id, stored.toValue(), [](bool) {});
}

} // namespace pondry

#pragma once

#include "Pondry/DeviceLink/LinkDevices.h"
#include "Pondry/DeviceLink/LinkTransport.h"
#include "Pondry/DeviceLink/ReceiveLimits.h"
#include "Pondry/DeviceLink/SendTarget.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

class LinkClock;
class LinkSecrets;

// The device link: advertises this computer, finds the user's other devices, pairs with them by
// a six-digit code, reconnects to trusted ones by itself, and sends and receives batches of
// files. Everything runs on the GUI thread; the transport and the secrets are injected so tests
// run whole conversations in memory.
class DirectLink : public QObject
{
    Q_OBJECT
public:
    // The link's records under the names its users know them by.
    using Peer = LinkPeer;
    using Nearby = NearbyDevice;
    using DirectError = LinkError;
    using PairCode = pondry::PairCode;
    using ReceiveHandler = pondry::ReceiveHandler;
    using ReceiveLimits = pondry::ReceiveLimits;
    static QString description(DirectError error) { return describe(error); }

    // `clock` null means the system clock. The link does not own the transport or the secrets.
    DirectLink(LinkTransport &transport, LinkSecrets &secrets, LinkClock *clock = nullptr, QObject *parent = nullptr);
    ~DirectLink() override;

    // Starts or restarts the link with "direct.json" at `stateFile`, the device name from the
    // settings and the kind ("mac"). `inboxFolder` is where received batches are written.
    void start(const QString &stateFile, const QString &inboxFolder, const QString &name, const QString &kind);
    void stop();
    bool isRunning() const;

    // The own device id ("me" of the state file); empty before the first start.
    QString ownId() const;
    QList<Peer> trusted() const;
    QList<Nearby> nearby() const;
    QSet<QString> connected() const;
    bool isDiscovered(const QString &id) const;
    // One per trusted device, in trusted order; `nearby` when connected or discovered.
    QList<SendTarget> sendTargets() const;

    std::optional<PairCode> pairCode() const;
    void setPairCode(std::optional<PairCode> code);

    // Pairs with a nearby device using the code shown there; `done` once, on the GUI thread,
    // with whether the device is now trusted.
    void pair(const Nearby &device, const QString &code, std::function<void(bool paired)> done);
    void forget(const QString &id);

    // Sends files and folders (folders zipped first) to a trusted device as one batch, waiting up
    // to `patience` half-seconds for it to connect. `done` once: no value on success, else the
    // description to show.
    void send(const QStringList &paths, const QString &title, const QString &to, int patience,
              std::function<void(double fraction)> progress,
              std::function<void(std::optional<QString> error)> done);

    void setReceiveHandler(ReceiveHandler handler);

    // What one batch from another device may hold before it is refused.
    void setReceiveLimits(const ReceiveLimits &limits);
    // Asked before a batch or a file from another device is taken: false refuses it, and the
    // sender learns that it did not arrive. Without one, everything within the limits is taken.
    void setAcceptFiles(std::function<bool()> accept);

    // The name as announced: the first 60 grapheme clusters, within 63 bytes of UTF-8.
    static QString cutName(const QString &name);

signals:
    void trustedChanged();
    void nearbyChanged();
    void connectedChanged();
    void discoveredChanged();
    void runningChanged();
    void pairCodeChanged();

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace pondry

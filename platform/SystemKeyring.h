#pragma once

#include "platform/Keyring.h"

#include <QString>

namespace pondry {

// The desktop's keyring through QtKeychain (the Secret Service, or KWallet), with QtKeychain's
// plain-file fallback off: without a keyring every call fails.
//
// QtKeychain queues its jobs on an executor bound to the thread that first used it, and needs
// that thread's event loop, so every job of the process runs on one thread of our own that
// lives until the application ends. Callers never wait for that loop, and a job that hangs
// holds up only the jobs queued behind it.
class SystemKeyring final : public Keyring
{
public:
    // `service` names every item this keyring stores.
    explicit SystemKeyring(QString service);

    void read(const QString &key, Done done) override;
    void write(const QString &key, const QByteArray &secret, Done done) override;
    void remove(const QString &key, Done done) override;

private:
    QString m_service;
};

} // namespace pondry

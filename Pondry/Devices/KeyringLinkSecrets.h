#pragma once

#include "Pondry/DeviceLink/LinkSecrets.h"

#include <QObject>
#include <QString>

#include <memory>

namespace pondry {

// The link's secrets in the user's keyring, through the secret store, each key under the
// link's own prefix so that it never meets the sharing code's keys. The keyring is asked on the
// store's thread; answers come back on the GUI thread, and none after this object is gone.
class KeyringLinkSecrets final : public LinkSecrets
{
public:
    static const QString keyPrefix;

    KeyringLinkSecrets();
    ~KeyringLinkSecrets() override;

    void read(const QString &key, std::function<void(Read)> done) override;
    void write(const QString &key, const QString &value, std::function<void(bool ok)> done) override;
    void remove(const QString &key, std::function<void(bool ok)> done) override;

private:
    // Owns the watchers of the calls under way; deleting it drops their answers.
    std::unique_ptr<QObject> m_context;
};

} // namespace pondry

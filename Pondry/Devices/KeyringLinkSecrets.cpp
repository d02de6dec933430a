#include "Devices/KeyringLinkSecrets.h"

#include "Sharing/SecretStore.h"

#include <QFutureWatcher>

namespace pondry {

const QString KeyringLinkSecrets::keyPrefix = QStringLiteral("direct.");

namespace {

template <class T, class Done>
void whenFinished(QObject *context, QFuture<T> future, Done done)
{
    auto *watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcher<T>::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        done(watcher->result());
    });
    watcher->setFuture(std::move(future));
}

} // namespace

KeyringLinkSecrets::KeyringLinkSecrets()
    : m_context(std::make_unique<QObject>())
{}

KeyringLinkSecrets::~KeyringLinkSecrets() = default;

void KeyringLinkSecrets::read(const QString &key, std::function<void(Read)> done)
{
    whenFinished(m_context.get(), SecretStore::lookup(keyPrefix + key), [done = std::move(done)](const SecretStore::Lookup &found) {
        Read read;
        switch (found.status) {
        case SecretStore::Lookup::Status::found:
            read.status = Status::found;
            read.value = found.value;
            break;
        case SecretStore::Lookup::Status::missing:
            read.status = Status::missing;
            break;
        case SecretStore::Lookup::Status::failed:
            read.status = Status::failed;
            break;
        }
        if (done)
            done(read);
    });
}

void KeyringLinkSecrets::write(const QString &key, const QString &value, std::function<void(bool ok)> done)
{
    whenFinished(m_context.get(), SecretStore::set(value, keyPrefix + key), [done = std::move(done)](bool ok) {
        if (done)
            done(ok);
    });
}

void KeyringLinkSecrets::remove(const QString &key, std::function<void(bool ok)> done)
{
    whenFinished(m_context.get(), SecretStore::remove(keyPrefix + key), [done = std::move(done)](bool ok) {
        if (done)
            done(ok);
    });
}

} // namespace pondry

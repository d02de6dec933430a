#include "Sharing/SecretStore.h"

#include "platform/Keyring.h"
#include "platform/SystemKeyring.h"
#include "storage/AppFolders.h"
#include "storage/PrivateFiles.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <future>
#include <mutex>

namespace pondry {

const QString SecretStore::keyringService = QStringLiteral("org.pondry.Pondry.links");

namespace {

// The keyring in use with the count of its calls that timed out and are still pending.
struct Slot
{
    std::shared_ptr<Keyring> keyring;
    std::shared_ptr<std::atomic<int>> hung = std::make_shared<std::atomic<int>>(0);
};

struct State
{
    std::mutex mutex;
    Slot slot;
    std::chrono::milliseconds timeout = SecretStore::defaultTimeout;
};

State &state()
{
    static State s;
    return s;
}

// Guards every read-modify-write of the secrets file.
std::mutex &fileLock()
{
    static std::mutex m;
    return m;
}

std::pair<Slot, std::chrono::milliseconds> current()
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    if (!s.slot.keyring)
        s.slot.keyring = std::make_shared<SystemKeyring>(SecretStore::keyringService);
    return {s.slot, s.timeout};
}

// One keyring call, waited for up to the time-out.
Keyring::Reply call(const std::function<void(Keyring &, Keyring::Done)> &start)
{
    const auto [slot, timeout] = current();
    if (slot.hung->load() > 0)
        return {Keyring::Status::failed, {}, QStringLiteral("The keyring is not answering.")};

    struct Pending
    {
        std::mutex mutex;
        std::promise<Keyring::Reply> promise;
        bool answered = false;
        bool abandoned = false;
    };
    auto pending = std::make_shared<Pending>();
    auto future = pending->promise.get_future();
    start(*slot.keyring, [pending, hung = slot.hung](Keyring::Reply reply) {
        std::lock_guard lock(pending->mutex);
        if (pending->answered)
            return;
        pending->answered = true;
        if (pending->abandoned)
            --*hung;
        else
            pending->promise.set_value(std::move(reply));
    });

    if (future.wait_for(timeout) == std::future_status::ready)
        return future.get();
    std::lock_guard lock(pending->mutex);
    if (pending->answered)
        return future.get();
    pending->abandoned = true;
    ++*slot.hung;
    return {Keyring::Status::failed, {}, QStringLiteral("The keyring did not answer in time.")};
}

// The file's map, empty when there is no file; nothing when the file is there but is not a
// map of strings.
std::optional<QMap<QString, QString>> parsedFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        return QMap<QString, QString>();
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isObject())
        return std::nullopt;
    QMap<QString, QString> map;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!it.value().isString())
            return std::nullopt;
        map.insert(it.key(), it.value().toString());
    }
    return map;
}

// The map to change and write back. A file that cannot be read in full still holds secrets
// that writing back the rest would destroy, so it is set aside whole first; nothing when even
// that failed, and then the file must not be written.
std::optional<QMap<QString, QString>> fileForChange()
{
    const QString path = SecretStore::filePath();
    if (auto map = parsedFile(path))
        return map;
    if (PrivateFiles::moveAside(path, QDateTime::currentDateTimeUtc()).second)
        return std::nullopt;
    return QMap<QString, QString>();
}

// The one thread on which the futures' calls run, in the order they were asked for. It is
// never destroyed: a call still waiting on the keyring at exit must not hold up the end.
QThreadPool *queue()
{
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool;
        p->setMaxThreadCount(1);
        return p;
    }();
    return pool;
}

std::optional<QString> decodedUtf8(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace

void SecretStore::setKeyring(std::shared_ptr<Keyring> keyring)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.slot = Slot{};
    s.slot.keyring = std::move(keyring);
}

void SecretStore::setTimeout(std::chrono::milliseconds timeout)
{
    State &s = state();
    std::lock_guard lock(s.mutex);
    s.timeout = timeout;
}

std::optional<QString> SecretStore::readKeychainNow(const QString &key)
{
    const Keyring::Reply reply =
        call([&](Keyring &keyring, Keyring::Done done) { keyring.read(key, std::move(done)); });
    if (reply.status != Keyring::Status::ok)
        return std::nullopt;
    return decodedUtf8(reply.secret);
}

bool SecretStore::setInKeychainNow(const QString &secret, const QString &key)
{
    const Keyring::Reply reply = call([&](Keyring &keyring, Keyring::Done done) {
        keyring.write(key, secret.toUtf8(), std::move(done));
    });
    return reply.status == Keyring::Status::ok;
}

QFuture<std::optional<QString>> SecretStore::get(const QString &key)
{
    return QtConcurrent::run(queue(), [key] { return getNow(key); });
}

QFuture<SecretStore::Lookup> SecretStore::lookup(const QString &key)
{
    return QtConcurrent::run(queue(), [key] { return lookupNow(key); });
}

QFuture<bool> SecretStore::set(const QString &secret, const QString &key)
{
    return QtConcurrent::run(queue(), [secret, key] { return setNow(secret, key); });
}

QFuture<bool> SecretStore::remove(const QString &key)
{
    return QtConcurrent::run(queue(), [key] { return removeNow(key); });
}

std::optional<QString> SecretStore::getNow(const QString &key)
{
    if (auto value = readKeychainNow(key))
        return value;
    std::lock_guard lock(fileLock());
    const QMap<QString, QString> map = readFile();
    const auto it = map.constFind(key);
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

SecretStore::Lookup SecretStore::lookupNow(const QString &key)
{
    const Keyring::Reply reply =
        call([&](Keyring &keyring, Keyring::Done done) { keyring.read(key, std::move(done)); });
    if (reply.status == Keyring::Status::ok) {
        if (auto value = decodedUtf8(reply.secret))
            return {Lookup::Status::found, *value};
    }
    std::lock_guard lock(fileLock());
    const QMap<QString, QString> map = readFile();
    const auto it = map.constFind(key);
    if (it != map.constEnd())
        return {Lookup::Status::found, *it};
    return {reply.status == Keyring::Status::failed ? Lookup::Status::failed : Lookup::Status::missing, {}};
}

bool SecretStore::setNow(const QString &secret, const QString &key)
{
    if (!setInKeychainNow(secret, key))
        return false;
    std::lock_guard lock(fileLock());
    if (auto map = fileForChange()) {
        map->remove(key);
        writeFile(*map);
    }
    return true;
}

bool SecretStore::removeNow(const QString &key)
{
    {
        std::lock_guard lock(fileLock());
        if (auto map = fileForChange()) {
            map->remove(key);
            writeFile(*map);
        }
    }
    const Keyring::Reply reply =
        call([&](Keyring &keyring, Keyring::Done done) { keyring.remove(key, std::move(done)); });
    return reply.status != Keyring::Status::failed;
}

QString SecretStore::filePath()
{
    return AppFolders::dataRoot() + QStringLiteral("/secrets.json");
}

QMap<QString, QString> SecretStore::readFile()
{
    return parsedFile(filePath()).value_or(QMap<QString, QString>());
}

void SecretStore::writeFile(const QMap<QString, QString> &map)
{
    // The file only ever loses keys here. Failures go unreported: the callers carry on with
    // the keyring either way.
    const QString path = filePath();
    // With nothing left in it the file has no reason to exist: a first start, which removes a
    // key that was never there, would otherwise leave a "{}" behind.
    if (map.isEmpty()) {
        QFile::remove(path);
        return;
    }
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    PrivateFiles::writeAtomically(path, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace pondry

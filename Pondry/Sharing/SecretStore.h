#pragma once

#include <QFuture>
#include <QMap>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace pondry {

class Keyring;

// Pondry's few secrets (OAuth tokens, the S3 secret key, link passwords), each a short string
// under a string key, kept in the user's keyring and nowhere else.
//
// "secrets.json" in the data folder is an older home of secrets: it is read when the keyring
// has nothing under a key, and keys are taken out of it once the keyring holds them. Nothing
// ever adds a secret to it.
//
// Every keyring call has its own time-out and then fails, so a keyring stuck on a prompt
// costs a caller at most that long; while such a call is still pending, later ones fail at once.
// Safe from any thread.
//
// A keyring call can take seconds (an unlock prompt, a slow service), so the GUI thread never
// makes one: it uses the forms that return a future, which run the calls one after another, in
// the order asked, on a thread of the store's own; continue with a QFutureWatcher or
// `future.then(context, ...)`. The "...Now" forms block, for code already on a worker thread.
class SecretStore
{
public:
    // The keyring service under which every item is stored.
    static const QString keyringService;
    static constexpr std::chrono::milliseconds defaultTimeout{5000};

    // The keyring's value, else the file's; nothing when neither holds the key or the keyring
    // failed and the file has nothing.
    static QFuture<std::optional<QString>> get(const QString &key);
    static std::optional<QString> getNow(const QString &key);
    // Stores the secret in the keyring and then takes the key out of the file. False when the
    // keyring is unavailable, refuses or does not answer: then nothing is written anywhere.
    static QFuture<bool> set(const QString &secret, const QString &key);
    static bool setNow(const QString &secret, const QString &key);
    // Takes the key out of the file, then out of the keyring. False when the keyring could not
    // be asked to remove it (an item it does not hold counts as removed).
    static QFuture<bool> remove(const QString &key);
    static bool removeNow(const QString &key);

    // What get() finds, telling a key that is held nowhere from a keyring that could not be
    // asked: a caller that treats "failed" as "missing" would forget what the keyring still holds.
    struct Lookup
    {
        enum class Status { found, missing, failed };
        Status status = Status::failed;
        QString value;
    };
    static QFuture<Lookup> lookup(const QString &key);
    static Lookup lookupNow(const QString &key);

    static std::optional<QString> readKeychainNow(const QString &key);
    static bool setInKeychainNow(const QString &secret, const QString &key);

    static QString filePath();
    // The file's map; a missing or unreadable file, or content that is not a map of strings,
    // gives an empty map (set() and remove() set such a file aside before they write). Both file
    // routines expect the caller to hold the file lock.
    static QMap<QString, QString> readFile();
    static void writeFile(const QMap<QString, QString> &map);

    // For tests: the keyring in use (the system's when never set or reset to null) and the
    // time-out of each call.
    static void setKeyring(std::shared_ptr<Keyring> keyring);
    static void setTimeout(std::chrono::milliseconds timeout);
};

} // namespace pondry

#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace pondry {

// The user's keyring: short secrets kept under string keys by the desktop's secret service.
//
// Every call returns at once and reports through `done`, once, from another thread — or never:
// a keyring that wants to ask the user something (unlocking, say) can leave a request hanging
// for as long as nobody answers, so callers keep their own time-out.
class Keyring
{
public:
    enum class Status {
        ok,
        notFound, // a read or removal of a key the keyring does not hold
        failed,   // no keyring, a locked or refusing one, or any other error
    };
    struct Reply
    {
        Status status = Status::failed;
        QByteArray secret; // what a successful read found
        QString error;     // why a call failed
    };
    using Done = std::function<void(Reply)>;

    virtual ~Keyring() = default;

    virtual void read(const QString &key, Done done) = 0;
    virtual void write(const QString &key, const QByteArray &secret, Done done) = 0;
    virtual void remove(const QString &key, Done done) = 0;
};

} // namespace pondry

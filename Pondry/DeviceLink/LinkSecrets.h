#pragma once

#include <QString>

#include <functional>

namespace pondry {

// Where the link keeps its secrets (the pair secrets with their pinned certificates, the
// device's private key): the user's keyring in the program, memory in tests. Every call returns
// at once and reports once, on the GUI thread.
class LinkSecrets
{
public:
    enum class Status { found, missing, failed };
    struct Read
    {
        Status status = Status::failed;
        QString value;
    };

    virtual ~LinkSecrets() = default;
    virtual void read(const QString &key, std::function<void(Read)> done) = 0;
    virtual void write(const QString &key, const QString &value, std::function<void(bool ok)> done) = 0;
    virtual void remove(const QString &key, std::function<void(bool ok)> done) = 0;
};

} // namespace pondry

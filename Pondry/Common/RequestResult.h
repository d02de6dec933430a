#pragma once

#include <QString>
#include <QStringList>

namespace pondry {

// What carrying out a LaunchRequest gave: an error message, or the link / files an action
// returns, with a note the caller should read along with a link (for example that the service
// shortened its lifetime).
struct RequestResult
{
    QString error;
    QString link;
    QStringList files;
    QString notice;

    bool ok() const { return error.isEmpty(); }
    static RequestResult failure(const QString &message) { return {message, {}, {}, {}}; }

    bool operator==(const RequestResult &) const = default;
};

} // namespace pondry

#pragma once

#include <QString>
#include <QStringList>

namespace pondry {

// What carrying out a LaunchRequest gave: an error message, or the link / files an action
// returns.
struct RequestResult
{
    QString error;
    QString link;
    QStringList files;

    bool ok() const { return error.isEmpty(); }
    static RequestResult failure(const QString &message) { return {message, {}, {}}; }

    bool operator==(const RequestResult &) const = default;
};

} // namespace pondry

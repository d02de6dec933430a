#pragma once

#include "Pondry/DeviceLink/LinkDevices.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace pondry {

// Takes each complete batch another device sent: who sent it, its title and its files.
using ReceiveHandler = std::function<void(const LinkPeer &from, const QString &title, const QStringList &paths)>;

// What one batch from another device may hold before it is refused, and the free space a file
// must leave on the inbox's file system.
struct ReceiveLimits
{
    qint64 maxFiles = 10000;
    qint64 maxFileBytes = qint64(64) << 30;
    qint64 maxBatchBytes = qint64(256) << 30;
    qint64 reserveBytes = qint64(256) << 20;
};

} // namespace pondry

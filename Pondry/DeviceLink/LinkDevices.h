#pragma once

#include "Pondry/DeviceLink/LinkTransport.h"

#include <QDateTime>
#include <QString>

namespace pondry {

// A trusted device as the link keeps it, with its pair secret.
struct LinkPeer
{
    QString id;
    QString name;
    QString kind;
    QString secret;
    friend bool operator==(const LinkPeer &, const LinkPeer &) = default;
};

// A device that advertises itself where this one can reach it.
struct NearbyDevice
{
    QString id;
    QString name;
    QString kind;
    PeerHandle peer;
    friend bool operator==(const NearbyDevice &, const NearbyDevice &) = default;
};

// The code this device offers for pairing, and when it stops being good.
struct PairCode
{
    QString code;
    QDateTime expires;
    friend bool operator==(const PairCode &, const PairCode &) = default;
};

// What the link tells the user when a device cannot be reached or paired with.
enum class LinkError { notNearby, rejected };
QString describe(LinkError error);

} // namespace pondry

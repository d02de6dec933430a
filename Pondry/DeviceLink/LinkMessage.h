#pragma once

#include "model/Json.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <tuple>

namespace pondry {

// A device's own record as it travels in the pairing exchange.
struct LinkPeerRecord
{
    QString id;
    QString name;
    QString kind;

    friend bool operator==(const LinkPeerRecord &, const LinkPeerRecord &) = default;

    static auto jsonFields()
    {
        using namespace json;
        using S = LinkPeerRecord;
        return std::tuple{field("id", &S::id), field("name", &S::name), field("kind", &S::kind)};
    }
};

// One message on a link channel: the data messages ("info", "batch") and the steps of the
// pairing ("pair", "pair-reply", "pair-confirm", "pair-done") and reconnection ("hello",
// "hello-reply", "hello-confirm") exchanges. Only "t" is required; readers ignore keys they do
// not know, and a value of the wrong type makes the whole message unreadable. Binary values
// travel as standard base64 text.
struct LinkMessage
{
    QString t;
    std::optional<QString> id;
    std::optional<QString> name;
    std::optional<QString> kind;
    std::optional<QString> batch;
    std::optional<QString> title;
    std::optional<qint64> count;
    std::optional<LinkPeerRecord> peer;
    std::optional<QString> sid;
    std::optional<QString> share;   // the sender's CPace message
    std::optional<QString> confirm; // key confirmation
    std::optional<double> ts;
    std::optional<QString> nonce;
    std::optional<QString> proof;
    std::optional<bool> ok;

    friend bool operator==(const LinkMessage &, const LinkMessage &) = default;

    static auto jsonFields()
    {
        using namespace json;
        using S = LinkMessage;
        return std::tuple{field("t", &S::t),
                          field("id", &S::id, Presence::Optional),
                          field("name", &S::name, Presence::Optional),
                          field("kind", &S::kind, Presence::Optional),
                          field("batch", &S::batch, Presence::Optional),
                          field("title", &S::title, Presence::Optional),
                          field("count", &S::count, Presence::Optional),
                          field("peer", &S::peer, Presence::Optional),
                          field("sid", &S::sid, Presence::Optional),
                          field("share", &S::share, Presence::Optional),
                          field("confirm", &S::confirm, Presence::Optional),
                          field("ts", &S::ts, Presence::Optional),
                          field("nonce", &S::nonce, Presence::Optional),
                          field("proof", &S::proof, Presence::Optional),
                          field("ok", &S::ok, Presence::Optional)};
    }

    // Compact JSON, absent values left out.
    QByteArray toBytes() const;
    // Nothing when the bytes are not one JSON object of this shape.
    static std::optional<LinkMessage> fromBytes(const QByteArray &bytes);

    // The bytes of a base64 field; nothing when it is absent or not valid base64.
    static std::optional<QByteArray> bytesOf(const std::optional<QString> &field);
    static QString text(const QByteArray &bytes);
};

} // namespace pondry

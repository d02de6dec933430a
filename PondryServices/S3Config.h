#pragma once

#include "model/Json.h"

#include <QString>

namespace pondry {

// Where and how the S3 service uploads: an Amazon S3 or S3-compatible store, path-style.
// The registry keeps it in "services.json" with the secret key blanked, the key itself in
// the keyring.
struct S3Config
{
    // Stored and shown only; nothing reads it to decide anything.
    enum class Provider { aws, compatible };

    Provider provider = Provider::aws;
    QString endpoint;     // the service URL without the bucket
    QString region;       // the signing region
    QString bucket;
    QString accessKey;
    QString secretKey;
    QString customDomain; // optional base URL under which the bucket's objects are served
    QString acl;          // canned ACL sent with each upload; empty for the bucket's default
    QString prefix;       // the folder used when an upload names none

    // The registry's starting point: Amazon S3 in us-east-1, no bucket or keys, prefix "pondry".
    static S3Config defaults();

    // Endpoint, bucket, access key and secret key are present and the endpoint parses.
    bool isComplete() const;

    friend bool operator==(const S3Config &, const S3Config &) = default;

    static auto jsonFields()
    {
        using namespace json;
        using S = S3Config;
        return std::tuple{field("provider", &S::provider),   field("endpoint", &S::endpoint),
                          field("region", &S::region),       field("bucket", &S::bucket),
                          field("accessKey", &S::accessKey), field("secretKey", &S::secretKey),
                          field("customDomain", &S::customDomain), field("acl", &S::acl),
                          field("prefix", &S::prefix)};
    }
};

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::S3Config::Provider>
{
    using E = pondry::S3Config::Provider;
    static constexpr std::array entries{std::pair{E::aws, "aws"}, std::pair{E::compatible, "compatible"}};
};

// Any provider string other than "aws" reads as an S3-compatible store, so a file written by a
// newer version still loads.
template <>
struct pondry::json::Codec<pondry::S3Config::Provider>
{
    using E = pondry::S3Config::Provider;
    static QJsonValue encode(E v) { return toString(v); }
    static bool decode(const QJsonValue &j, E &out, QString &error)
    {
        if (!j.isString()) {
            error = QStringLiteral("expected a provider string");
            return false;
        }
        out = j.toString() == QLatin1String("aws") ? E::aws : E::compatible;
        return true;
    }
};

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <utility>

namespace pondry {

// Reads the XML error document of S3-compatible stores. The HTTP layer tries it on every
// unsuccessful reply, whichever provider sent it.
namespace S3ErrorParser {

// (code, message), or nothing when the body is not UTF-8 or holds no "<Error>". A plain
// substring search, as stores differ in namespaces and nesting: a missing code reads "Unknown",
// a missing message the empty string.
std::optional<std::pair<QString, QString>> parse(const QByteArray &body);

} // namespace S3ErrorParser
} // namespace pondry

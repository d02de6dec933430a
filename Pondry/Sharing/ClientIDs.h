#pragma once

#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

namespace pondry {

// Where the OAuth client identifiers of this copy come from: the values the build was given
// (CMake cache variables of the same names), overridden by the user's
// "$XDG_CONFIG_HOME/Pondry/client-ids.conf". Keys: PondryDropboxAppKey, PondryGoogleClientID,
// PondryGoogleClientSecret, PondryOneDriveClientID.
class ClientIDs
{
public:
    // A key's raw value; an invalid QVariant when the source has none.
    using Source = std::function<QVariant(const QString &key)>;

    static const QString dropboxKey;
    static const QString googleKey;
    static const QString googleSecretKey;
    static const QString oneDriveKey;

    // The key of a service's client identifier; empty for a service without one.
    static QString keyFor(const QString &serviceID);

    // The user's file, then the build's values.
    static Source system();
    static Source builtIn();
    // "key = value" lines; blank lines and lines starting with "#" are skipped. A key given in
    // the file counts even with an empty value, so a user can switch a service off. Read once.
    static Source fromFile(const QString &path, Source fallback);
    static Source fromMap(const QMap<QString, QVariant> &values);
    static QString userFile();

    // What a raw value gives: the empty string when it is missing or not text; else the text
    // without blanks and tabs at its ends, and empty when that still holds an unexpanded "$(".
    static QString usable(const QVariant &value);
};

} // namespace pondry

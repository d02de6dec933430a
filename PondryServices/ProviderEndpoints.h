#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace pondry {

// Where one OAuth provider lives and how this program is registered there. The services build
// every request URL from these roots, so tests point them at loopback servers.
struct ProviderEndpoints
{
    QUrl authorize; // opened in the browser
    QUrl token;
    QUrl api;     // root of API requests
    QUrl content; // root of upload requests
    QString clientID;
    std::optional<QString> clientSecret; // sent with token requests when present
    QStringList scopes;
    QString redirectURI;

    // The published endpoints of "dropbox", "gdrive" or "onedrive"; nothing for another id.
    // The client secret is kept for "gdrive" only.
    static std::optional<ProviderEndpoints> forProvider(const QString &provider, const QString &clientID,
                                                        const std::optional<QString> &clientSecret = std::nullopt);
    // Google's installed-application identifiers redirect to their reversed-domain scheme.
    static QString googleRedirectURI(const QString &clientID);
    // The scheme of redirectURI, or "pondry" when it has none.
    QString callbackScheme() const;

    // `root` with `path` appended to its path, one "/" between them.
    static QUrl join(const QUrl &root, const QString &path);

    bool operator==(const ProviderEndpoints &) const = default;
};

} // namespace pondry

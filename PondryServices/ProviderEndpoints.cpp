/*
 * Supplies the fixed addresses, scopes and redirect for a provider id, and joins request paths
 * onto the roots. forProvider sets the redirect to the plain default or, for Google, to one that
 * googleRedirectURI derives from the client ID. callbackScheme reads the scheme back out of
 * whatever redirect the struct holds, so it follows redirectURI without a second setting. Nothing
 * here keeps state or touches the network.
 */
#include "PondryServices/ProviderEndpoints.h"

namespace pondry {

namespace {
const QString defaultRedirect = QStringLiteral("pondry://oauth/callback");
const QString googleSuffix = QStringLiteral(".apps.googleusercontent.com");
} // namespace

std::optional<ProviderEndpoints> ProviderEndpoints::forProvider(const QString &provider, const QString &clientID,
                                                                const std::optional<QString> &clientSecret)
{
    ProviderEndpoints e;
    e.clientID = clientID;
    if (provider == QLatin1String("dropbox")) {
        e.authorize = QUrl(QStringLiteral("https://www.dropbox.com/oauth2/authorize"));
        e.token = QUrl(QStringLiteral("https://api.dropboxapi.com/oauth2/token"));
        e.api = QUrl(QStringLiteral("https://api.dropboxapi.com"));
        e.content = QUrl(QStringLiteral("https://content.dropboxapi.com"));
        e.scopes = {QStringLiteral("files.content.write"), QStringLiteral("sharing.write"),
                    QStringLiteral("account_info.read")};
        e.redirectURI = defaultRedirect;
        return e;
    }
    if (provider == QLatin1String("gdrive")) {
        e.authorize = QUrl(QStringLiteral("https://accounts.google.com/o/oauth2/v2/auth"));
        e.token = QUrl(QStringLiteral("https://oauth2.googleapis.com/token"));
        e.api = QUrl(QStringLiteral("https://www.googleapis.com"));
        e.content = e.api;
        e.clientSecret = clientSecret;
        // The scope text starts with the api root, so api must be assigned before this line.
        e.scopes = {e.api.toString() + QStringLiteral("/auth/drive.file")};
        e.redirectURI = googleRedirectURI(clientID);
        return e;
    }
    if (provider == QLatin1String("onedrive")) {
        e.authorize = QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/authorize"));
        e.token = QUrl(QStringLiteral("https://login.microsoftonline.com/common/oauth2/v2.0/token"));
        e.api = QUrl(QStringLiteral("https://graph.microsoft.com"));
        e.content = e.api;
        e.scopes = {QStringLiteral("Files.ReadWrite.AppFolder"), QStringLiteral("offline_access"),
                    QStringLiteral("User.Read")};
        e.redirectURI = defaultRedirect;
        return e;
    }
    return std::nullopt;
}

QString ProviderEndpoints::googleRedirectURI(const QString &clientID)
{
    // An ID without the suffix keeps the default redirect. With it, "42-ab" before the suffix
    // gives "com.googleusercontent.apps.42-ab:/oauth2redirect".
    if (!clientID.endsWith(googleSuffix))
        return defaultRedirect;
    const QString part = clientID.left(clientID.size() - googleSuffix.size());
    return QStringLiteral("com.googleusercontent.apps.") + part + QStringLiteral(":/oauth2redirect");
}

QString ProviderEndpoints::callbackScheme() const
{
    const QUrl url(redirectURI, QUrl::StrictMode);
    // Text that fails strict parsing falls back just like text without a scheme.
    if (!url.isValid() || url.scheme().isEmpty())
        return QStringLiteral("pondry");
    return url.scheme();
}

QUrl ProviderEndpoints::join(const QUrl &root, const QString &path)
{
    QUrl url = root;
    // Read in encoded form so that an escape such as %2F in the root is not turned into a
    // separator when the path is set again.
    QString base = url.path(QUrl::FullyEncoded);
    if (!base.endsWith(u'/'))
        base += u'/';
    // A root path "/v1" with "//files" gives "/v1/files"; an empty path leaves "/v1/".
    QString rest = path;
    while (rest.startsWith(u'/'))
        rest.remove(0, 1);
    // Tolerant mode keeps escapes already in the path: "%20" stays as it is instead of becoming
    // "%2520".
    url.setPath(base + rest, QUrl::TolerantMode);
    return url;
}

} // namespace pondry

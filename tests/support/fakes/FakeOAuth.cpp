/*
 * Answers the authorize and token endpoints of a login in memory, for a server handler that passes
 * requests on to it. A client first goes through authorize(), which stores a one-time code with
 * its challenge and redirect URI, then through token(), which trades that code or a refresh token
 * for an access token. Access tokens collect in a set that isValidBearer() looks in, so other
 * endpoints can check them. Codes and tokens share one counter in issue(), which keeps them
 * distinct and repeatable from run to run.
 */
#include "support/fakes/FakeOAuth.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace pondry::test {

namespace {
FakeResponse oauthError(int status, const QString &error, const QString &description)
{
    const QJsonObject o{{QStringLiteral("error"), error}, {QStringLiteral("error_description"), description}};
    return FakeResponse::json(status, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// application/x-www-form-urlencoded as a server reads it: "+" is a space.
QHash<QString, QString> parseForm(const QByteArray &body)
{
    QHash<QString, QString> form;
    for (const QByteArray &pair : body.split('&')) {
        const qsizetype eq = pair.indexOf('=');
        if (eq < 0)
            continue;
        QByteArray name = pair.left(eq), value = pair.mid(eq + 1);
        // "+" has to become a space before percent-decoding, or an encoded plus would be lost as
        // well: "a+b%2Bc" gives "a b+c".
        name.replace('+', ' ');
        value.replace('+', ' ');
        // A name that comes twice keeps its last value, since insert() replaces.
        form.insert(QUrl::fromPercentEncoding(name), QUrl::fromPercentEncoding(value));
    }
    return form;
}
} // namespace

FakeOAuth::FakeOAuth(QString authorizePath, QString tokenPath, QString clientID)
    : m_authorizePath(std::move(authorizePath)), m_tokenPath(std::move(tokenPath)), m_clientID(std::move(clientID))
{}

std::optional<FakeResponse> FakeOAuth::handle(const FakeRequest &request)
{
    if (request.path() == m_authorizePath)
        return authorize(request);
    if (request.path() == m_tokenPath)
        return token(request);
    // Empty means the path is neither endpoint, so the caller can try its other routes.
    return std::nullopt;
}

bool FakeOAuth::isValidBearer(const QByteArray &authorization) const
{
    // The scheme is matched case-sensitively, and 7 is the length of "Bearer " with its space.
    return authorization.startsWith("Bearer ") && m_access.contains(QString::fromUtf8(authorization.mid(7)));
}

QString FakeOAuth::issue(const QString &prefix)
{
    // One counter serves codes, refresh and access tokens. The first code is always
    // "code-1-c4ca4238", the hex digits being the start of the MD5 of "1".
    const int n = ++m_counter;
    return prefix + QString::number(n) + QStringLiteral("-") +
           QString::fromLatin1(QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Md5).toHex().left(8));
}

FakeResponse FakeOAuth::authorize(const FakeRequest &request)
{
    const auto item = [&](const char *name) { return request.query.queryItemValue(QLatin1String(name), QUrl::FullyDecoded); };
    if (request.method != "GET")
        return FakeResponse::text(405, "GET only");
    const QString redirect = item("redirect_uri");
    // A SHA-256 hash has 32 bytes, which is 43 characters of base64url without padding, so any
    // other challenge length is refused here.
    if (item("client_id") != m_clientID || item("response_type") != QLatin1String("code")
        || !redirect.startsWith(QLatin1String("http://127.0.0.1:")) || item("code_challenge_method") != QLatin1String("S256")
        || item("code_challenge").size() != 43 || item("state").isEmpty())
        return FakeResponse::text(400, "invalid authorization request");
    QUrl target(redirect);
    QUrlQuery query;
    // A denial is used up by one valid request; a request refused above leaves it set for the
    // next.
    if (m_deny) {
        query.addQueryItem(QStringLiteral("error"), *m_deny);
        m_deny.reset();
    } else {
        const QString code = issue(QStringLiteral("code-"));
        // Both values are kept because token() has to compare them with what the exchange sends.
        m_codes.insert(code, Grant{item("code_challenge"), redirect});
        query.addQueryItem(QStringLiteral("code"), code);
    }
    query.addQueryItem(QStringLiteral("state"), item("state"));
    target.setQuery(query);
    return FakeResponse{302, {{"Location", target.toEncoded()}}, {}};
}

FakeResponse FakeOAuth::token(const FakeRequest &request)
{
    // Counted before any check, so refused requests are included in tokenRequests().
    ++m_tokenRequests;
    if (request.method != "POST")
        return FakeResponse::text(405, "POST only");
    if (!request.header("Content-Type").startsWith("application/x-www-form-urlencoded"))
        return oauthError(400, QStringLiteral("invalid_request"), QStringLiteral("form body expected"));
    const QHash<QString, QString> form = parseForm(request.body);
    if (form.value(QStringLiteral("client_id")) != m_clientID)
        return oauthError(400, QStringLiteral("invalid_client"), QStringLiteral("unknown client"));

    QJsonObject reply{{QStringLiteral("token_type"), QStringLiteral("bearer")}};
    const QString grant = form.value(QStringLiteral("grant_type"));
    if (grant == QLatin1String("authorization_code")) {
        const auto it = m_codes.constFind(form.value(QStringLiteral("code")));
        if (it == m_codes.cend())
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("code doesn't exist or has expired"));
        // Copied first, because removing the entry invalidates the iterator. The removal comes
        // before the checks below, so a wrong redirect URI or verifier uses up the code too.
        const Grant g = *it;
        m_codes.remove(it.key()); // a code is good for one exchange
        if (form.value(QStringLiteral("redirect_uri")) != g.redirectURI)
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("redirect_uri mismatch"));
        const QByteArray verifierHash =
            QCryptographicHash::hash(form.value(QStringLiteral("code_verifier")).toUtf8(), QCryptographicHash::Sha256)
                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        if (QString::fromLatin1(verifierHash) != g.challenge)
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("invalid code verifier"));
        const QString refresh = issue(QStringLiteral("refresh-"));
        m_refresh.insert(refresh);
        reply.insert(QStringLiteral("refresh_token"), refresh);
    } else if (grant == QLatin1String("refresh_token")) {
        const QString old = form.value(QStringLiteral("refresh_token"));
        if (!m_refresh.contains(old))
            return oauthError(400, QStringLiteral("invalid_grant"), QStringLiteral("refresh token is invalid"));
        // Without rotation the old refresh token stays valid and the reply names none; with it, a
        // second use of the old one gets invalid_grant.
        if (m_rotate) {
            m_refresh.remove(old);
            const QString refresh = issue(QStringLiteral("refresh-"));
            m_refresh.insert(refresh);
            reply.insert(QStringLiteral("refresh_token"), refresh);
        }
    } else {
        return oauthError(400, QStringLiteral("unsupported_grant_type"), grant);
    }
    // Both grant types meet here. Earlier access tokens stay valid until revokeAll().
    m_lastAccess = issue(QStringLiteral("access-"));
    m_access.insert(m_lastAccess);
    reply.insert(QStringLiteral("access_token"), m_lastAccess);
    // The lifetime is only reported; isValidBearer() does not look at the time.
    if (m_expiresIn)
        reply.insert(QStringLiteral("expires_in"), *m_expiresIn);
    return FakeResponse::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

} // namespace pondry::test

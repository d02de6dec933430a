#pragma once

#include "support/fakes/LoopbackServer.h"

#include <QHash>
#include <QSet>
#include <QString>

#include <optional>

namespace pondry::test {

// The authorization and token endpoints of an OAuth 2.0 provider with PKCE (RFC 6749, RFC
// 7636): the authorize page redirects at once with a code (the user consents), the token
// endpoint checks the client, the redirect URI and the verifier against the challenge, and
// issues tokens that the provider fake then accepts as bearer tokens.
class FakeOAuth
{
public:
    FakeOAuth(QString authorizePath, QString tokenPath, QString clientID);

    // Answers requests for the two paths; nothing for any other path.
    std::optional<FakeResponse> handle(const FakeRequest &request);

    bool isValidBearer(const QByteArray &authorization) const;
    // Adds an access token directly (a user who signed in earlier).
    void grant(const QString &accessToken) { m_access.insert(accessToken); }
    void revokeAll() { m_access.clear(); }

    // The next authorize request redirects with this error instead of a code.
    void denyNext(const QString &error) { m_deny = error; }
    // Lifetime reported for new access tokens; none leaves expires_in out.
    void setExpiresIn(std::optional<int> seconds) { m_expiresIn = seconds; }
    // Whether a refresh reply carries a new refresh token (Microsoft's does, Dropbox's not).
    void setRotateRefreshTokens(bool on) { m_rotate = on; }
    void addRefreshToken(const QString &token) { m_refresh.insert(token); }

    int tokenRequests() const { return m_tokenRequests; }
    QString lastIssuedAccessToken() const { return m_lastAccess; }

private:
    FakeResponse authorize(const FakeRequest &request);
    FakeResponse token(const FakeRequest &request);
    QString issue(const QString &prefix);

    struct Grant
    {
        QString challenge;
        QString redirectURI;
    };
    QString m_authorizePath;
    QString m_tokenPath;
    QString m_clientID;
    QHash<QString, Grant> m_codes;
    QSet<QString> m_access;
    QSet<QString> m_refresh;
    std::optional<QString> m_deny;
    std::optional<int> m_expiresIn = 14400;
    bool m_rotate = false;
    int m_counter = 0;
    int m_tokenRequests = 0;
    QString m_lastAccess;
};

} // namespace pondry::test

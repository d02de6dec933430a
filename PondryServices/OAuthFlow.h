#pragma once

#include "PondryServices/Clock.h"
#include "PondryServices/HTTP.h"
#include "PondryServices/OAuthTokens.h"
#include "PondryServices/ProviderEndpoints.h"
#include "api/ShareError.h"

#include <QUrl>

#include <functional>
#include <optional>

namespace pondry {

// One sign-in attempt with the authorization-code flow and PKCE (S256): a fresh verifier and
// state, the authorization URL, the check of the redirect and the exchange of the code. A new
// attempt makes a new flow, so a redirect meant for an earlier one fails the state check.
class OAuthFlow
{
public:
    using TokensResult = Expected<OAuthTokens, ShareError>;
    using TokensDone = std::function<void(const TokensResult &)>;

    // Nothing when the system's random source fails: the flow never runs on unfilled bytes.
    static std::optional<OAuthFlow> create(const QString &provider, const ProviderEndpoints &endpoints);

    const QString &provider() const { return m_provider; }
    const ProviderEndpoints &endpoints() const { return m_endpoints; }
    const QString &verifier() const { return m_verifier; }
    const QString &state() const { return m_state; }

    QString codeChallenge() const;
    QUrl authorizeURL() const;

    // Checks the redirect (state first, then a provider error, then the code) and trades the
    // code for tokens. `done` runs from the event loop on `context`'s thread.
    void exchange(const QUrl &callbackURL, const HTTP &http, QObject *context, TokensDone done,
                  Clock clock = systemClock()) const;

    // Renews tokens with their refresh token, keeping it (and the account) when the reply has
    // none. Saving them is the caller's work.
    static void refresh(const OAuthTokens &tokens, const ProviderEndpoints &endpoints, const HTTP &http,
                        QObject *context, TokensDone done, Clock clock = systemClock());

    // The first "state" of a redirect's query, read as exchange() reads it; nothing when absent
    // or without a value.
    static std::optional<QString> stateOf(const QUrl &callbackURL);

    // The S256 challenge of a verifier (RFC 7636).
    static QString challengeFor(const QString &verifier);

private:
    OAuthFlow() = default;
    static void postToken(QMap<QString, QString> form, const ProviderEndpoints &endpoints, const HTTP &http,
                          QObject *context, TokensDone done, Clock clock);

    QString m_provider;
    ProviderEndpoints m_endpoints;
    QString m_verifier;
    QString m_state;
};

} // namespace pondry

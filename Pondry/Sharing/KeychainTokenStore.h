#pragma once

#include "PondryServices/TokenStore.h"

namespace pondry {

// The OAuth tokens of each service in the secret store, under "oauth." and the service id, as
// the JSON text of OAuthTokens. Holds nothing itself.
class KeychainTokenStore final : public TokenStore
{
public:
    static QString keyFor(const QString &serviceID) { return QStringLiteral("oauth.") + serviceID; }

    // Nothing when nothing is stored or the stored text does not read as tokens.
    QFuture<std::optional<OAuthTokens>> load(const QString &serviceID) override;
    // False when the keyring did not take the tokens (or, for none, could not drop them).
    QFuture<bool> save(const std::optional<OAuthTokens> &tokens, const QString &serviceID) override;
};

} // namespace pondry

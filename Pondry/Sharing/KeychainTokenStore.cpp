/*
 * Turns loading and saving a service's tokens into SecretStore calls, converting between
 * OAuthTokens and JSON text.
 */
#include "Sharing/KeychainTokenStore.h"

#include "Sharing/SecretStore.h"

namespace pondry {

QFuture<std::optional<OAuthTokens>> KeychainTokenStore::load(const QString &serviceID)
{
    return SecretStore::get(keyFor(serviceID)).then([](const std::optional<QString> &text) -> std::optional<OAuthTokens> {
        if (!text)
            return std::nullopt;
        return OAuthTokens::fromJson(text->toUtf8());
    });
}

QFuture<bool> KeychainTokenStore::save(const std::optional<OAuthTokens> &tokens, const QString &serviceID)
{
    // Saving no tokens removes the entry, so a later load finds nothing instead of text it cannot
    // read.
    if (!tokens)
        return SecretStore::remove(keyFor(serviceID));
    return SecretStore::set(QString::fromUtf8(tokens->toJson()), keyFor(serviceID));
}

} // namespace pondry

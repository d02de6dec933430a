#include "Sharing/KeychainTokenStore.h"

#include "Sharing/SecretStore.h"

namespace pondry {

std::optional<OAuthTokens> KeychainTokenStore::load(const QString &serviceID)
{
    const std::optional<QString> text = SecretStore::get(keyFor(serviceID));
    if (!text)
        return std::nullopt;
    return OAuthTokens::fromJson(text->toUtf8());
}

bool KeychainTokenStore::save(const std::optional<OAuthTokens> &tokens, const QString &serviceID)
{
    if (!tokens)
        return SecretStore::remove(keyFor(serviceID));
    return SecretStore::set(QString::fromUtf8(tokens->toJson()), keyFor(serviceID));
}

} // namespace pondry

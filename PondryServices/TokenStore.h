#pragma once

#include "PondryServices/OAuthTokens.h"

#include <QFuture>
#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace pondry {

// Where the OAuth services keep their tokens, by service id ("dropbox", "gdrive", "onedrive").
// A keyring can take seconds to answer, so every call returns at once with a future; calls
// may come from any thread (an implementation that waits on a keyring bounds the wait itself).
class TokenStore
{
public:
    virtual ~TokenStore() = default;

    virtual QFuture<std::optional<OAuthTokens>> load(const QString &serviceID) = 0;
    // Present tokens replace what is stored, none removes it. False when the tokens could not
    // be kept (no keyring, a refused write): sign-in then reports failure instead of success.
    virtual QFuture<bool> save(const std::optional<OAuthTokens> &tokens, const QString &serviceID) = 0;
};

// Tokens for the life of the process only.
class MemoryTokenStore : public TokenStore
{
public:
    QFuture<std::optional<OAuthTokens>> load(const QString &serviceID) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_map.constFind(serviceID);
        return QtFuture::makeReadyFuture(it == m_map.cend() ? std::nullopt : std::optional<OAuthTokens>(*it));
    }
    QFuture<bool> save(const std::optional<OAuthTokens> &tokens, const QString &serviceID) override
    {
        std::lock_guard lock(m_mutex);
        if (tokens)
            m_map.insert(serviceID, *tokens);
        else
            m_map.remove(serviceID);
        return QtFuture::makeReadyFuture(true);
    }

private:
    std::mutex m_mutex;
    QHash<QString, OAuthTokens> m_map;
};

} // namespace pondry

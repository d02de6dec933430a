#pragma once

#include "PondryServices/OAuthTokens.h"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace pondry {

// Where the OAuth services keep their tokens, by service id ("dropbox", "gdrive", "onedrive").
// Calls may come from any thread and return promptly (an implementation that waits on a
// keyring bounds the wait itself).
class TokenStore
{
public:
    virtual ~TokenStore() = default;

    virtual std::optional<OAuthTokens> load(const QString &serviceID) = 0;
    // Present tokens replace what is stored, none removes it. False when the tokens could not
    // be kept (no keyring, a refused write): sign-in then reports failure instead of success.
    virtual bool save(const std::optional<OAuthTokens> &tokens, const QString &serviceID) = 0;
};

// Tokens for the life of the process only.
class MemoryTokenStore : public TokenStore
{
public:
    std::optional<OAuthTokens> load(const QString &serviceID) override
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_map.constFind(serviceID);
        if (it == m_map.cend())
            return std::nullopt;
        return *it;
    }
    bool save(const std::optional<OAuthTokens> &tokens, const QString &serviceID) override
    {
        std::lock_guard lock(m_mutex);
        if (tokens)
            m_map.insert(serviceID, *tokens);
        else
            m_map.remove(serviceID);
        return true;
    }

private:
    std::mutex m_mutex;
    QHash<QString, OAuthTokens> m_map;
};

} // namespace pondry

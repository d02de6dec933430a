#pragma once

#include "PondryServices/OAuthFlow.h"
#include "PondryServices/OAuthRedirectListener.h"
#include "PondryServices/TokenStore.h"
#include "storage/Scheduler.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

namespace pondry {

// A whole sign-in: a loopback listener for the redirect, the authorization page opened in the
// system browser, the exchange of the code, and the tokens kept in the token store. It ends
// with finished() exactly once; error() is then empty on success. Success is claimed only when
// the store has kept the tokens. It waits for the browser until the redirect of this attempt
// arrives (requests without its state do not end it), the user cancels, or `timeLimit` passes.
class OAuthSignIn : public QObject
{
    Q_OBJECT
public:
    using BrowserOpener = std::function<bool(const QUrl &)>;

    static constexpr std::chrono::minutes timeLimit{10};

    // `scheduler` times the wait for the browser; a timer on this object's thread when null.
    OAuthSignIn(QString provider, ProviderEndpoints endpoints, HTTP http, std::shared_ptr<TokenStore> tokens,
                BrowserOpener openBrowser, std::shared_ptr<Scheduler> scheduler = nullptr, QObject *parent = nullptr);
    ~OAuthSignIn() override;

    // Starts listening and opens the browser. Failures are reported through finished().
    void start();
    // Ends a sign-in that is waiting for the browser or the token endpoint, quietly: the
    // error is the cancelled API error.
    void cancel();

    bool isFinished() const { return m_finished; }
    const std::optional<ShareError> &error() const { return m_error; }
    const std::optional<OAuthTokens> &tokens() const { return m_tokens; }
    // The redirect URI of this attempt, once started.
    QString redirectURI() const { return m_endpoints.redirectURI; }

signals:
    void finished();

private:
    void onRedirect(const QUrl &callbackURL);
    void end(std::optional<ShareError> error);

    QString m_provider;
    ProviderEndpoints m_endpoints;
    HTTP m_http;
    std::shared_ptr<TokenStore> m_store;
    BrowserOpener m_openBrowser;
    std::shared_ptr<Scheduler> m_scheduler;
    std::optional<Scheduler::TaskId> m_deadline;
    OAuthRedirectListener m_listener;
    std::optional<OAuthFlow> m_flow;
    QObject *m_exchange = nullptr; // parent of the token request; deleting it aborts it
    bool m_saving = false; // the store has the tokens and has not answered yet
    bool m_finished = false;
    std::optional<ShareError> m_error;
    std::optional<OAuthTokens> m_tokens;
};

} // namespace pondry

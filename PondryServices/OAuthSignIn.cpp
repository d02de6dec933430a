/*
 * Runs one browser sign-in from the listening port to the stored tokens. start() sets up the
 * listener, the flow and the deadline; the listener's signal leads to onRedirect(), which
 * exchanges the code and saves the tokens. Failure, cancellation, timeout and success all go
 * through end(), where the first caller wins. m_exchange and m_saving tell the deadline that the
 * browser part is over.
 */
#include "PondryServices/OAuthSignIn.h"

#include "PondryServices/WhenReady.h"

#include "storage/TimerScheduler.h"

#include <QMetaObject>
#include <QPointer>

namespace pondry {

OAuthSignIn::OAuthSignIn(QString provider, ProviderEndpoints endpoints, HTTP http,
                         std::shared_ptr<TokenStore> tokens, BrowserOpener openBrowser,
                         std::shared_ptr<Scheduler> scheduler, QObject *parent)
    : QObject(parent), m_provider(std::move(provider)), m_endpoints(std::move(endpoints)), m_http(http),
      m_store(std::move(tokens)), m_openBrowser(std::move(openBrowser)), m_scheduler(std::move(scheduler))
{
    if (!m_scheduler)
        m_scheduler = std::make_shared<TimerScheduler>(this);
    connect(&m_listener, &OAuthRedirectListener::received, this, &OAuthSignIn::onRedirect);
}

// The scheduler can be shared and outlive this object, so the pending task is withdrawn.
OAuthSignIn::~OAuthSignIn()
{
    if (m_deadline)
        m_scheduler->cancel(*m_deadline);
}

// The order matters: the port must be known before the flow is created, since the redirect URI is
// part of it, and the state must be set before the browser opens, or an early callback would be
// rejected.
void OAuthSignIn::start()
{
    if (!m_listener.listen())
        return end(ShareError::other(QStringLiteral("Could not start sign-in.")));
    m_endpoints.redirectURI = m_listener.redirectURI();
    m_flow = OAuthFlow::create(m_provider, m_endpoints);
    if (!m_flow) {
        m_listener.close();
        return end(ShareError::other(QStringLiteral("Could not start sign-in.")));
    }
    m_listener.expectState(m_flow->state());
    if (!m_openBrowser || !m_openBrowser(m_flow->authorizeURL())) {
        m_listener.close();
        return end(ShareError::other(QStringLiteral("Could not start sign-in.")));
    }
    QPointer<OAuthSignIn> self(this);
    m_deadline = m_scheduler->schedule(timeLimit, [self] {
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                // Checked again here because the object may have been deleted or moved on while
                // the call was queued. Once the redirect has arrived, the deadline no longer
                // applies, however long the exchange takes.
                if (!self || self->m_finished || self->m_exchange || self->m_saving)
                    return;
                self->m_deadline.reset();
                self->m_listener.close();
                self->end(ShareError::other(QStringLiteral("Sign-in timed out. Try again.")));
            },
            Qt::QueuedConnection);
    });
}

void OAuthSignIn::cancel()
{
    if (m_finished || m_error)
        return;
    m_listener.close();
    // Deleting null is harmless, so this also covers a sign-in still waiting for the browser.
    delete m_exchange;
    m_exchange = nullptr;
    end(ShareError::cancelled());
}

void OAuthSignIn::onRedirect(const QUrl &callbackURL)
{
    if (m_finished || m_error || !m_flow)
        return;
    m_exchange = new QObject(this);
    m_flow->exchange(callbackURL, m_http, m_exchange, [this](const OAuthFlow::TokensResult &result) {
        // Deleted later rather than now, because this callback may be running inside a request
        // owned by that object. The pointer is cleared at once so that cancel() cannot delete it a
        // second time.
        m_exchange->deleteLater();
        m_exchange = nullptr;
        if (!result)
            return end(result.error());
        const ShareError refused = ShareError::other(
            QStringLiteral("Signed in, but your keyring didn't accept the sign-in. Unlock it and try again."));
        if (!m_store)
            return end(refused);
        m_saving = true;
        whenReady(m_store->save(result.value(), m_provider), this, [this, tokens = result.value(), refused](bool kept) {
            m_saving = false;
            if (!kept)
                return end(refused);
            // Set before end(), so a finished() handler already finds the tokens.
            m_tokens = tokens;
            end(std::nullopt);
        });
    });
}

void OAuthSignIn::end(std::optional<ShareError> error)
{
    if (m_finished)
        return;
    if (m_deadline) {
        m_scheduler->cancel(*m_deadline);
        m_deadline.reset();
    }
    m_error = std::move(error);
    if (!m_error)
        m_error.reset();
    // Mark now, report from the event loop: start() and cancel() never call back into the caller.
    m_finished = true;
    QMetaObject::invokeMethod(this, &OAuthSignIn::finished, Qt::QueuedConnection);
}

} // namespace pondry

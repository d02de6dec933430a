#include "PondryServices/OAuthSignIn.h"

#include <QMetaObject>

namespace pondry {

OAuthSignIn::OAuthSignIn(QString provider, ProviderEndpoints endpoints, HTTP http,
                         std::shared_ptr<TokenStore> tokens, BrowserOpener openBrowser, QObject *parent)
    : QObject(parent), m_provider(std::move(provider)), m_endpoints(std::move(endpoints)), m_http(http),
      m_store(std::move(tokens)), m_openBrowser(std::move(openBrowser))
{
    connect(&m_listener, &OAuthRedirectListener::received, this, &OAuthSignIn::onRedirect);
}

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
    if (!m_openBrowser || !m_openBrowser(m_flow->authorizeURL())) {
        m_listener.close();
        return end(ShareError::other(QStringLiteral("Could not start sign-in.")));
    }
}

void OAuthSignIn::cancel()
{
    if (m_finished || m_error)
        return;
    m_listener.close();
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
        m_exchange->deleteLater();
        m_exchange = nullptr;
        if (!result)
            return end(result.error());
        if (!m_store || !m_store->save(result.value(), m_provider)) {
            return end(ShareError::other(
                QStringLiteral("Signed in, but your keyring didn't accept the sign-in. Unlock it and try again.")));
        }
        m_tokens = result.value();
        end(std::nullopt);
    });
}

void OAuthSignIn::end(std::optional<ShareError> error)
{
    if (m_finished)
        return;
    m_error = std::move(error);
    if (!m_error)
        m_error.reset();
    // Mark now, report from the event loop: start() and cancel() never call back into the caller.
    m_finished = true;
    QMetaObject::invokeMethod(this, &OAuthSignIn::finished, Qt::QueuedConnection);
}

} // namespace pondry

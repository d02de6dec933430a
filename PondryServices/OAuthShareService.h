#pragma once

#include "PondryServices/Clock.h"
#include "PondryServices/HTTP.h"
#include "PondryServices/ProviderEndpoints.h"
#include "PondryServices/ShareService.h"
#include "PondryServices/Staging.h"
#include "PondryServices/TokenStore.h"

#include <functional>
#include <memory>

namespace pondry {

// What Dropbox, Google Drive and OneDrive share: their tokens, refreshed shortly before they
// expire; staging of the items into the one file that is sent; and the record of a new link.
// The step helpers end the job themselves when they fail, and call `next` only on success.
class OAuthShareService : public ShareService
{
public:
    OAuthShareService(QString id, ProviderEndpoints endpoints, std::shared_ptr<TokenStore> tokens,
                      QString scratch, HTTP http);

    QString id() const override { return m_id; }
    QString name() const override { return m_id; }
    QFuture<bool> isConfigured() const override { return isConnected(); }
    // Whether tokens are stored for this service.
    QFuture<bool> isConnected() const;

    // Read whenever a token is refreshed or a request URL is built; may be replaced any time.
    ProviderEndpoints endpoints;

    void setClock(Clock clock) { m_clock = std::move(clock); }
    void setCompressor(Compressor compress) { m_compress = std::move(compress); }

protected:
    // A new job, kept alive with this service, whose work starts from the event loop.
    ShareJob *startJob(std::function<void(ShareJob *)> work);

    // Validates off the GUI thread (folders are measured).
    void validate(ShareJob *job, const QStringList &items, const ShareOptions &options,
                  std::function<void()> next);
    void validAccessToken(ShareJob *job, std::function<void(const QString &token)> next);
    void stage(ShareJob *job, const QStringList &items, std::function<void(const QString &file)> next);
    ShareRecord makeRecord(const QString &title, const QString &file, const QUrl &link,
                           std::optional<QDateTime> expiresAt, std::optional<QString> remoteID,
                           std::optional<QString> remoteToken) const;

    // How a provider makes the link of an uploaded file, for linkUpload().
    using LinkDone = std::function<void(const Expected<QUrl, ShareError> &)>;
    struct LinkMaker
    {
        // Asks for the link, with an expiry date and a password when given.
        std::function<void(std::optional<QDateTime> expiresAt, std::optional<QString> password, LinkDone done)> create;
        // The provider itself declined the link settings, as opposed to the request failing.
        std::function<bool(const ShareError &)> refused;
        // Takes the upload back; `then` runs whatever the outcome.
        std::function<void(std::function<void()> then)> remove;
        // The plan a password link needs, when the provider's refusal is known to mean that;
        // otherwise the user reads the provider's own refusal.
        std::optional<QString> plan;
    };
    // Makes the link of a file that is up (`size` bytes, `remoteID` for deleting it) and ends
    // the job with its record. Only a refusal of the settings is taken for a plan's limit: with
    // a password the upload is taken back and the user told why; with an expiry alone the link
    // is made again without it. Any other failure is reported as it is and the file stays.
    void linkUpload(ShareJob *job, const ShareOptions &options, const QString &file, qint64 size,
                    const QString &remoteID, LinkMaker maker);

    // The request with the bearer token.
    static HTTPRequest request(const QByteArray &method, const QUrl &url, const QString &token,
                               HTTPHeaders headers = {}, HTTPBody body = {});

    QDateTime now() const { return m_clock(); }
    const HTTP &http() const { return m_http; }

private:
    QString m_id;
    std::shared_ptr<TokenStore> m_tokens;
    QString m_scratch;
    HTTP m_http;
    Clock m_clock = systemClock();
    Compressor m_compress = Staging::defaultCompressor();
};

} // namespace pondry

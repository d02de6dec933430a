/*
 * Provides the steps that an OAuth upload is built from: validation, a usable access token,
 * staging into one file, and the link with its record. The steps are asynchronous and chained by
 * callbacks: each gets the job and a continuation, and a failure ends the job instead of running
 * the continuation. A provider's service starts a job, nests the steps in the order it needs, and
 * hands over to linkUpload() once its file is up. The token store may be null, which counts as not
 * connected.
 */
#include "PondryServices/OAuthShareService.h"

#include "PondryServices/OAuthFlow.h"
#include "PondryServices/ServiceRequests.h"
#include "PondryServices/ShareValidation.h"
#include "PondryServices/WhenReady.h"
#include "model/ExpirationOption.h"

#include <QFileInfo>
#include <QFutureWatcher>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

OAuthShareService::OAuthShareService(QString id, ProviderEndpoints endpoints, std::shared_ptr<TokenStore> tokens,
                                     QString scratch, HTTP http)
    : endpoints(std::move(endpoints)), m_id(std::move(id)), m_tokens(std::move(tokens)),
      m_scratch(std::move(scratch)), m_http(http)
{}

QFuture<bool> OAuthShareService::isConnected() const
{
    if (!m_tokens)
        return QtFuture::makeReadyFuture(false);
    return m_tokens->load(m_id).then([](const std::optional<OAuthTokens> &stored) { return stored.has_value(); });
}

// The job gets a shared pointer to this service, so the service must itself be owned by a
// shared_ptr before a job is started.
ShareJob *OAuthShareService::startJob(std::function<void(ShareJob *)> work)
{
    return ShareJob::start(shared_from_this(), std::move(work));
}

// The worker returns an empty optional when the items pass and an error otherwise. capabilities()
// and name() are evaluated here, on the calling thread, and only their results go to the worker.
void OAuthShareService::validate(ShareJob *job, const QStringList &items, const ShareOptions &options,
                                 std::function<void()> next)
{
    auto *watcher = new QFutureWatcher<std::optional<ShareError>>(job);
    QObject::connect(watcher, &QFutureWatcherBase::finished, job,
                     job->guarded([job, watcher, next = std::move(next)] {
                         // Deletion waits for the event loop, so result() can still be read below.
                         watcher->deleteLater();
                         if (const auto error = watcher->result())
                             return job->fail(*error);
                         next();
                     }));
    // The future is set after the connection is made, so a run that ends at once still reports
    // finished to the handler.
    watcher->setFuture(QtConcurrent::run(ShareValidation::validate, items, options, capabilities(), name()));
}

// Loads the stored tokens and refreshes them if needed. With the one-minute margin of isExpired(),
// a token with 90 seconds left is passed on as it is, while one with 40 seconds left is refreshed
// first. Tokens without an expiry date are used without a refresh.
void OAuthShareService::validAccessToken(ShareJob *job, std::function<void(const QString &)> next)
{
    if (!m_tokens)
        return job->fail(ShareError::notConfigured(name()));
    whenReady(m_tokens->load(m_id), job,
              job->guarded([this, job, next = std::move(next)](const std::optional<OAuthTokens> &stored) {
                  if (!stored)
                      return job->fail(ShareError::notConfigured(name()));
                  if (!stored->isExpired(now()))
                      return next(stored->accessToken);
                  OAuthFlow::refresh(*stored, endpoints, m_http, job,
                                     job->guarded([this, job, next](const OAuthFlow::TokensResult &result) {
                                         if (!result)
                                             return job->fail(result.error());
                                         // The refreshed tokens are used even when the store
                                         // cannot keep them; the next upload refreshes again.
                                         m_tokens->save(result.value(), m_id);
                                         next(result.value().accessToken);
                                     }),
                                     m_clock);
              }));
}

void OAuthShareService::stage(ShareJob *job, const QStringList &items, std::function<void(const QString &)> next)
{
    Staging::stage(items, m_scratch, m_compress, job,
                   job->guarded([job, next = std::move(next)](const Expected<QString, ShareError> &result) {
                       if (!result)
                           return job->fail(result.error());
                       next(result.value());
                   }));
}

ShareRecord OAuthShareService::makeRecord(const QString &title, const QString &file, const QUrl &link,
                                          std::optional<QDateTime> expiresAt, std::optional<QString> remoteID,
                                          std::optional<QString> remoteToken) const
{
    ShareRecord record = newRecord(title, file, link, now());
    record.expiresAt = std::move(expiresAt);
    record.remoteID = std::move(remoteID);
    record.remoteToken = std::move(remoteToken);
    return record;
}

// Asks for the link with the wanted settings and then picks one of four ends: success, a plain
// failure, removal of the upload when a password was refused, or a second try without settings
// when only an expiry was refused.
void OAuthShareService::linkUpload(ShareJob *job, const ShareOptions &options, const QString &file, qint64 size,
                                   const QString &remoteID, LinkMaker maker)
{
    job->reportProgress({UploadProgress::Phase::finalizing, size, size});
    std::optional<QDateTime> expiresAt = expirationDate(options.expiration, now());
    // Cut to whole seconds once, before use, so the provider's request and the local record carry
    // the same moment.
    if (expiresAt)
        expiresAt = ServiceRequests::wholeSeconds(*expiresAt);
    const std::optional<QString> password = options.passwordEnabled ? std::optional(options.password) : std::nullopt;
    // The expiry is a parameter because the second try below succeeds without one, and the record
    // must then show none.
    const auto finish = [=, this](const QUrl &link, std::optional<QDateTime> expiry) {
        job->reportProgress({UploadProgress::Phase::done, size, size});
        job->succeed(makeRecord(options.title, file, link, expiry, remoteID, std::nullopt));
    };
    // The callback holds its own copy of the maker, which keeps the maker's functions alive after
    // linkUpload() has returned.
    maker.create(expiresAt, password, [=](const Expected<QUrl, ShareError> &link) {
        if (link)
            return finish(link.value(), expiresAt);
        if (!maker.refused(link.error()))
            return job->fail(link.error());
        // Tested before the expiry: with both set, a retry without settings would publish a link
        // that lacks the requested password. The job fails only after the removal has been tried.
        if (password) {
            maker.remove([job, plan = maker.plan, refusal = link.error()] {
                job->fail(plan ? ShareError::passwordNotSupported(*plan) : refusal);
            });
            return;
        }
        // For example, a refused seven-day expiry leads to one request with neither setting; if
        // that works, the record has no expiresAt. A second failure ends the job, so there is no
        // loop.
        if (expiresAt) {
            maker.create(std::nullopt, std::nullopt, [=](const Expected<QUrl, ShareError> &plain) {
                if (!plain)
                    return job->fail(plain.error());
                finish(plain.value(), std::nullopt);
            });
            return;
        }
        // Refused although neither setting was asked for, so nothing is left to drop.
        job->fail(link.error());
    });
}

// The bearer header goes in front of the caller's own headers, so callers pass only what is
// specific to their request.
HTTPRequest OAuthShareService::request(const QByteArray &method, const QUrl &url, const QString &token,
                                       HTTPHeaders headers, HTTPBody body)
{
    HTTPRequest r;
    r.method = method;
    r.url = url;
    r.headers = std::move(headers);
    r.headers.prepend({"Authorization", "Bearer " + token.toUtf8()});
    r.body = std::move(body);
    return r;
}

} // namespace pondry

/*
 * Sends one staged file to Dropbox, turns the stored path into a shared link, and deletes uploads
 * again. The steps of an upload are nested callbacks: validation, token, staging, sending, then
 * the link, each begun only by the one before. Requests of one job share its token and the path
 * Dropbox reported. A failure ends the job through job->fail, and guarded() wraps the reply
 * handlers.
 */
#include "PondryServices/DropboxService.h"

#include "PondryServices/ServiceRequests.h"
#include "PondryServices/ShareUploads.h"
#include "model/FileSize.h"

#include <QFileInfo>
#include <QJsonObject>

namespace pondry {

namespace {

// The path is optional so that a reply without it still decodes; upload() then falls back to the
// path it asked for.
struct Up
{
    std::optional<QString> path_display;
    static auto jsonFields() { return std::tuple{json::field("path_display", &Up::path_display, json::Presence::Optional)}; }
};

struct Link
{
    QUrl url;
    static auto jsonFields() { return std::tuple{json::field("url", &Link::url)}; }
};

} // namespace

DropboxService::DropboxService(ProviderEndpoints endpoints, std::shared_ptr<TokenStore> tokens, QString scratch, HTTP http)
    : OAuthShareService(QStringLiteral("dropbox"), std::move(endpoints), std::move(tokens), std::move(scratch), http)
{}

// Password and expiration are offered because createLink() can put both into the link's settings.
ShareCapabilities DropboxService::capabilities() const
{
    ShareCapabilities c;
    c.linkTypes = {LinkType::page};
    c.expiration = true;
    c.password = true;
    c.folder = true;
    c.zip = true;
    return c;
}

// The callbacks run after this method has returned, so they hold copies of the items and options.
// They hold the service itself as a bare pointer, so it must still exist when they run.
ShareJob *DropboxService::upload(const QStringList &items, const ShareOptions &options)
{
    return startJob([this, items, options](ShareJob *job) {
        validate(job, items, options, [=, this] {
            job->reportProgress({UploadProgress::Phase::preparing, 0, 0});
            validAccessToken(job, [=, this](const QString &token) {
                stage(job, items, [=, this](const QString &file) {
                    // A staged file /tmp/b.zip with folder name A becomes "/A/b.zip"; just the
                    // last part of the local path is sent.
                    const QString path = u'/' + ShareUploads::folderName(options) + u'/' + QFileInfo(file).fileName();
                    const qint64 size = FileSize::bytesOfPath(file);
                    job->reportProgress({UploadProgress::Phase::uploading, 0, size});
                    // With "add" and autorename, Dropbox stores the file under a new name when the
                    // path is taken, instead of replacing what is there.
                    QJsonObject arg{{QStringLiteral("path"), path},
                                    {QStringLiteral("mode"), QStringLiteral("add")},
                                    {QStringLiteral("autorename"), true}};
                    // The body is the file itself, so the JSON argument travels in a header.
                    // Characters beyond Latin-1 would be lost in toLatin1(), hence the escaping
                    // before it.
                    const QByteArray header =
                        ShareUploads::asciiEscaped(QString::fromUtf8(ServiceRequests::jsonBody(arg))).toLatin1();
                    HTTPCall *sending = http().sendJSON<Up>(
                        request("POST", ProviderEndpoints::join(endpoints.content, QStringLiteral("2/files/upload")), token,
                                {{"Content-Type", "application/octet-stream"}, {"Dropbox-API-Arg", header}},
                                HTTPBody::file(file)),
                        job, job->guarded([=, this](const Expected<Up, APIError> &up) {
                            if (!up)
                                return job->fail(up.error());
                            // After an autorename the file may be at "/A/b (1).zip". Linking or
                            // deleting the requested path would then hit somebody's older file.
                            const QString remotePath = up.value().path_display.value_or(path);
                            linkUpload(job, options, file, size, remotePath,
                                       {[=, this](std::optional<QDateTime> expiresAt, std::optional<QString> password,
                                                  LinkDone done) {
                                            createLink(job, remotePath, token, expiresAt, password, std::move(done));
                                        },
                                        ServiceRequests::refusedByDropbox,
                                        [=, this](std::function<void()> then) {
                                            // The deletion's result is ignored on purpose of the
                                            // signature: `then` runs whether or not the file could
                                            // be removed.
                                            sendDelete(job, remotePath, token,
                                                       job->guarded([then](const HTTPResult &) { then(); }));
                                        },
                                        QStringLiteral("Dropbox")});
                        }));
                    // The call reports its end through the event loop, so it can't have finished
                    // before this line attaches to it.
                    job->followUpload(sending, size);
                });
            });
        });
    });
}

// Reports the link or the error to `done` and leaves the job's outcome to the caller.
void DropboxService::createLink(ShareJob *job, const QString &path, const QString &token,
                                std::optional<QDateTime> expiresAt, std::optional<QString> password,
                                std::function<void(const Expected<QUrl, ShareError> &)> done)
{
    // Visibility and link_password go together: a password gives "password" plus the field below,
    // no password gives "public" and no such field.
    QJsonObject settings{{QStringLiteral("requested_visibility"),
                          password ? QStringLiteral("password") : QStringLiteral("public")}};
    // Without a date the key is left out altogether, not sent empty.
    if (expiresAt)
        settings.insert(QStringLiteral("expires"), ServiceRequests::isoSeconds(*expiresAt));
    if (password)
        settings.insert(QStringLiteral("link_password"), *password);
    const QJsonObject body{{QStringLiteral("path"), path}, {QStringLiteral("settings"), settings}};
    http().sendJSON<Link>(
        request("POST", ProviderEndpoints::join(endpoints.api, QStringLiteral("2/sharing/create_shared_link_with_settings")),
                token, {{"Content-Type", "application/json"}}, HTTPBody::data(ServiceRequests::jsonBody(body))),
        job, job->guarded([done = std::move(done)](const Expected<Link, APIError> &link) {
            if (!link)
                return done(ShareError(link.error()));
            done(link.value().url);
        }));
}

// Passes `done` on as it is, so callers wrap it in job->guarded() themselves.
void DropboxService::sendDelete(ShareJob *job, const QString &path, const QString &token,
                                std::function<void(const HTTPResult &)> done)
{
    const QJsonObject body{{QStringLiteral("path"), path}};
    http().send(request("POST", ProviderEndpoints::join(endpoints.api, QStringLiteral("2/files/delete_v2")), token,
                        {{"Content-Type", "application/json"}}, HTTPBody::data(ServiceRequests::jsonBody(body))),
                job, std::move(done));
}

// The record's remote ID is used as the Dropbox path. A record without one has nothing to delete,
// so the job succeeds with no request.
ShareJob *DropboxService::deleteUpload(const ShareRecord &record)
{
    return startJob([this, record](ShareJob *job) {
        if (!record.remoteID)
            return job->succeed();
        validAccessToken(job, [=, this](const QString &token) {
            sendDelete(job, *record.remoteID, token, job->guarded([job](const HTTPResult &r) {
                // Unlike the deletion inside upload(), a refusal here fails the job.
                if (!r)
                    return job->fail(r.error());
                job->succeed();
            }));
        });
    });
}

} // namespace pondry

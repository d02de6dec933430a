/*
 * Uploads a file to Google Drive, opens it to anyone with the link, and deletes it again by its
 * id. The file's name and its bytes go out in one multipart request, whose reply gives the id that
 * every later URL is built from. Reading permission is granted next, and only then is a link
 * handed over, taken from the upload's reply or asked for separately. Each step starts in the
 * callback of the one before, and an error at any of them fails the job.
 */
#include "PondryServices/GoogleDriveService.h"

#include "PondryServices/MultipartBody.h"
#include "PondryServices/ServiceRequests.h"
#include "PondryServices/ShareUploads.h"
#include "model/FileSize.h"

#include <QFileInfo>
#include <QJsonObject>
#include <QUrlQuery>
#include <QUuid>

namespace pondry {

namespace {

// Decodes both the upload's reply and the later GET. The link is optional, so its absence reaches
// the code in upload(), which first asks again and then gives up.
struct F
{
    QString id;
    std::optional<QUrl> webViewLink;
    static auto jsonFields()
    {
        return std::tuple{json::field("id", &F::id), json::field("webViewLink", &F::webViewLink, json::Presence::Optional)};
    }
};

// Nothing for "." or "..", which would be normalised out of the URL and name another resource.
std::optional<QUrl> fileURL(const QUrl &api, const QString &id)
{
    // Ids come from a server reply or a stored record, so both users of this function check the
    // result and fail the job when there is none.
    if (ServiceRequests::isDotSegment(id))
        return std::nullopt;
    return ProviderEndpoints::join(api, QStringLiteral("drive/v3/files/") + ServiceRequests::segment(id));
}

} // namespace

GoogleDriveService::GoogleDriveService(ProviderEndpoints endpoints, std::shared_ptr<TokenStore> tokens, QString scratch,
                                       HTTP http)
    : OAuthShareService(QStringLiteral("gdrive"), std::move(endpoints), std::move(tokens), std::move(scratch), http)
{}

ShareCapabilities GoogleDriveService::capabilities() const
{
    ShareCapabilities c;
    c.linkTypes = {LinkType::page};
    c.zip = true;
    return c;
}

// Builds all bytes before the file's own. With boundary B and a text file a.txt that is "--B", the
// JSON type, an empty line, {"name":"a.txt"}, "--B", "Content-Type: text/plain" and an empty line.
QByteArray GoogleDriveService::multipartHead(const QString &boundary, const QString &fileName, const QString &mimeType)
{
    const QJsonObject metadata{{QStringLiteral("name"), fileName}};
    // The line ends must be CRLF, and the empty line is what ends a part's headers. Without the
    // last one the start of the file would be read as a header.
    return "--" + boundary.toUtf8() + "\r\n"
           "Content-Type: application/json; charset=UTF-8\r\n\r\n"
           + ServiceRequests::jsonBody(metadata) + "\r\n--" + boundary.toUtf8() + "\r\n"
           "Content-Type: " + mimeType.toUtf8() + "\r\n\r\n";
}

// The leading CRLF belongs to the delimiter, not to the file, so the stored file gains no bytes.
// The closing two dashes mark the end of the whole body.
QByteArray GoogleDriveService::multipartTail(const QString &boundary)
{
    return "\r\n--" + boundary.toUtf8() + "--";
}

ShareJob *GoogleDriveService::upload(const QStringList &items, const ShareOptions &options)
{
    // Drive links never expire here: a stored default expiry must not refuse the upload.
    ShareOptions checked = options;
    checked.expiration = ExpirationOption::never;
    // `checked` serves the validation alone; the title for the record comes from the caller's own
    // options.
    return startJob([this, items, checked, options](ShareJob *job) {
        validate(job, items, checked, [=, this] {
            job->reportProgress({UploadProgress::Phase::preparing, 0, 0});
            validAccessToken(job, [=, this](const QString &token) {
                stage(job, items, [=, this](const QString &file) {
                    const qint64 size = FileSize::bytesOfPath(file);
                    job->reportProgress({UploadProgress::Phase::uploading, 0, size});
                    // A random boundary keeps the delimiter from turning up inside the file. Head,
                    // tail and the Content-Type header must all carry this same string.
                    const QString boundary = QStringLiteral("pondry-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                    const QByteArray head = multipartHead(boundary, QFileInfo(file).fileName(), ShareUploads::mimeType(file));
                    const QByteArray tail = multipartTail(boundary);
                    // The request is longer than the file: the tail alone adds 49 bytes, 4 for
                    // CRLF and dashes, 43 for the boundary and 2 to close. The body needs this
                    // full length, while progress is reported against the file's size.
                    const qint64 length = MultipartBody(head, file, tail).totalSize();
                    // A negative length means the file can't be measured, so the job fails before
                    // anything is sent.
                    if (length < 0)
                        return job->fail(ShareError(APIError::file(
                            HTTPBody::readFailure(QFileInfo(file).fileName(), QStringLiteral("it is not there or not a file")))));
                    // The opener makes a new device at each call from its own copies, so a
                    // redirect that repeats the body starts again at the first byte.
                    HTTPBody body = HTTPBody::stream(
                        [head, file, tail] { return std::make_unique<MultipartBody>(head, file, tail); }, length,
                        QFileInfo(file).fileName());

                    QUrl url = ProviderEndpoints::join(endpoints.content, QStringLiteral("upload/drive/v3/files"));
                    // The reply holds just the fields named here. Drive leaves webViewLink out
                    // unless it is asked for.
                    url.setQuery(QStringLiteral("uploadType=multipart&fields=id,name,webViewLink"));
                    HTTPCall *sending = http().sendJSON<F>(
                        request("POST", url, token, {{"Content-Type", "multipart/related; boundary=" + boundary.toUtf8()}},
                                std::move(body)),
                        job, job->guarded([=, this](const Expected<F, APIError> &uploaded) {
                            if (!uploaded)
                                return job->fail(uploaded.error());
                            const QString id = uploaded.value().id;
                            const std::optional<QUrl> uploadedURL = fileURL(endpoints.api, id);
                            // The permission request needs this URL, so an unusable id stops the
                            // job before that.
                            if (!uploadedURL)
                                return job->fail(ShareError(APIError::invalidResponse(
                                    QStringLiteral("the file id \u201c%1\u201d is not valid").arg(id))));
                            job->reportProgress({UploadProgress::Phase::finalizing, size, size});
                            // Both ways to a link end here. It captures copies because the second
                            // way calls it after this callback has returned.
                            const auto finish = [=, this](const QUrl &link) {
                                job->reportProgress({UploadProgress::Phase::done, size, size});
                                job->succeed(makeRecord(options.title, file, link, std::nullopt, id, std::nullopt));
                            };
                            const QJsonObject permission{{QStringLiteral("role"), QStringLiteral("reader")},
                                                         {QStringLiteral("type"), QStringLiteral("anyone")}};
                            // Until this succeeds others can't open the file, so the link is not
                            // given out before the reply is in.
                            http().send(
                                request("POST", ProviderEndpoints::join(*uploadedURL, QStringLiteral("permissions")),
                                        token, {{"Content-Type", "application/json"}},
                                        HTTPBody::data(ServiceRequests::jsonBody(permission))),
                                job, job->guarded([=, this](const HTTPResult &shared) {
                                    if (!shared)
                                        return job->fail(shared.error());
                                    // When the upload's reply already held the link, a further
                                    // request is spared.
                                    if (uploaded.value().webViewLink)
                                        return finish(*uploaded.value().webViewLink);
                                    // Asks for the file's metadata, not its content, at the same
                                    // URL that the permission was added under.
                                    QUrl linkURL = *uploadedURL;
                                    linkURL.setQuery(QStringLiteral("fields=id,webViewLink"));
                                    http().sendJSON<F>(request("GET", linkURL, token), job,
                                                       job->guarded([=](const Expected<F, APIError> &linked) {
                                                           if (!linked)
                                                               return job->fail(linked.error());
                                                           // A link missing for the second time is an error;
                                                           // there is no third attempt.
                                                           if (!linked.value().webViewLink)
                                                               return job->fail(ShareError(APIError::invalidResponse(QStringLiteral("no link"))));
                                                           finish(*linked.value().webViewLink);
                                                       }));
                                }));
                        }));
                    job->followUpload(sending, size);
                });
            });
        });
    });
}

// A record without a remote ID succeeds at once. The id is checked before a token is fetched, so a
// malformed one fails without any request.
ShareJob *GoogleDriveService::deleteUpload(const ShareRecord &record)
{
    return startJob([this, record](ShareJob *job) {
        if (!record.remoteID)
            return job->succeed();
        const std::optional<QUrl> url = fileURL(endpoints.api, *record.remoteID);
        if (!url)
            return job->fail(ShareError::other(
                QStringLiteral("The file can't be removed from Google Drive: its file id is not valid.")));
        validAccessToken(job, [=, this](const QString &token) {
            http().send(request("DELETE", *url, token), job,
                        job->guarded([job](const HTTPResult &r) {
                            if (!r)
                                return job->fail(r.error());
                            job->succeed();
                        }));
        });
    });
}

} // namespace pondry

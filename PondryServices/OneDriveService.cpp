#include "PondryServices/OneDriveService.h"

#include "PondryServices/ServiceRequests.h"
#include "PondryServices/ShareUploads.h"
#include "model/FileSize.h"

#include <QFileInfo>
#include <QJsonObject>

namespace pondry {

namespace {

struct Item
{
    QString id;
    static auto jsonFields() { return std::tuple{json::field("id", &Item::id)}; }
};

struct L
{
    struct Link
    {
        QUrl webUrl;
        static auto jsonFields() { return std::tuple{json::field("webUrl", &Link::webUrl)}; }
    };
    Link link;
    static auto jsonFields() { return std::tuple{json::field("link", &L::link)}; }
};

const QString forbiddenFolderCharacters = QStringLiteral("\\:*?\"<>|#%");

} // namespace

OneDriveService::OneDriveService(ProviderEndpoints endpoints, std::shared_ptr<TokenStore> tokens, QString scratch, HTTP http)
    : OAuthShareService(QStringLiteral("onedrive"), std::move(endpoints), std::move(tokens), std::move(scratch), http)
{}

ShareCapabilities OneDriveService::capabilities() const
{
    ShareCapabilities c;
    c.linkTypes = {LinkType::page};
    c.expiration = true;
    c.password = true;
    c.folder = true;
    c.zip = true;
    c.maxItemSize = maxItemSize;
    return c;
}

QUrl OneDriveService::itemURL(const QString &itemID) const
{
    return ProviderEndpoints::join(endpoints.api, QStringLiteral("v1.0/me/drive/items/") + ServiceRequests::segment(itemID));
}

ShareJob *OneDriveService::upload(const QStringList &items, const ShareOptions &options)
{
    return startJob([this, items, options](ShareJob *job) {
        validate(job, items, options, [=, this] {
            for (const QChar c : options.destinationFolder) {
                if (forbiddenFolderCharacters.contains(c))
                    return job->fail(ShareError::other(QStringLiteral("OneDrive folder names cannot contain \\ : * ? \" < > | # %")));
            }
            job->reportProgress({UploadProgress::Phase::preparing, 0, 0});
            validAccessToken(job, [=, this](const QString &token) {
                stage(job, items, [=, this](const QString &file) {
                    const QString fileName = QFileInfo(file).fileName();
                    const qint64 size = FileSize::bytesOfPath(file);
                    // The limit holds for what is actually sent: an archive of small items can exceed it.
                    if (size > maxItemSize)
                        return job->fail(ShareError(ShareError::ItemTooLarge{fileName, maxItemSize}));
                    job->reportProgress({UploadProgress::Phase::uploading, 0, size});
                    const QString path = ServiceRequests::segment(ShareUploads::folderName(options)) + u'/'
                                         + ServiceRequests::segment(fileName);
                    const QUrl url = ProviderEndpoints::join(
                        endpoints.content, QStringLiteral("v1.0/me/drive/special/approot:/") + path + QStringLiteral(":/content"));
                    http().sendJSON<Item>(
                        request("PUT", url, token, {{"Content-Type", ShareUploads::mimeType(file).toUtf8()}}, HTTPBody::file(file)),
                        job, job->guarded([=, this](const Expected<Item, APIError> &item) {
                            if (!item)
                                return job->fail(item.error());
                            const QString itemID = item.value().id;
                            linkUpload(job, options, file, size, itemID,
                                       {[=, this](std::optional<QDateTime> expiresAt, std::optional<QString> password,
                                                  LinkDone done) {
                                            createLink(job, itemID, token, expiresAt, password, std::move(done));
                                        },
                                        ServiceRequests::refusedByGraph,
                                        [=, this](std::function<void()> then) {
                                            http().send(request("DELETE", itemURL(itemID), token), job,
                                                        job->guarded([then](const HTTPResult &) { then(); }));
                                        },
                                        QStringLiteral("Microsoft 365")});
                        }));
                });
            });
        });
    });
}

void OneDriveService::createLink(ShareJob *job, const QString &itemID, const QString &token,
                                 std::optional<QDateTime> expiresAt, std::optional<QString> password,
                                 std::function<void(const Expected<QUrl, ShareError> &)> done)
{
    QJsonObject body{{QStringLiteral("type"), QStringLiteral("view")}, {QStringLiteral("scope"), QStringLiteral("anonymous")}};
    if (expiresAt)
        body.insert(QStringLiteral("expirationDateTime"), ServiceRequests::isoSeconds(*expiresAt));
    if (password)
        body.insert(QStringLiteral("password"), *password);
    http().sendJSON<L>(request("POST", ProviderEndpoints::join(itemURL(itemID), QStringLiteral("createLink")), token,
                               {{"Content-Type", "application/json"}}, HTTPBody::data(ServiceRequests::jsonBody(body))),
                       job, job->guarded([done = std::move(done)](const Expected<L, APIError> &l) {
                           if (!l)
                               return done(ShareError(l.error()));
                           done(l.value().link.webUrl);
                       }));
}

ShareJob *OneDriveService::deleteUpload(const ShareRecord &record)
{
    return startJob([this, record](ShareJob *job) {
        if (!record.remoteID)
            return job->succeed();
        validAccessToken(job, [=, this](const QString &token) {
            http().send(request("DELETE", itemURL(*record.remoteID), token), job, job->guarded([job](const HTTPResult &r) {
                if (!r)
                    return job->fail(r.error());
                job->succeed();
            }));
        });
    });
}

} // namespace pondry

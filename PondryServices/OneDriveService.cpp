/*
 * Uploads one staged file to the app's own folder on OneDrive through Microsoft Graph, makes a
 * view link for it and can delete it again. upload() nests the inherited steps, then put() finds a
 * free name and returns the item id, and linkUpload() drives createLink() and the removal through
 * callbacks. One access token serves the whole upload. Item ids are checked by itemURL() before
 * they become part of a request, both for new uploads and for ids from saved records.
 */
#include "PondryServices/OneDriveService.h"

#include "PondryServices/ServiceRequests.h"
#include "PondryServices/ShareUploads.h"
#include "actions/FileOperations.h"
#include "model/FileSize.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace pondry {

namespace {

// The part of the upload reply that is used; the id is what links and deletion refer to later.
struct Item
{
    QString id;
    static auto jsonFields() { return std::tuple{json::field("id", &Item::id)}; }
};

// Mirrors the nesting of the createLink reply, {"link": {"webUrl": "..."}}.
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

// Names tried for one upload before giving up: "name.ext", "name 2.ext", ... as the file
// manager numbers copies.
constexpr int maxNameAttempts = 100;

// Puts the number before the extension. For "report.pdf" and 3, the extension "pdf" and its dot
// are cut from the 10 characters, leaving "report", and the result is "report 3.pdf". Without an
// extension the number goes at the end; 1 gives the name unchanged.
QString numberedName(const QString &fileName, int n)
{
    if (n < 2)
        return fileName;
    const QString extension = FileOperations::pathExtension(fileName);
    const QString base = extension.isEmpty() ? fileName : fileName.left(fileName.size() - extension.size() - 1);
    return base + u' ' + QString::number(n) + (extension.isEmpty() ? QString() : u'.' + extension);
}

// Graph's code for a name that is taken, when the upload asked to fail rather than replace.
bool nameTaken(const HTTPResponse &reply)
{
    // A body that is not JSON yields empty objects here, so it counts as some other error. Status
    // and code must both match, since a 409 can have other causes that a new name would not cure.
    const QJsonObject error = QJsonDocument::fromJson(reply.body).object().value(QLatin1String("error")).toObject();
    return reply.status == 409 && error.value(QLatin1String("code")).toString() == QLatin1String("nameAlreadyExists");
}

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

// An id of "." or ".." would act as a path step and make the URL point at something other than an
// item, which matters most for DELETE. Callers must handle the empty result or know that the id
// has passed this check.
std::optional<QUrl> OneDriveService::itemURL(const QString &itemID) const
{
    if (ServiceRequests::isDotSegment(itemID))
        return std::nullopt;
    return ProviderEndpoints::join(endpoints.api, QStringLiteral("v1.0/me/drive/items/") + ServiceRequests::segment(itemID));
}

// Sends the file under the name for this attempt and calls itself with the next number while the
// name is taken. "a.pdf" is followed by "a 2.pdf" and so on up to "a 100.pdf"; if that is taken
// too, the 409 falls through to the status check and fails the job. Each attempt sends the file
// anew.
void OneDriveService::put(ShareJob *job, const QString &file, const QString &folder, const QString &token, int attempt,
                          std::function<void(const QString &itemID)> done)
{
    const QString name = numberedName(QFileInfo(file).fileName(), attempt);
    // Folder and name are encoded separately, so the slash between them stays a path separator.
    const QString path = ServiceRequests::segment(folder) + u'/' + ServiceRequests::segment(name);
    QUrl url = ProviderEndpoints::join(endpoints.content,
                                       QStringLiteral("v1.0/me/drive/special/approot:/") + path + QStringLiteral(":/content"));
    // A PUT replaces a file of the same name, which would hand an earlier link the new file and
    // tie two records to one item: an upload takes the next free name instead.
    url.setQuery(QStringLiteral("@microsoft.graph.conflictBehavior=fail"));
    HTTPRequest r = request("PUT", url, token, {{"Content-Type", ShareUploads::mimeType(file).toUtf8()}}, HTTPBody::file(file));
    // Lets the 409 arrive as a normal reply whose body can be read. In return, this callback has
    // to reject statuses outside 200 to 299 itself.
    r.acceptAnyStatus = true;
    HTTPCall *sending = http().send(std::move(r), job, job->guarded([=, this](const HTTPResult &result) {
        if (!result)
            return job->fail(result.error());
        const HTTPResponse &reply = result.value();
        if (nameTaken(reply) && attempt < maxNameAttempts)
            return put(job, file, folder, token, attempt + 1, done);
        if (reply.status < 200 || reply.status > 299)
            return job->fail(HTTP::errorFor(reply.status, reply.body));
        Item item;
        QString reason;
        if (!json::fromBytes(reply.body, item, &reason))
            return job->fail(ShareError(APIError::invalidResponse(reason)));
        // The id is tested before it is handed on, because upload() and createLink() dereference
        // itemURL() without a check.
        if (!itemURL(item.id))
            return job->fail(ShareError(APIError::invalidResponse(QStringLiteral("the item id \u201c%1\u201d is not valid").arg(item.id))));
        done(item.id);
    }));
    job->followUpload(sending, FileSize::bytesOfPath(file));
}

// The cheap checks come first: folder names are tested before any request is made, and the token
// is fetched before staging, so a missing sign-in fails without building an archive.
ShareJob *OneDriveService::upload(const QStringList &items, const ShareOptions &options)
{
    return startJob([this, items, options](ShareJob *job) {
        validate(job, items, options, [=, this] {
            // This looks at the folder as the user typed it, while the dot check below looks at
            // the name that folderName() derives from the options.
            for (const QChar c : options.destinationFolder) {
                if (forbiddenFolderCharacters.contains(c))
                    return job->fail(ShareError::other(QStringLiteral("OneDrive folder names cannot contain \\ : * ? \" < > | # %")));
            }
            const QString folder = ShareUploads::folderName(options);
            if (ServiceRequests::isDotSegment(folder))
                return job->fail(ShareError::other(QStringLiteral("OneDrive folder names cannot be \u201c.\u201d or \u201c..\u201d.")));
            // The total is 0 because the size is not known until the items are staged.
            job->reportProgress({UploadProgress::Phase::preparing, 0, 0});
            validAccessToken(job, [=, this](const QString &token) {
                stage(job, items, [=, this](const QString &file) {
                    const QString fileName = QFileInfo(file).fileName();
                    const qint64 size = FileSize::bytesOfPath(file);
                    // The limit holds for what is actually sent: an archive of small items can exceed it.
                    if (size > maxItemSize)
                        return job->fail(ShareError(ShareError::ItemTooLarge{fileName, maxItemSize}));
                    job->reportProgress({UploadProgress::Phase::uploading, 0, size});
                    put(job, file, folder, token, 1, [=, this](const QString &itemID) {
                        linkUpload(job, options, file, size, itemID,
                                   {[=, this](std::optional<QDateTime> expiresAt, std::optional<QString> password,
                                              LinkDone done) {
                                        createLink(job, itemID, token, expiresAt, password, std::move(done));
                                    },
                                    ServiceRequests::refusedByGraph,
                                    [=, this](std::function<void()> then) {
                                        // Both outcomes of the DELETE lead to then(), as
                                        // linkUpload() ends the job from there; skipping it on
                                        // failure would leave the job hanging.
                                        http().send(request("DELETE", *itemURL(itemID), token), job,
                                                    job->guarded([then](const HTTPResult &) { then(); }));
                                    },
                                    // Which of Graph's refusals mean a plan's limit is not known:
                                    // the user reads Graph's own words.
                                    std::nullopt});
                    });
                });
            });
        });
    });
}

// Expiry and password enter the body only when given, so the plain retry from linkUpload() sends
// just the type and scope. Errors go to `done` instead of failing the job, because linkUpload()
// must first decide whether the settings were refused.
void OneDriveService::createLink(ShareJob *job, const QString &itemID, const QString &token,
                                 std::optional<QDateTime> expiresAt, std::optional<QString> password,
                                 std::function<void(const Expected<QUrl, ShareError> &)> done)
{
    QJsonObject body{{QStringLiteral("type"), QStringLiteral("view")}, {QStringLiteral("scope"), QStringLiteral("anonymous")}};
    if (expiresAt)
        body.insert(QStringLiteral("expirationDateTime"), ServiceRequests::isoSeconds(*expiresAt));
    if (password)
        body.insert(QStringLiteral("password"), *password);
    http().sendJSON<L>(request("POST", ProviderEndpoints::join(*itemURL(itemID), QStringLiteral("createLink")), token,
                               {{"Content-Type", "application/json"}}, HTTPBody::data(ServiceRequests::jsonBody(body))),
                       job, job->guarded([done = std::move(done)](const Expected<L, APIError> &l) {
                           if (!l)
                               return done(ShareError(l.error()));
                           done(l.value().link.webUrl);
                       }));
}

// A record without a remote id has nothing to delete and succeeds at once, even when no tokens are
// stored.
ShareJob *OneDriveService::deleteUpload(const ShareRecord &record)
{
    return startJob([this, record](ShareJob *job) {
        if (!record.remoteID)
            return job->succeed();
        // This id comes from a saved record and not from a fresh put(), so it is checked before
        // the token is fetched and the URL dereferenced.
        const std::optional<QUrl> url = itemURL(*record.remoteID);
        if (!url)
            return job->fail(ShareError::other(QStringLiteral("The file can't be removed from OneDrive: its item id is not valid.")));
        validAccessToken(job, [=, this](const QString &token) {
            http().send(request("DELETE", *url, token), job, job->guarded([job](const HTTPResult &r) {
                if (!r)
                    return job->fail(r.error());
                job->succeed();
            }));
        });
    });
}

} // namespace pondry

/*
 * Answers Drive-style upload, permission, get and delete calls from an in-memory map of files.
 * handle settles OAuth, queued failures and the bearer token, then passes uploads to upload and
 * resolves other paths to a file id. Files are keyed by a generated id and not by name, so two
 * uploads with one name make two files, and later calls need the id from the upload reply. Upload
 * and get replies both come from fileJson, which applies the caller's field mask.
 */
#include "support/fakes/FakeGoogleDrive.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace pondry::test {

// The status serves as both the HTTP status and the "code" in the body, so the two cannot differ.
// The message likewise appears at the top level and inside "errors".
FakeResponse googleError(int status, const QString &reason, const QString &message)
{
    const QJsonObject error{{QStringLiteral("code"), status},
                            {QStringLiteral("message"), message},
                            {QStringLiteral("errors"), QJsonArray{QJsonObject{{QStringLiteral("domain"), QStringLiteral("global")},
                                                                              {QStringLiteral("reason"), reason},
                                                                              {QStringLiteral("message"), message}}}}};
    return FakeResponse::json(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact));
}

FakeGoogleDrive::FakeGoogleDrive(LoopbackServer &server)
    : m_server(server), m_oauth(QStringLiteral("/o/oauth2/v2/auth"), QStringLiteral("/token"), QLatin1String(clientID))
{
    // The captured this pointer ties the handler to this object, which must outlive the server's
    // use of it.
    m_server.setHandler([this](const FakeRequest &r) { return handle(r); });
}

// Mask entries are matched exactly and unknown ones are dropped: "id,name" gives both fields, but
// "id, name" gives only the id because of the space. A withheld webViewLink is simply absent from
// a 200 reply.
FakeResponse FakeGoogleDrive::fileJson(const QString &id, const QString &fields, bool withLink) const
{
    // In a const method, operator[] yields an empty File for an unknown id and inserts nothing.
    // Both callers make sure that the id exists first.
    const File &f = m_files[id];
    QJsonObject o;
    for (const QString &field : fields.split(u',')) {
        if (field == QLatin1String("id"))
            o.insert(field, id);
        else if (field == QLatin1String("name"))
            o.insert(field, f.name);
        else if (field == QLatin1String("webViewLink") && withLink)
            o.insert(field, QStringLiteral("https://drive.google.com/file/d/%1/view?usp=drivesdk").arg(id));
    }
    // Without a mask the caller gets this fixed set, which has no webViewLink; the link has to be
    // asked for by name.
    if (fields.isEmpty())
        o = QJsonObject{{QStringLiteral("kind"), QStringLiteral("drive#file")}, {QStringLiteral("id"), id},
                        {QStringLiteral("name"), f.name}, {QStringLiteral("mimeType"), f.mimeType}};
    return FakeResponse::json(200, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

FakeResponse FakeGoogleDrive::handle(const FakeRequest &request)
{
    if (auto oauthReply = m_oauth.handle(request))
        return *oauthReply;
    const QString path = request.path();
    // The key is the full path, so making a call on one file fail needs that file's id in the key.
    if (failNext.contains(path))
        return failNext.take(path);
    if (!m_oauth.isValidBearer(request.header("Authorization")))
        return googleError(401, QStringLiteral("authError"), QStringLiteral("Request had invalid authentication credentials."));
    if (path == QLatin1String("/upload/drive/v3/files")) {
        if (request.method != "POST")
            return googleError(405, QStringLiteral("methodNotAllowed"), QStringLiteral("Method not allowed"));
        return upload(request);
    }
    const QString prefix = QStringLiteral("/drive/v3/files/");
    if (!request.rawPath.startsWith(prefix.toLatin1()))
        return googleError(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
    // The id is one segment: decode it only after splitting the path.
    const QList<QByteArray> rest = request.rawPath.mid(prefix.size()).split('/');
    // Turns "1Fz1%3Ax-Q" back into the stored key "1Fz1:x-Q". split() yields at least one element,
    // so a path that ends at the prefix gives an empty id and the 404 below.
    const QString id = QUrl::fromPercentEncoding(rest[0]);
    if (!m_files.contains(id))
        return googleError(404, QStringLiteral("notFound"), QStringLiteral("File not found: %1.").arg(id));
    if (rest.size() == 2 && rest[1] == "permissions" && request.method == "POST") {
        if (!request.header("Content-Type").startsWith("application/json"))
            return googleError(400, QStringLiteral("badContent"), QStringLiteral("Unsupported content with type"));
        // A body that does not parse becomes an empty object, so the role test refuses it along
        // with wrong values.
        const QJsonObject p = QJsonDocument::fromJson(request.body).object();
        if (p.value(QStringLiteral("role")) != QStringLiteral("reader") || p.value(QStringLiteral("type")) != QStringLiteral("anyone"))
            return googleError(400, QStringLiteral("invalid"), QStringLiteral("Invalid permission"));
        m_files[id].anyoneCanRead = true;
        return FakeResponse::json(200, R"({"kind":"drive#permission","id":"anyoneWithLink","type":"anyone","role":"reader","allowFileDiscovery":false})");
    }
    // Other methods on "permissions" end here as well, with a 404 and not a 405.
    if (rest.size() != 1)
        return googleError(404, QStringLiteral("notFound"), QStringLiteral("Not Found"));
    if (request.method == "GET")
        return fileJson(id, request.query.queryItemValue(QStringLiteral("fields")), !omitLinkOnGet);
    // The id is never handed out again, since m_ids only counts up, so later calls with it get a
    // 404.
    if (request.method == "DELETE") {
        m_files.remove(id);
        return FakeResponse::empty(204);
    }
    return googleError(405, QStringLiteral("methodNotAllowed"), QStringLiteral("Method not allowed"));
}

FakeResponse FakeGoogleDrive::upload(const FakeRequest &request)
{
    if (request.query.queryItemValue(QStringLiteral("uploadType")) != QLatin1String("multipart"))
        return googleError(400, QStringLiteral("badRequest"), QStringLiteral("Invalid uploadType"));
    const QByteArray type = request.header("Content-Type");
    const QByteArray marker = "multipart/related; boundary=";
    if (!type.startsWith(marker))
        return googleError(400, QStringLiteral("badContent"), QStringLiteral("Unsupported content with type: ") + QString::fromLatin1(type));
    // Everything after "boundary=" counts as the boundary, so it must come unquoted and last in
    // the header.
    const QByteArray boundary = type.mid(marker.size());
    const QByteArray body = request.body;
    // The line break before a delimiter belongs to the delimiter, not to the part, so media that
    // itself ends in a newline keeps it.
    const QByteArray open = "--" + boundary + "\r\n";
    const QByteArray between = "\r\n--" + boundary + "\r\n";
    const QByteArray close = "\r\n--" + boundary + "--";
    // The parts are cut out of the body, so an upload whose body the server did not keep cannot be
    // accepted. One line break after the closing delimiter is allowed.
    if (!request.bodyKept || !body.startsWith(open) || !(body.endsWith(close) || body.endsWith(close + "\r\n")))
        return googleError(400, QStringLiteral("badMultipart"), QStringLiteral("Malformed multipart body."));
    const qsizetype split = body.indexOf(between);
    if (split < 0)
        return googleError(400, QStringLiteral("badMultipart"), QStringLiteral("Malformed multipart body."));
    const QByteArray first = body.mid(open.size(), split - open.size());
    // closeAt is where the closing delimiter starts; the 2 is the optional final line break. With
    // boundary "abc", open takes 7 bytes and the other two 9 each. Parts of 40 and 30 bytes make a
    // 95-byte body: split is 47, closeAt 86, and the second part is 30 bytes from offset 56.
    const qsizetype closeAt = body.endsWith(close) ? body.size() - close.size() : body.size() - close.size() - 2;
    const QByteArray second = body.mid(split + between.size(), closeAt - split - between.size());
    // Cuts a part at its first blank line, whose four bytes are skipped. Without one it returns
    // false and leaves both outputs untouched.
    const auto parsePart = [](const QByteArray &part, QByteArray &headers, QByteArray &content) {
        const qsizetype end = part.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        headers = part.left(end);
        content = part.mid(end + 4);
        return true;
    };
    QByteArray metaHeaders, meta, mediaHeaders, media;
    // Content-Type has to be the first header of each part. Lower-casing is for the comparison
    // only, since header names ignore case.
    if (!parsePart(first, metaHeaders, meta) || !parsePart(second, mediaHeaders, media)
        || !metaHeaders.toLower().startsWith("content-type: application/json")
        || !mediaHeaders.toLower().startsWith("content-type: "))
        return googleError(400, QStringLiteral("badMultipart"), QStringLiteral("Malformed multipart body."));
    const QJsonObject metadata = QJsonDocument::fromJson(meta).object();
    if (!metadata.value(QStringLiteral("name")).isString())
        return googleError(400, QStringLiteral("invalid"), QStringLiteral("Invalid metadata"));
    const QString id = QStringLiteral("1Fz%1:x-Q").arg(++m_ids); // ids may hold characters a path must escape
    // 14 is the length of "Content-Type: ", just checked, so "Content-Type: image/png" gives
    // "image/png". All that follows is stored, so the media part should carry no other header.
    m_files.insert(id, File{metadata.value(QStringLiteral("name")).toString(),
                            QString::fromLatin1(mediaHeaders.mid(14)), media, media.size(), false});
    return fileJson(id, request.query.queryItemValue(QStringLiteral("fields")), !omitLinkOnUpload);
}

} // namespace pondry::test

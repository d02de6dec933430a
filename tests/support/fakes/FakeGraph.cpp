/*
 * Answers OneDrive-style upload, link and delete calls from memory, with all routing in handle.
 * OAuth requests go first, then upload-session URLs, which take no token, then the bearer check,
 * and after it the app-folder and item routes. Uploads address a file by path, but createLink and
 * DELETE need the generated id, so a client has to carry the id over from the upload reply. Queued
 * failures are keyed by route kind and looked up inside the route.
 */
#include "support/fakes/FakeGraph.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace pondry::test {

// Here "code" is a string; the number travels only as the HTTP status.
FakeResponse graphError(int status, const QString &code, const QString &message)
{
    const QJsonObject error{{QStringLiteral("code"), code}, {QStringLiteral("message"), message}};
    return FakeResponse::json(status, QJsonDocument(QJsonObject{{QStringLiteral("error"), error}}).toJson(QJsonDocument::Compact));
}

FakeGraph::FakeGraph(LoopbackServer &server)
    : m_server(server),
      m_oauth(QStringLiteral("/common/oauth2/v2.0/authorize"), QStringLiteral("/common/oauth2/v2.0/token"), QLatin1String(clientID))
{
    // Set before the handler goes in, so no token request is answered without it. The Dropbox and
    // Drive fakes do not set this.
    m_oauth.setRotateRefreshTokens(true);
    m_server.setHandler([this](const FakeRequest &r) { return handle(r); });
}

FakeResponse FakeGraph::handle(const FakeRequest &request)
{
    if (auto oauthReply = m_oauth.handle(request))
        return *oauthReply;
    const QByteArray raw = request.rawPath;

    // Has to stand above the token checks, or a session request that rightly has no Authorization
    // header would be told that its token is empty. Both branches refuse: 401 with the header, 400
    // without it, and no bytes are stored.
    if (m_sessions.contains(request.path())) {
        if (request.hasHeader("Authorization"))
            return graphError(401, QStringLiteral("unauthenticated"), QStringLiteral("Upload URLs are pre-authenticated."));
        return graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Fragment uploads are not supported here."));
    }
    // A missing header and a bad token share status and code and differ only in the message.
    if (!request.hasHeader("Authorization"))
        return graphError(401, QStringLiteral("InvalidAuthenticationToken"), QStringLiteral("Access token is empty."));
    if (!m_oauth.isValidBearer(request.header("Authorization")))
        return graphError(401, QStringLiteral("InvalidAuthenticationToken"),
                          QStringLiteral("Access token has expired or is not yet valid."));

    const QByteArray approot = "/v1.0/me/drive/special/approot:/";
    const QByteArray items = "/v1.0/me/drive/items/";
    if (raw.startsWith(approot) && raw.endsWith(":/content")) {
        // Comes after the bearer check, so a call with a bad token gets its 401 and leaves the
        // queued reply for the next upload.
        if (failNext.contains(QStringLiteral("upload")))
            return failNext.take(QStringLiteral("upload"));
        if (request.method != "PUT")
            return graphError(405, QStringLiteral("invalidRequest"), QStringLiteral("Method not allowed"));
        // 9 is the length of ":/content", so ".../approot:/a%20b.txt:/content" leaves "a%20b.txt".
        const QByteArray encoded = raw.mid(approot.size(), raw.size() - approot.size() - 9);
        // Segments are matched encoded: a ":" in a name must arrive as %3A or it ends the path.
        if (encoded.contains(':') || encoded.contains('#') || encoded.isEmpty())
            return graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Invalid path."));
        // Exactly 262144000 bytes still pass. Testing bodySize and not the body makes the limit
        // work when the server did not keep the content.
        if (request.bodySize > 250LL * 1024 * 1024)
            return graphError(413, QStringLiteral("requestTooLarge"), QStringLiteral("Simple upload is limited to 250 MB."));
        const QString path = QUrl::fromPercentEncoding(encoded);
        // A PUT replaces a file of the same name (names compare without regard to case) unless
        // the caller asks it to fail instead.
        const QString conflict = request.query.queryItemValue(QStringLiteral("@microsoft.graph.conflictBehavior"));
        // An absent value acts as "replace". Anything other than the two known words, "rename"
        // included, is refused.
        if (!conflict.isEmpty() && conflict != QLatin1String("fail") && conflict != QLatin1String("replace"))
            return graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Invalid conflict behavior."));
        QString id;
        // Items are keyed by id, so finding one by path takes a scan. At most one can match,
        // because a second upload to a path reuses the entry found here.
        for (auto it = m_items.cbegin(); it != m_items.cend(); ++it) {
            if (it->path.compare(path, Qt::CaseInsensitive) == 0)
                id = it.key();
        }
        if (!id.isEmpty() && conflict == QLatin1String("fail"))
            return graphError(409, QStringLiteral("nameAlreadyExists"), QStringLiteral("The specified item name already exists."));
        // A replaced file keeps its id, so ids the client already holds go on working. After
        // "a.txt", an upload of "A.txt" overwrites the whole item, new spelling included, and
        // answers 200 where a new file gets 201.
        const bool replaced = !id.isEmpty();
        // The counter is shared with upload sessions, so item numbers can have gaps. The colon in
        // the id makes clients cope with ids that may arrive escaped.
        if (!replaced)
            id = QStringLiteral("01BYE5RZ%1:A").arg(++m_ids);
        m_items.insert(id, Item{path, QString::fromLatin1(request.header("Content-Type")),
                                request.bodyKept ? request.body : QByteArray(), request.bodySize});
        // The name is the last path segment: "docs/a.txt" gives "a.txt".
        const QJsonObject reply{{QStringLiteral("id"), id},
                                {QStringLiteral("name"), path.section(u'/', -1)},
                                {QStringLiteral("size"), request.bodySize},
                                {QStringLiteral("file"), QJsonObject{{QStringLiteral("mimeType"), QString::fromLatin1(request.header("Content-Type"))}}}};
        return FakeResponse::json(replaced ? 200 : 201, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }
    // Creates no item, only a session path that the check near the top of handle will recognise.
    // Methods other than POST fall through to the final 400.
    if (raw.startsWith(approot) && raw.endsWith(":/createUploadSession") && request.method == "POST") {
        const QString session = QStringLiteral("/upload/session/%1").arg(++m_ids);
        m_sessions.insert(session, QUrl::fromPercentEncoding(raw.mid(approot.size())));
        // The URL points back at the loopback server, so whatever the client sends to it arrives
        // in handle again.
        const QJsonObject reply{{QStringLiteral("uploadUrl"), m_server.url(session).toString()},
                                {QStringLiteral("expirationDateTime"), QStringLiteral("2030-01-01T00:00:00Z")}};
        return FakeResponse::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
    }
    if (raw.startsWith(items)) {
        // Split while still encoded, so an escaped slash cannot add a segment; "01BYE5RZ1%3AA" is
        // then decoded to the key "01BYE5RZ1:A".
        const QList<QByteArray> rest = raw.mid(items.size()).split('/');
        const QString id = QUrl::fromPercentEncoding(rest[0]);
        if (rest.size() == 2 && rest[1] == "createLink") {
            if (failNext.contains(QStringLiteral("createLink")))
                return failNext.take(QStringLiteral("createLink"));
            if (request.method != "POST")
                return graphError(405, QStringLiteral("invalidRequest"), QStringLiteral("Method not allowed"));
            if (!m_items.contains(id))
                return graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("Item not found"));
            // An unparsable body becomes an empty object and fails the "type" test below. The id
            // was checked first, so an unknown item is a 404 whatever the body holds.
            const QJsonObject o = QJsonDocument::fromJson(request.body).object();
            if (!request.header("Content-Type").startsWith("application/json") || o.value(QStringLiteral("type")) != QStringLiteral("view")
                || o.value(QStringLiteral("scope")) != QStringLiteral("anonymous"))
                return graphError(400, QStringLiteral("invalidRequest"), QStringLiteral("Invalid request"));
            // Presence alone counts: on a basic account even a null password is refused.
            if (basicAccount && (o.contains(QStringLiteral("password")) || o.contains(QStringLiteral("expirationDateTime"))))
                return graphError(400, QStringLiteral("invalidRequest"),
                                  QStringLiteral("This account cannot set a password or an expiration on links."));
            // Stored after the last check, so links holds accepted bodies only. The new size
            // numbers both the URL and the permission: the first call gives Link1 and perm1, and a
            // repeat for the same item gives Link2 and perm2.
            links.append(o);
            QJsonObject link{{QStringLiteral("type"), QStringLiteral("view")},
                             {QStringLiteral("scope"), QStringLiteral("anonymous")},
                             {QStringLiteral("webUrl"), QStringLiteral("https://1drv.ms/u/s!Link%1").arg(links.size())}};
            const QJsonObject reply{{QStringLiteral("id"), QStringLiteral("perm%1").arg(links.size())},
                                    {QStringLiteral("roles"), QJsonArray{QStringLiteral("read")}},
                                    {QStringLiteral("link"), link}};
            return FakeResponse::json(201, QJsonDocument(reply).toJson(QJsonDocument::Compact));
        }
        if (rest.size() == 1 && request.method == "DELETE") {
            if (failNext.contains(QStringLiteral("delete")))
                return failNext.take(QStringLiteral("delete"));
            // remove() returns how many entries went, so 0 means an unknown id, and deleting the
            // same item twice gives a 404 the second time.
            if (!m_items.remove(id))
                return graphError(404, QStringLiteral("itemNotFound"), QStringLiteral("Item not found"));
            return FakeResponse::empty(204);
        }
    }
    // Also catches known prefixes with an unsupported method or extra segments, such as a GET on
    // an item.
    return graphError(400, QStringLiteral("BadRequest"), QStringLiteral("Unsupported segment type."));
}

} // namespace pondry::test

/*
 * Answers the Dropbox HTTP calls of a client under test from an in-memory map of uploaded files. A
 * request goes to the OAuth fake first, then past the queued failures, the method check and the
 * bearer check, and only then to a route handler. upload fills m_files, and createLink and remove
 * find files there by lower-cased path, so a file has to be uploaded before it can be linked or
 * deleted. Malformed calls get a plain-text 400, while well-formed calls that the state or the
 * settings rule out get a JSON 409.
 */
#include "support/fakes/FakeDropbox.h"

#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace pondry::test {

namespace {

// Neither argument is derived from the other: the caller supplies both the slash-separated summary
// and the tagged object.
FakeResponse routeError(const QString &summary, const QJsonObject &error)
{
    const QJsonObject o{{QStringLiteral("error_summary"), summary}, {QStringLiteral("error"), error}};
    return FakeResponse::json(409, QJsonDocument(o).toJson(QJsonDocument::Compact));
}

FakeResponse badInput(const QByteArray &route, const QByteArray &why)
{
    return FakeResponse::text(400, "Error in call to API function \"" + route + "\": " + why);
}

// Gives nullopt for text that does not parse, empty input included, and also for valid JSON whose
// top level is an array or null. Callers can therefore read fields after a single test.
std::optional<QJsonObject> jsonObject(const QByteArray &bytes)
{
    QJsonParseError e{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &e);
    if (e.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// The tag is used twice, as the value of ".tag" and as the key of the inner object:
// notFound("path") gives {".tag": "path", "path": {".tag": "not_found"}}.
QJsonObject notFound(const char *tag)
{
    return QJsonObject{{QStringLiteral(".tag"), QLatin1String(tag)},
                       {QLatin1String(tag), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("not_found")}}}};
}

} // namespace

FakeDropbox::FakeDropbox(LoopbackServer &server)
    : m_server(server), m_oauth(QStringLiteral("/oauth2/authorize"), QStringLiteral("/oauth2/token"), QLatin1String(clientID))
{
    // The handler keeps a bare this pointer, so the fake must stay alive, at the same address, for
    // as long as the server may call it.
    m_server.setHandler([this](const FakeRequest &r) { return handle(r); });
}

FakeResponse FakeDropbox::handle(const FakeRequest &request)
{
    // This has to come before the bearer check, since a client fetching its first token has none
    // to send. An empty result passes the request on.
    if (auto oauthReply = m_oauth.handle(request))
        return *oauthReply;
    const QString route = request.path();
    // take() removes the entry, so it serves one request. It is consulted before the method and
    // token checks, so a queued reply goes out even to a call with a bad token.
    if (failNext.contains(route))
        return failNext.take(route);
    if (request.method != "POST")
        return FakeResponse::text(405, "Only POST is allowed");
    if (!m_oauth.isValidBearer(request.header("Authorization"))) {
        return FakeResponse::json(401, R"({"error_summary": "invalid_access_token/..", "error": {".tag": "invalid_access_token"}})");
    }
    if (route == QLatin1String("/2/files/upload"))
        return upload(request);
    if (route == QLatin1String("/2/sharing/create_shared_link_with_settings"))
        return createLink(request);
    if (route == QLatin1String("/2/files/delete_v2"))
        return remove(request);
    if (route == QLatin1String("/2/users/get_current_account")) {
        // An endpoint without arguments takes no body, or the JSON null.
        if (!request.body.isEmpty() && request.body.trimmed() != "null")
            return badInput("users/get_current_account", "request body: could not decode input as JSON");
        // accountEmail is read on each call, so a test can change it between two requests.
        const QJsonObject account{{QStringLiteral("account_id"), QStringLiteral("dbid:AAH4f99T0taONIb-OurWxbNQ6ywGRopQngc")},
                                  {QStringLiteral("email"), accountEmail},
                                  {QStringLiteral("name"), QJsonObject{{QStringLiteral("display_name"), QStringLiteral("Ada")}}}};
        return FakeResponse::json(200, QJsonDocument(account).toJson(QJsonDocument::Compact));
    }
    // Reached only with a valid token: an unknown route with a bad token is answered 401, not 404.
    return FakeResponse::text(404, "Unknown API function");
}

FakeResponse FakeDropbox::upload(const FakeRequest &request)
{
    // Compared whole, so a type with a parameter appended is refused, unlike on the JSON routes,
    // which test only the start.
    if (request.header("Content-Type") != "application/octet-stream")
        return badInput("files/upload", "Bad HTTP \"Content-Type\" header. Expecting \"application/octet-stream\".");
    const QByteArray arg = request.header("Dropbox-API-Arg");
    for (const char c : arg) {
        if (static_cast<unsigned char>(c) >= 0x7F)
            return badInput("files/upload", "HTTP header \"Dropbox-API-Arg\": must be ASCII with other characters escaped");
    }
    const auto o = jsonObject(arg);
    // All three fields are required. A missing "mode" reads as undefined, which differs from
    // "add", and a missing "autorename" is not a bool.
    if (!o || !o->value(QStringLiteral("path")).isString() || o->value(QStringLiteral("mode")) != QStringLiteral("add")
        || !o->value(QStringLiteral("autorename")).isBool())
        return badInput("files/upload", "HTTP header \"Dropbox-API-Arg\": could not decode input as JSON");
    QString path = o->value(QStringLiteral("path")).toString();
    // Rejects the empty path and "/" as well, so the code below can count on a leading slash and a
    // non-empty file name.
    if (!path.startsWith(u'/') || path.endsWith(u'/'))
        return badInput("files/upload", "path: 'does not match pattern'");
    if (m_files.contains(path.toLower())) {
        if (!o->value(QStringLiteral("autorename")).toBool())
            return routeError(QStringLiteral("path/conflict/file/.."), notFound("path"));
        const QFileInfo info(path);
        const QString dir = path.left(path.lastIndexOf(u'/') + 1);
        // Tries numbers from 1 until a name is free, putting the number before the last suffix
        // only: "/a/x.tar.gz" becomes "/a/x.tar (1).gz", then "/a/x.tar (2).gz". arg() applies to
        // the " (%1)" literal alone, so a "%1" in the file name stays as it is.
        for (int n = 1;; ++n) {
            const QString suffix = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
            const QString candidate = dir + info.completeBaseName() + QStringLiteral(" (%1)").arg(n) + suffix;
            if (!m_files.contains(candidate.toLower())) {
                path = candidate;
                break;
            }
        }
    }
    // Size and hash come from the server's own figures, so they are right even when the body was
    // not kept and content stays empty.
    File f{path, request.bodySize, request.bodySha256, request.bodyKept ? request.body : QByteArray()};
    m_files.insert(path.toLower(), f);
    // Built from the final path, which is how the caller learns of a rename. The times and rev are
    // the same for each upload; only the id counter tells two uploads apart.
    const QJsonObject reply{{QStringLiteral("name"), QFileInfo(path).fileName()},
                            {QStringLiteral("path_lower"), path.toLower()},
                            {QStringLiteral("path_display"), path},
                            {QStringLiteral("id"), QStringLiteral("id:a4ayc_80_OEAAAAAAAAA%1").arg(++m_ids)},
                            {QStringLiteral("client_modified"), QStringLiteral("2024-05-01T09:30:00Z")},
                            {QStringLiteral("server_modified"), QStringLiteral("2024-05-01T09:30:00Z")},
                            {QStringLiteral("rev"), QStringLiteral("a1c10ce0dd78")},
                            {QStringLiteral("size"), request.bodySize},
                            {QStringLiteral("is_downloadable"), true}};
    return FakeResponse::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

FakeResponse FakeDropbox::createLink(const FakeRequest &request)
{
    if (!request.header("Content-Type").startsWith("application/json"))
        return badInput("sharing/create_shared_link_with_settings", "Bad HTTP \"Content-Type\" header");
    const auto o = jsonObject(request.body);
    if (!o || !o->value(QStringLiteral("path")).isString())
        return badInput("sharing/create_shared_link_with_settings", "could not decode input as JSON");
    const QString path = o->value(QStringLiteral("path")).toString();
    // Missing settings turn into an empty object, whose visibility is an empty string, so the test
    // below refuses them.
    const QJsonObject settings = o->value(QStringLiteral("settings")).toObject();
    const QString visibility = settings.value(QStringLiteral("requested_visibility")).toString();
    if (visibility != QLatin1String("public") && visibility != QLatin1String("password")
        && visibility != QLatin1String("team_only"))
        return badInput("sharing/create_shared_link_with_settings", "settings.requested_visibility: unknown tag");
    const auto it = m_files.constFind(path.toLower());
    if (it == m_files.cend())
        return routeError(QStringLiteral("path/not_found/.."), notFound("path"));
    // The inequality works as an exclusive or: it refuses "password" without a link_password, and
    // a link_password sent with "public" or "team_only".
    const bool wantsPassword = visibility == QLatin1String("password");
    if (wantsPassword != settings.contains(QStringLiteral("link_password")))
        return routeError(QStringLiteral("settings_error/invalid_settings/.."),
                          QJsonObject{{QStringLiteral(".tag"), QStringLiteral("settings_error")},
                                      {QStringLiteral("settings_error"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("invalid_settings")}}}});
    // The ISO parser also takes times with an offset or no zone, so the Z is tested separately:
    // "2030-01-01T00:00:00+01:00" parses but is refused.
    if (settings.contains(QStringLiteral("expires"))) {
        const QDateTime expires = QDateTime::fromString(settings.value(QStringLiteral("expires")).toString(), Qt::ISODate);
        if (!expires.isValid() || !settings.value(QStringLiteral("expires")).toString().endsWith(u'Z'))
            return badInput("sharing/create_shared_link_with_settings", "settings.expires: not a timestamp");
    }
    // Comes after the format checks, so a malformed expiry gets a 400 on a basic account too.
    if (basicAccount && (wantsPassword || settings.contains(QStringLiteral("expires"))))
        return routeError(QStringLiteral("settings_error/not_authorized/.."),
                          QJsonObject{{QStringLiteral(".tag"), QStringLiteral("settings_error")},
                                      {QStringLiteral("settings_error"), QJsonObject{{QStringLiteral(".tag"), QStringLiteral("not_authorized")}}}});
    // Appended only once nothing can refuse the request any more. The new count numbers the URL,
    // so the first link is l1, and linking the same file again gives l2.
    links.append(settings);
    const QString name = QFileInfo(it->pathDisplay).fileName();
    // The name goes in with the last arg() call, so an escape such as the %20 in "a%20b.txt" is
    // not taken for a placeholder.
    QJsonObject reply{{QStringLiteral(".tag"), QStringLiteral("file")},
                      {QStringLiteral("url"), QStringLiteral("https://www.dropbox.com/s/l%1/%2?dl=0").arg(links.size()).arg(QString::fromLatin1(QUrl::toPercentEncoding(name)))},
                      {QStringLiteral("name"), name},
                      {QStringLiteral("path_lower"), it.key()},
                      {QStringLiteral("link_permissions"), QJsonObject{{QStringLiteral("can_revoke"), true}}}};
    if (settings.contains(QStringLiteral("expires")))
        reply.insert(QStringLiteral("expires"), settings.value(QStringLiteral("expires")));
    return FakeResponse::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

FakeResponse FakeDropbox::remove(const FakeRequest &request)
{
    if (!request.header("Content-Type").startsWith("application/json"))
        return badInput("files/delete_v2", "Bad HTTP \"Content-Type\" header");
    const auto o = jsonObject(request.body);
    if (!o || !o->value(QStringLiteral("path")).isString())
        return badInput("files/delete_v2", "could not decode input as JSON");
    const QString key = o->value(QStringLiteral("path")).toString().toLower();
    if (!m_files.contains(key))
        return routeError(QStringLiteral("path_lookup/not_found/.."), notFound("path_lookup"));
    // take() hands over the entry while removing it, so the reply can still name the file. The
    // path is then free for a new upload, and links keeps the settings recorded earlier.
    const File f = m_files.take(key);
    const QJsonObject reply{{QStringLiteral("metadata"),
                             QJsonObject{{QStringLiteral(".tag"), QStringLiteral("file")},
                                         {QStringLiteral("name"), QFileInfo(f.pathDisplay).fileName()},
                                         {QStringLiteral("path_display"), f.pathDisplay}}}};
    return FakeResponse::json(200, QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

} // namespace pondry::test

/*
 * Signs in by authorization code with PKCE and renews the tokens later. create() draws the
 * verifier and state, authorizeURL() sends out the state and a hash of the verifier, and
 * exchange() accepts the redirect if the state matches, then sends the verifier itself. exchange()
 * and refresh() both lead to postToken(), which sends the form and turns the reply into tokens or
 * an error. The same flow, or a copy of it, has to serve both steps of a sign-in, because each
 * create() draws new values.
 */
#include "PondryServices/OAuthFlow.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QStringDecoder>

#include <openssl/rand.h>

#include <cmath>

namespace pondry {

namespace {

std::optional<QString> randomURLSafe(int bytes)
{
    QByteArray buffer(bytes, Qt::Uninitialized);
    // RAND_bytes() returns 1 on success only; on anything else the buffer may still hold
    // uninitialised memory and is dropped.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(buffer.data()), bytes) != 1)
        return std::nullopt;
    return QString::fromLatin1(buffer.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString queryValue(const QString &value)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "-._~:/"));
}

// The query as written: a name that repeats counts once, first come; an item without "=" has
// no value at all, while "name=" has the empty value.
QList<std::pair<QString, std::optional<QString>>> queryItems(const QUrl &url)
{
    QList<std::pair<QString, std::optional<QString>>> items;
    if (!url.isValid() || !url.hasQuery())
        return items;
    // Split while still encoded, so an & inside a value is not a separator: a=1%262 is one item
    // with the value 1&2.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &part : query.split(u'&')) {
        if (part.isEmpty())
            continue;
        // Only the first = divides, so code=ab== keeps the value ab==.
        const qsizetype eq = part.indexOf(u'=');
        const QString name = QUrl::fromPercentEncoding(part.left(eq < 0 ? part.size() : eq).toUtf8());
        std::optional<QString> value;
        if (eq >= 0)
            value = QUrl::fromPercentEncoding(part.mid(eq + 1).toUtf8());
        items.append({name, value});
    }
    return items;
}

// The outer optional is empty when the name does not occur, the inner one when it occurs without
// =. Callers have to test both before reading the value.
std::optional<std::optional<QString>> firstItem(const QList<std::pair<QString, std::optional<QString>>> &items,
                                                const QString &name)
{
    for (const auto &item : items) {
        if (item.first == name)
            return item.second;
    }
    return std::nullopt;
}

// Queues the result, so done never runs inside the call that failed. If context is destroyed
// first, it is not called.
void later(QObject *context, OAuthFlow::TokensDone done, OAuthFlow::TokensResult result)
{
    QMetaObject::invokeMethod(
        context, [done = std::move(done), result = std::move(result)] { done(result); }, Qt::QueuedConnection);
}

} // namespace

std::optional<OAuthFlow> OAuthFlow::create(const QString &provider, const ProviderEndpoints &endpoints)
{
    // 48 bytes give 64 Base64 characters, within the 43 to 128 that PKCE allows; 16 bytes give 22
    // once the two padding signs are dropped.
    const auto verifier = randomURLSafe(48);
    const auto state = randomURLSafe(16);
    if (!verifier || !state)
        return std::nullopt;
    OAuthFlow flow;
    flow.m_provider = provider;
    flow.m_endpoints = endpoints;
    flow.m_verifier = *verifier;
    flow.m_state = *state;
    return flow;
}

QString OAuthFlow::challengeFor(const QString &verifier)
{
    // Hashes the verifier's text, not the random bytes behind it, because that text is what the
    // server receives and hashes. The 32 digest bytes become 43 characters.
    const QByteArray digest = QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256);
    return QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString OAuthFlow::codeChallenge() const
{
    return challengeFor(m_verifier);
}

QUrl OAuthFlow::authorizeURL() const
{
    QList<std::pair<QString, QString>> items{
        {QStringLiteral("client_id"), m_endpoints.clientID},
        {QStringLiteral("redirect_uri"), m_endpoints.redirectURI},
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("state"), m_state},
        {QStringLiteral("code_challenge"), codeChallenge()},
        {QStringLiteral("code_challenge_method"), QStringLiteral("S256")},
    };
    if (!m_endpoints.scopes.isEmpty())
        items.append({QStringLiteral("scope"), m_endpoints.scopes.join(u' ')});
    // Both providers hand out a refresh token only for offline access, and refresh() cannot work
    // without one. The consent prompt makes Google give one again to a user who has already
    // agreed.
    if (m_provider == QLatin1String("dropbox")) {
        items.append({QStringLiteral("token_access_type"), QStringLiteral("offline")});
    } else if (m_provider == QLatin1String("gdrive")) {
        items.append({QStringLiteral("access_type"), QStringLiteral("offline")});
        items.append({QStringLiteral("prompt"), QStringLiteral("consent")});
    }
    QStringList parts;
    for (const auto &[name, value] : items)
        parts.append(name + u'=' + queryValue(value));
    QUrl url = m_endpoints.authorize;
    // Replaces any query the endpoint's address already has. The values are encoded by now, so
    // strict mode takes the text as it stands.
    url.setQuery(parts.join(u'&'), QUrl::StrictMode);
    return url;
}

std::optional<QString> OAuthFlow::stateOf(const QUrl &callbackURL)
{
    const auto state = firstItem(queryItems(callbackURL), QStringLiteral("state"));
    if (!state || !*state)
        return std::nullopt;
    return **state;
}

void OAuthFlow::exchange(const QUrl &callbackURL, const HTTP &http, QObject *context, TokensDone done,
                         Clock clock) const
{
    const auto items = queryItems(callbackURL);
    const auto state = firstItem(items, QStringLiteral("state"));
    // Tested first, so neither error nor code is looked at in a redirect that does not belong to
    // this flow.
    if (!state || !*state || **state != m_state)
        return later(context, std::move(done), ShareError::other(QStringLiteral("Sign-in failed: state mismatch.")));
    const auto error = firstItem(items, QStringLiteral("error"));
    if (error && *error) {
        return later(context, std::move(done),
                     ShareError::other(QStringLiteral("Sign-in was cancelled (%1).").arg(**error)));
    }
    const auto code = firstItem(items, QStringLiteral("code"));
    if (!code || !*code)
        return later(context, std::move(done), ShareError::other(QStringLiteral("Sign-in failed: no code.")));

    // The server compares redirect_uri with the one from authorizeURL() and hashes the verifier to
    // match it against the challenge.
    QMap<QString, QString> form{{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
                                {QStringLiteral("code"), **code},
                                {QStringLiteral("code_verifier"), m_verifier},
                                {QStringLiteral("redirect_uri"), m_endpoints.redirectURI}};
    postToken(std::move(form), m_endpoints, http, context, std::move(done), std::move(clock));
}

void OAuthFlow::refresh(const OAuthTokens &tokens, const ProviderEndpoints &endpoints, const HTTP &http,
                        QObject *context, TokensDone done, Clock clock)
{
    if (!tokens.refreshToken)
        return later(context, std::move(done), ShareError::notConfigured(QStringLiteral("Account")));
    QMap<QString, QString> form{{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
                                {QStringLiteral("refresh_token"), *tokens.refreshToken}};
    // Holds its own copy of the old tokens, since the reply comes after this call has returned. A
    // server may leave the refresh token out when the old one stays valid, and postToken() never
    // sets the account.
    postToken(std::move(form), endpoints, http, context,
              [tokens, done = std::move(done)](const TokensResult &result) {
                  if (!result)
                      return done(result);
                  OAuthTokens renewed = result.value();
                  if (!renewed.refreshToken)
                      renewed.refreshToken = tokens.refreshToken;
                  renewed.account = tokens.account;
                  done(renewed);
              },
              std::move(clock));
}

void OAuthFlow::postToken(QMap<QString, QString> form, const ProviderEndpoints &endpoints, const HTTP &http,
                          QObject *context, TokensDone done, Clock clock)
{
    form.insert(QStringLiteral("client_id"), endpoints.clientID);
    if (endpoints.clientSecret)
        form.insert(QStringLiteral("client_secret"), *endpoints.clientSecret);
    QStringList fields = HTTP::formEncode(form);
    fields.sort();

    HTTPRequest request;
    request.method = "POST";
    request.url = endpoints.token;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = HTTPBody::data(fields.join(u'&').toUtf8());
    // Lets a refusal such as 400 through as a reply, so that the text of its body can go into the
    // message below.
    request.acceptAnyStatus = true;

    http.send(std::move(request), context, [done = std::move(done), clock = std::move(clock)](const HTTPResult &r) {
        if (!r)
            return done(ShareError(r.error()));
        const HTTPResponse &reply = r.value();
        if (reply.status != 200) {
            QStringDecoder decoder(QStringDecoder::Utf8);
            const QString text = QString(decoder(reply.body)).left(200);
            return done(ShareError(APIError::server(reply.status, QStringLiteral("Sign-in failed: ") + text)));
        }
        QJsonParseError parseError{};
        const QJsonDocument doc = QJsonDocument::fromJson(reply.body, &parseError);
        const QJsonObject o = doc.object();
        const QJsonValue access = o.value(QLatin1String("access_token"));
        const QJsonValue refresh = o.value(QLatin1String("refresh_token"));
        const QJsonValue expires = o.value(QLatin1String("expires_in"));
        // A null field counts as missing, but one of the wrong type rejects the whole reply:
        // expires_in as "3600" in quotes is refused, not read as a number.
        const auto absent = [](const QJsonValue &v) { return v.isUndefined() || v.isNull(); };
        if (parseError.error != QJsonParseError::NoError || !doc.isObject() || !access.isString()
            || (!absent(refresh) && !refresh.isString()) || (!absent(expires) && !expires.isDouble())) {
            return done(ShareError(APIError::invalidResponse(QStringLiteral("the token reply could not be read"))));
        }
        OAuthTokens tokens;
        tokens.accessToken = access.toString();
        if (refresh.isString())
            tokens.refreshToken = refresh.toString();
        if (expires.isDouble()) {
            // A lifetime beyond a century is as good as none: keep the arithmetic in range.
            const double seconds = std::clamp(expires.toDouble(), -3.2e9, 3.2e9);
            // 3600 seconds move the clock's time on by 3600000 ms, counted from the handling of
            // the reply. The limit of 3.2e9 seconds gives 3.2e12 ms, far inside qint64.
            tokens.expiresAt = clock().addMSecs(static_cast<qint64>(seconds * 1000.0));
        }
        done(tokens);
    });
}

} // namespace pondry

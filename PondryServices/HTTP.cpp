/*
 * Starts calls and hands their outcome to a callback, encodes form fields, and puts failed replies
 * into words. HTTPCall does the sending and comes back to errorFor() when a status is not
 * accepted. That looks for a storage error first, then for the provider's own message, and settles
 * for the status phrase.
 */
#include "PondryServices/HTTP.h"

#include "api/S3ErrorParser.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringDecoder>

namespace pondry {

// A null manager is accepted here; each call then ends with a network error from
// HTTPCall::sendHop().
HTTP::HTTP(QNetworkAccessManager *network, std::chrono::milliseconds timeout)
    : m_network(network), m_timeout(timeout)
{}

HTTPCall *HTTP::start(HTTPRequest request, QObject *parent) const
{
    auto *call = new HTTPCall(m_network, std::move(request), m_timeout, parent);
    call->start();
    return call;
}

// The context is both the call's parent and the receiver of its signal, so destroying it ends the
// request and the connection together.
HTTPCall *HTTP::send(HTTPRequest request, QObject *context,
                     std::function<void(const HTTPResult &)> done) const
{
    HTTPCall *call = start(std::move(request), context);
    // Connecting after the start misses nothing, because the call emits finished from the event
    // loop and never from within start().
    QObject::connect(call, &HTTPCall::finished, context, [call, done = std::move(done)] {
        // The call is deleted only once control is back in the event loop, so its result can still
        // be read on the next line.
        call->deleteLater();
        done(call->result());
    });
    return call;
}

namespace {
bool keptInForm(char32_t cp)
{
    if (cp == U'-' || cp == U'.' || cp == U'_' || cp == U'~')
        return true;
    // Combining marks are kept like letters, so an e followed by U+0301 isn't torn into a plain
    // letter and an escape.
    switch (QChar::category(cp)) {
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return QChar::isLetterOrNumber(cp);
    }
}

// Goes by code point, not by UTF-16 unit: "a b/é" becomes "a%20b%2Fé". Gives nothing when the text
// holds half a surrogate pair.
std::optional<QString> formValue(const QString &value)
{
    QString out;
    for (qsizetype i = 0; i < value.size(); ++i) {
        char32_t cp = value.at(i).unicode();
        qsizetype units = 1;
        // A pair such as U+1F600 is taken as one piece, giving %F0%9F%98%80; its halves can't be
        // encoded singly.
        if (QChar::isHighSurrogate(cp) && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            cp = QChar::surrogateToUcs4(value.at(i), value.at(i + 1));
            units = 2;
        } else if (QChar::isSurrogate(cp)) {
            return std::nullopt; // a lone half has no UTF-8 form
        }
        const QString piece = value.mid(i, units);
        // The loop adds one itself, so only the second unit of a pair is skipped here.
        i += units - 1;
        if (keptInForm(cp)) {
            out += piece;
            continue;
        }
        // A char may be signed, so it is made unsigned first, or F0 would come out as a negative
        // number. The padding makes a line feed %0A, not %A.
        for (const char byte : piece.toUtf8())
            out += u'%' + QString::number(static_cast<uchar>(byte), 16).toUpper().rightJustified(2, u'0');
    }
    return out;
}
} // namespace

QStringList HTTP::formEncode(const QMap<QString, QString> &fields)
{
    QStringList out;
    // The map yields its keys in ascending order. Keys go in unencoded, and so does a value for
    // which formValue() gives nothing.
    for (auto it = fields.cbegin(); it != fields.cend(); ++it)
        out.append(it.key() + u'=' + formValue(it.value()).value_or(it.value()));
    return out;
}

// Tries the known JSON shapes from the most to the least telling: {"error":{"message":"Bad
// token"}} gives "Bad token". Text that is not a JSON object is used directly.
std::optional<QString> HTTP::errorMessage(const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error == QJsonParseError::NoError && doc.isObject()) {
        const QJsonObject o = doc.object();
        // Dropbox sends error_summary beside an error object, so it must be looked at before that
        // object's bare tag.
        if (o.value(QLatin1String("error_summary")).isString())
            return o.value(QLatin1String("error_summary")).toString();
        const QJsonValue error = o.value(QLatin1String("error"));
        if (error.isObject()) {
            const QJsonObject e = error.toObject();
            if (e.value(QLatin1String("message")).isString())
                return e.value(QLatin1String("message")).toString();
            if (e.value(QLatin1String(".tag")).isString())
                return e.value(QLatin1String(".tag")).toString();
            return std::nullopt;
        }
        if (error.isString())
            return error.toString();
        const QJsonValue data = o.value(QLatin1String("data"));
        if (data.isObject() && data.toObject().value(QLatin1String("error")).isString())
            return data.toObject().value(QLatin1String("error")).toString();
        // JSON without a known text gives nothing, so the user sees the status phrase and not raw
        // JSON.
        return std::nullopt;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = QString(decoder(body.left(300))).trimmed();
    // A leading "<" means an HTML or XML page, which is no message to show.
    if (text.isEmpty() || text.startsWith(u'<'))
        return std::nullopt;
    return text;
}

// The S3 document has to come first: it is XML, which errorMessage() turns away. A 404 with an
// empty body ends as "not found".
APIError HTTP::errorFor(int status, const QByteArray &body)
{
    if (const auto s3 = S3ErrorParser::parse(body))
        return APIError::storage(s3->first, s3->second);
    if (const auto message = errorMessage(body))
        return APIError::server(status, *message);
    return APIError::server(status, statusPhrase(status));
}

QString HTTP::statusPhrase(int status)
{
    switch (status) {
    case 300: return QStringLiteral("multiple choices");
    case 301: return QStringLiteral("moved permanently");
    case 302: return QStringLiteral("found");
    case 303: return QStringLiteral("see other");
    case 307: return QStringLiteral("temporarily redirected");
    case 308: return QStringLiteral("permanently redirected");
    case 400: return QStringLiteral("bad request");
    case 401: return QStringLiteral("unauthorized");
    case 402: return QStringLiteral("payment required");
    case 403: return QStringLiteral("forbidden");
    case 404: return QStringLiteral("not found");
    case 405: return QStringLiteral("method not allowed");
    case 406: return QStringLiteral("unacceptable");
    case 408: return QStringLiteral("request timed out");
    case 409: return QStringLiteral("conflict");
    case 410: return QStringLiteral("no longer exists");
    case 411: return QStringLiteral("length required");
    case 412: return QStringLiteral("precondition failed");
    case 413: return QStringLiteral("request too large");
    case 414: return QStringLiteral("requested URL too long");
    case 415: return QStringLiteral("unsupported media type");
    case 416: return QStringLiteral("requested range not satisfiable");
    case 429: return QStringLiteral("too many requests");
    case 500: return QStringLiteral("internal server error");
    case 501: return QStringLiteral("unimplemented");
    case 502: return QStringLiteral("bad gateway");
    case 503: return QStringLiteral("service unavailable");
    case 504: return QStringLiteral("gateway timed out");
    case 507: return QStringLiteral("insufficient storage");
    default: break;
    }
    // Codes not listed above fall back to their class: 204 is "success", 304 "redirected", 418
    // "client error". Anything outside 100 to 499 ends as "server error".
    if (status >= 100 && status < 200)
        return QStringLiteral("informational");
    if (status >= 200 && status < 300)
        return QStringLiteral("success");
    if (status >= 300 && status < 400)
        return QStringLiteral("redirected");
    if (status >= 400 && status < 500)
        return QStringLiteral("client error");
    return QStringLiteral("server error");
}

} // namespace pondry

/*
 * Carries one request through its redirects to a single result. sendHop() sends file and stream
 * bodies through HTTPUpload and the rest through Qt's network manager, so at most one of m_upload
 * and m_reply is active. Both ways meet in onResponse(), which follows a redirect with another
 * sendHop() or judges the status. Every outcome passes through finish(), which keeps the first and
 * announces it from the event loop. An idle timer runs during each hop.
 */
#include "PondryServices/HTTPCall.h"

#include "PondryServices/HTTP.h"
#include "PondryServices/HTTPResponseReader.h"
#include "PondryServices/HTTPUpload.h"

#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <utility>

namespace pondry {

namespace {

// Ten redirects are followed; the eleventh ends the call with an error.
constexpr int maxRedirects = 10;

bool sameOrigin(const QUrl &a, const QUrl &b)
{
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0
           && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
                  == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}

// Headers that authenticate a request: a bearer token, a signature and what it signs with.
// They are meant for the origin that was asked, never for the one a redirect names.
bool boundToOrigin(const QByteArray &name)
{
    const QByteArray lower = name.toLower();
    return lower == "authorization" || lower == "proxy-authorization" || lower == "cookie"
           || lower.startsWith("x-amz-");
}

} // namespace

// Gives the first match whatever its case. A missing header and an empty one look alike to the
// caller.
QByteArray HTTPResponse::header(const QByteArray &name) const
{
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

HTTPCall::HTTPCall(QNetworkAccessManager *network, HTTPRequest request,
                   std::chrono::milliseconds timeout, QObject *parent)
    : QObject(parent), m_network(network), m_request(std::move(request)), m_timeout(timeout)
{
    m_idle.setSingleShot(true);
    // Activity restarts this timer, so it limits silence and not the whole duration: a long
    // transfer may run on as long as bytes keep moving.
    connect(&m_idle, &QTimer::timeout, this, [this] {
        if (m_upload) {
            dropUpload();
            finish(APIError::network(QStringLiteral("The request timed out.")));
            return;
        }
        if (!m_reply)
            return;
        // The flag is set before abort(), which can emit finished at once. onReplyFinished() needs
        // it to tell a time-out from a cancellation.
        m_timedOut = true;
        m_reply->abort();
    });
}

// Signals are cut before the abort, or the reply would call back into an object being destroyed.
// No finished signal comes from here.
HTTPCall::~HTTPCall()
{
    dropUpload();
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
        m_reply->deleteLater();
    }
}

void HTTPCall::start()
{
    sendHop();
}

// Does nothing once an outcome is settled. An upload is dropped and reported here, while a reply
// reports through its own finished signal.
void HTTPCall::abort()
{
    if (m_result || m_finishing)
        return;
    if (m_upload) {
        dropUpload();
        finish(APIError::cancelled());
        return;
    }
    if (m_reply) {
        m_aborting = true;
        m_reply->abort(); // reports through onReplyFinished
        return;
    }
    finish(APIError::cancelled());
}

// Runs for the first request and again for each redirect, reading the URL, method, headers and
// m_sendBody as followRedirect() left them.
void HTTPCall::sendHop()
{
    if (!m_network) {
        finish(APIError::network(QStringLiteral("no network access")));
        return;
    }
    QNetworkRequest request(m_request.url);
    // Qt must not follow redirects itself, or the rules in followRedirect() on headers, bodies and
    // insecure targets would be passed over.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute,
                         QNetworkRequest::AlwaysNetwork);
    for (const auto &[name, value] : m_request.headers)
        request.setRawHeader(name, value);

    const HTTPBody::Kind body = m_sendBody ? m_request.body.kind() : HTTPBody::Kind::none;
    if (body == HTTPBody::Kind::file || body == HTTPBody::Kind::stream) {
        QString error;
        std::unique_ptr<QIODevice> device = m_request.body.open(&error);
        if (!device) {
            finish(APIError::file(error));
            return;
        }
        // A sequential device has no usable size(), so the length declared with the body counts.
        const qint64 size = device->isSequential() ? m_request.body.size() : device->size();
        m_upload = std::make_unique<HTTPUpload>(m_request.method, m_request.url, m_request.headers,
                                                std::move(device), size, m_request.body.fileName());
        // No real count is -1, so the first report gets through even when it says 0 bytes. Later
        // repeats of a count are held back.
        m_uploadSent = -1;
        connect(m_upload.get(), &HTTPUpload::moved, this, [this](qint64 sent, qint64 total) {
            // Restarted before the comparison, so a report without new bytes still counts as
            // activity.
            m_idle.start(m_timeout);
            if (sent != m_uploadSent) {
                m_uploadSent = sent;
                emit uploadProgress(sent, total);
            }
        });
        connect(m_upload.get(), &HTTPUpload::finished, this, &HTTPCall::onUploadFinished);
        // The signals are connected and the timer is running before start(), so nothing reported
        // from within it is missed.
        m_idle.start(m_timeout);
        m_upload->start();
        return;
    }
    if (body == HTTPBody::Kind::data) {
        QString error;
        std::unique_ptr<QIODevice> device = m_request.body.open(&error);
        if (!device) {
            finish(APIError::file(error));
            return;
        }
        request.setHeader(QNetworkRequest::ContentLengthHeader, device->size());
        m_reply = m_network->sendCustomRequest(request, m_request.method, device.get());
        // The reply reads the device until it is gone, so the device lives exactly as long.
        device.release()->setParent(m_reply);
    } else if (m_sendBody && (m_request.method == "POST" || m_request.method == "PUT"
                              || m_request.method == "PATCH")) {
        // These methods normally carry a body, so Qt is given an empty one instead of none.
        m_reply = m_network->sendCustomRequest(request, m_request.method, QByteArray());
    } else {
        m_reply = m_network->sendCustomRequest(request, m_request.method);
    }

    // Without the check, progress arriving after the reply was let go would start the timer for a
    // finished hop.
    const auto poke = [this] {
        if (m_reply)
            m_idle.start(m_timeout);
    };
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this, poke](qint64 sent, qint64 total) {
        poke();
        emit uploadProgress(sent, total);
    });
    connect(m_reply, &QNetworkReply::downloadProgress, this, poke);
    // The body is held whole, so it is taken as it comes and refused past the same limit as an
    // upload's reply; an announced length past it is refused before any of it is taken.
    m_body.clear();
    connect(m_reply, &QNetworkReply::metaDataChanged, this, [this] {
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && length.toLongLong() > HTTPResponseReader::bodyLimit)
            refuseLargeReply();
    });
    connect(m_reply, &QNetworkReply::readyRead, this, [this] {
        if (m_tooLarge)
            return;
        // Asks for at most one byte past the limit, which is enough to prove the excess. With a
        // limit of 10 and 8 bytes held it reads up to 3, and an eleventh byte means refusal.
        m_body += m_reply->read(HTTPResponseReader::bodyLimit + 1 - m_body.size());
        if (m_body.size() > HTTPResponseReader::bodyLimit)
            refuseLargeReply();
    });
    connect(m_reply, &QNetworkReply::finished, this, &HTTPCall::onReplyFinished);
    m_idle.start(m_timeout);
}

// Both the announced length and the bytes received can lead here, so the flag lets only the first
// through. It is set before abort() for onReplyFinished() to see.
void HTTPCall::refuseLargeReply()
{
    if (m_tooLarge || !m_reply)
        return;
    m_tooLarge = true;
    m_body.clear();
    m_reply->abort(); // reports through onReplyFinished
}

// Sorts out how the reply ended before its status counts. m_reply is cleared first, so a
// redirect's new reply can take its place.
void HTTPCall::onReplyFinished()
{
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    m_idle.stop();
    reply->deleteLater();
    reply->disconnect(this);

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();

    // Must precede the cancellation check: an oversized reply was aborted too and carries the same
    // Qt error.
    if (m_tooLarge) {
        finish(APIError::invalidResponse(QStringLiteral("The reply is too large.")));
        return;
    }
    if (error == QNetworkReply::OperationCanceledError) {
        if (m_timedOut)
            finish(APIError::network(QStringLiteral("The request timed out.")));
        else
            finish(APIError::cancelled());
        return;
    }
    // Without a status there was no HTTP answer: either the connection failed or the URL was
    // served by something else.
    if (!statusAttribute.isValid()) {
        if (error != QNetworkReply::NoError)
            finish(APIError::network(reply->errorString()));
        else
            finish(APIError::invalidResponse(QStringLiteral("not HTTP")));
        return;
    }

    // Takes what arrived after the last readyRead, under the same limit.
    m_body += reply->read(HTTPResponseReader::bodyLimit + 1 - m_body.size());
    if (m_body.size() > HTTPResponseReader::bodyLimit) {
        finish(APIError::invalidResponse(QStringLiteral("The reply is too large.")));
        return;
    }
    // A connection lost mid-reply leaves a body shorter than announced: a part is no answer.
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    // Qt may unpack a compressed body, whose size then differs from the announced length, so the
    // two aren't compared.
    const bool decoded = !reply->rawHeader("Content-Encoding").isEmpty()
                         && reply->rawHeader("Content-Encoding").compare("identity", Qt::CaseInsensitive) != 0;
    // These replies may announce a length and still rightly have no body.
    const bool bodyless = m_request.method == "HEAD" || statusAttribute.toInt() == 204 || statusAttribute.toInt() == 304;
    // The range covers connection errors only. A 404 also sets a Qt error, but a higher one, and
    // goes on to onResponse() with its body.
    if ((error > QNetworkReply::NoError && error < QNetworkReply::ProxyConnectionRefusedError)
        || (!bodyless && !decoded && length.isValid() && m_body.size() != length.toLongLong())) {
        finish(APIError::network(error != QNetworkReply::NoError
                                     ? reply->errorString()
                                     : QStringLiteral("The connection ended before the whole reply arrived.")));
        return;
    }

    HTTPResponse response;
    response.status = statusAttribute.toInt();
    response.body = std::exchange(m_body, {});
    // followRedirect() updates the request's URL, so this is the address that answered last.
    response.url = m_request.url;
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({pair.first, pair.second});
    onResponse(std::move(response));
}

void HTTPCall::onUploadFinished()
{
    m_idle.stop();
    // The result is copied out first, because dropUpload() gives up the upload.
    HTTPResult result = m_upload->result();
    dropUpload();
    if (!result) {
        finish(result.error());
        return;
    }
    onResponse(std::move(result.value()));
}

void HTTPCall::dropUpload()
{
    if (!m_upload)
        return;
    // Disconnecting before stop() keeps the upload from reporting its own end. Releasing it leaves
    // m_upload null, so a second call does nothing.
    m_upload->disconnect(this);
    m_upload->stop();
    // This may run inside the upload's own signal, so it goes once that has returned.
    m_upload.release()->deleteLater();
}

void HTTPCall::onResponse(HTTPResponse response)
{
    const int status = response.status;
    // 304 is no redirect, and a redirect without a Location falls through to the status check.
    if (status >= 300 && status < 400 && status != 304) {
        const QByteArray location = response.header("Location");
        if (!location.isEmpty()) {
            const QUrl target = m_request.url.resolved(QUrl::fromEncoded(location));
            if (followRedirect(status, target))
                return;
        }
    }

    // A redirect that was not followed ends here too: an error, unless the request accepts any
    // status.
    if ((status >= 200 && status <= 299) || m_request.acceptAnyStatus)
        finish(std::move(response));
    else
        finish(HTTP::errorFor(status, response.body));
}

// True means the call is taken care of, by a new hop or by an error; false makes the redirect
// reply itself the answer.
bool HTTPCall::followRedirect(int status, const QUrl &target)
{
    if (!target.isValid() || (target.scheme() != QLatin1String("https")
                              && target.scheme() != QLatin1String("http")))
        return false;
    // Never from a protected connection to an open one.
    if (m_request.url.scheme() == QLatin1String("https") && target.scheme() != QLatin1String("https"))
        return false;
    if (++m_redirects > maxRedirects) {
        finish(APIError::network(QStringLiteral("Too many redirects")));
        return true;
    }
    // A 303 always turns into a GET, a 301 or 302 only after a POST. A PUT answered with 302 is
    // repeated as a PUT with its body, as 307 and 308 are for any method.
    const bool toGet = status == 303
                       || ((status == 301 || status == 302) && m_request.method == "POST");
    if (toGet) {
        if (m_request.method != "HEAD")
            m_request.method = "GET";
        // Stays off for the later hops as well, so the headers describing the body must go with
        // it.
        m_sendBody = false;
        m_request.headers.removeIf([](const auto &h) {
            const QByteArray lower = h.first.toLower();
            return lower == "content-type" || lower == "content-length";
        });
    }
    if (!sameOrigin(m_request.url, target)) {
        // 307 and 308 send the body again, and a body may hold a code, a verifier or a refresh
        // token: it goes to no other origin. The redirect itself is then the answer.
        if (m_sendBody && m_request.body.kind() != HTTPBody::Kind::none) {
            // Takes back the count made above, as this redirect isn't followed.
            --m_redirects;
            return false;
        }
        m_request.headers.removeIf([](const auto &h) { return boundToOrigin(h.first); });
    }
    // Set only now, because the origin check above needs the old URL.
    m_request.url = target;
    sendHop();
    return true;
}

// The first outcome wins; later ones are dropped. m_finishing covers the time until the queued
// step has stored m_result.
void HTTPCall::finish(HTTPResult result)
{
    if (m_result || m_finishing)
        return;
    m_finishing = true;
    // Queued so that finished is never emitted inside start() or abort(), which lets callers
    // connect after starting. If the call is destroyed first, Qt discards the step.
    QMetaObject::invokeMethod(
        this,
        [this, result = std::move(result)]() mutable {
            m_result = std::move(result);
            emit finished();
        },
        Qt::QueuedConnection);
}

} // namespace pondry

#pragma once

#include "PondryServices/HTTPCall.h"
#include "model/Json.h"

#include <QMap>
#include <QStringList>

#include <functional>

namespace pondry {

// The one place where the cloud services talk to a provider's web API. It sends what the
// caller gives it, judges the reply by its status and turns every failure into an APIError:
//   cancelled                 the call was aborted (a cancelled upload)
//   network                   no reply: offline, host not found, TLS failure, idle time-out
//   invalidResponse "not HTTP" a reply that is not HTTP
//   storage                   non-2xx with an S3 XML error document
//   server                    non-2xx otherwise: the provider's message, else the status phrase
// Nothing is retried here.
//
// Copies share the network access manager, which must outlive every call; all calls run on
// the manager's thread.
class HTTP
{
public:
    explicit HTTP(QNetworkAccessManager *network = nullptr,
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));

    QNetworkAccessManager *network() const { return m_network; }
    std::chrono::milliseconds timeout() const { return m_timeout; }

    // Starts the request; the call is a child of `parent` and reports through its signal.
    HTTPCall *start(HTTPRequest request, QObject *parent) const;

    // Starts the request and hands the outcome to `done` on `context`'s thread. The call is a
    // child of `context`: destroying the context aborts it and `done` is never called. Returns
    // the call, for its upload progress.
    HTTPCall *send(HTTPRequest request, QObject *context,
                   std::function<void(const HTTPResult &)> done) const;

    // As send(), decoding a 2xx reply into T (a type with jsonFields()); a reply that does not
    // decode gives invalidResponse with the reason.
    template <class T>
    HTTPCall *sendJSON(HTTPRequest request, QObject *context,
                       std::function<void(const Expected<T, APIError> &)> done) const
    {
        return send(std::move(request), context, [done = std::move(done)](const HTTPResult &r) {
            if (!r)
                return done(r.error());
            T decoded{};
            QString reason;
            if (!json::fromBytes(r.value().body, decoded, &reason))
                return done(APIError::invalidResponse(reason));
            done(std::move(decoded));
        });
    }

    // name=value strings, one per field, the value percent-encoded (letters and digits of any
    // script and "-._~" are kept). Callers sort and join them.
    static QStringList formEncode(const QMap<QString, QString> &fields);

    // The human-readable error text in a reply body, if any.
    static std::optional<QString> errorMessage(const QByteArray &body);

    // The error for an unsuccessful reply.
    static APIError errorFor(int status, const QByteArray &body);

    // The standard phrase for a status, as the user reads it.
    static QString statusPhrase(int status);

private:
    QNetworkAccessManager *m_network = nullptr;
    std::chrono::milliseconds m_timeout;
};

} // namespace pondry

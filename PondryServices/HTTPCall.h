#pragma once

#include "PondryServices/HTTPBody.h"
#include "api/APIError.h"
#include "model/Expected.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace pondry {

class HTTPUpload;

using HTTPHeaders = QList<std::pair<QByteArray, QByteArray>>;

struct HTTPRequest
{
    QByteArray method;
    QUrl url;
    HTTPHeaders headers; // sent as given; the layer adds no authentication of its own
    HTTPBody body;
    // Hand back every HTTP reply as it came instead of judging its status.
    bool acceptAnyStatus = false;
};

struct HTTPResponse
{
    int status = 0;
    QByteArray body;
    QUrl url; // where the reply finally came from, after redirects
    HTTPHeaders headers;

    QByteArray header(const QByteArray &name) const;
};

using HTTPResult = Expected<HTTPResponse, APIError>;

// One request in flight. It follows redirects itself so that credentials stay with their
// origin (a request with a body is not sent on to another origin at all), takes a reply only
// whole and of at most HTTPResponseReader::bodyLimit bytes, and it gives up when nothing moved
// for the time-out (an idle time-out, as a large
// upload may take far longer than the time-out as a whole). A file or stream body goes out
// through an HTTPUpload of its own; every other request through the network access manager.
//
// finished() is emitted exactly once and always from the event loop, never from inside
// start() or abort(); result() is valid from then on. Destroying the call aborts the transfer
// without emitting anything.
class HTTPCall : public QObject
{
    Q_OBJECT
public:
    HTTPCall(QNetworkAccessManager *network, HTTPRequest request,
             std::chrono::milliseconds timeout, QObject *parent = nullptr);
    ~HTTPCall() override;

    void start();
    // Ends the call as cancelled.
    void abort();

    bool isFinished() const { return m_result.has_value(); }
    const HTTPResult &result() const { return *m_result; }

signals:
    void finished();
    void uploadProgress(qint64 sent, qint64 total);

private:
    void sendHop();
    void onReplyFinished();
    void onUploadFinished();
    void onResponse(HTTPResponse response);
    void dropUpload();
    void finish(HTTPResult result);
    bool followRedirect(int status, const QUrl &target);
    void refuseLargeReply();

    QPointer<QNetworkAccessManager> m_network;
    HTTPRequest m_request; // the hop being sent: method, URL and headers change on redirects
    bool m_sendBody = true;
    std::chrono::milliseconds m_timeout;
    QNetworkReply *m_reply = nullptr;
    std::unique_ptr<HTTPUpload> m_upload;
    qint64 m_uploadSent = -1;
    QTimer m_idle;
    int m_redirects = 0;
    bool m_timedOut = false;
    bool m_aborting = false;
    bool m_finishing = false;
    QByteArray m_body; // of the reply being read
    bool m_tooLarge = false;
    std::optional<HTTPResult> m_result;
};

} // namespace pondry

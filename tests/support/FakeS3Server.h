#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QTcpServer;
class QTcpSocket;

namespace pondry::test {

// A strict S3-compatible server on loopback, path-style ("/bucket/key"), for the requests
// Pondry makes: object PUT, GET and DELETE.
//
// It checks what Amazon S3 checks, with its own Signature V4 code (not Pondry's): header
// signatures over the request as received, every x-amz-* header signed, the payload hash
// against the body, the clock skew, and presigned GET links with their expiry and the
// seven-day limit. Failures answer with S3's XML error documents and status codes.
//
// A body in signed chunks ("STREAMING-AWS4-HMAC-SHA256-PAYLOAD", "aws-chunked") is checked as
// it arrives: the seed signature once the headers are in, then the framing, every chunk's
// signature in the chain, the 8 KiB least size of all chunks but the last, and the decoded
// length against "x-amz-decoded-content-length". The first fault is answered at once and the
// rest of the body is read and dropped; a body that fails or is cut off stores nothing.
class FakeS3Server : public QObject
{
    Q_OBJECT
public:
    struct Object
    {
        QByteArray body;
        QByteArray contentType;
        QByteArray contentDisposition;
        QByteArray acl;
    };

    // One request as it arrived, with the answer it got.
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query exactly as sent
        QList<std::pair<QByteArray, QByteArray>> headers;
        qint64 bodySize = 0;
        int status = 0;
        QByteArray errorCode; // S3's error code, empty on success

        QByteArray header(const QByteArray &name) const;
        bool presigned() const { return target.contains("X-Amz-Signature="); }
    };

    FakeS3Server(QString accessKey, QString secretKey, QString region, QObject *parent = nullptr);
    ~FakeS3Server() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    QUrl endpoint() const;

    void addBucket(const QString &bucket);
    // The bucket and its objects are gone; requests for it answer NoSuchBucket.
    void removeBucket(const QString &bucket) { m_buckets.remove(bucket); }
    std::optional<Object> object(const QString &bucket, const QString &key) const;
    void putObject(const QString &bucket, const QString &key, Object object);
    int objectCount() const;

    // Bodies go to files in `folder` instead of memory; `object()` then gives no body.
    void storeBodiesIn(const QString &folder);

    QList<Request> requests() const { return m_requests; }
    void clearRequests() { m_requests.clear(); }

    // The server's idea of now, for expiry and skew checks.
    void setClock(std::function<QDateTime()> clock) { m_clock = std::move(clock); }

    // The next request matching `method` (any when empty) is answered with this S3 error.
    void failNext(int status, const QByteArray &code, const QByteArray &message,
                  const QByteArray &method = {});
    // The next request matching `method` gets this status and body, whatever it is.
    void answerNext(int status, const QByteArray &body, const QByteArray &method = {});
    // Requests are read but never answered until this is switched off again.
    void setStalled(bool stalled);
    // From now on every body in signed chunks is refused with this error as soon as its
    // headers are in, as by a store that does not implement them.
    void refuseSignedChunks(int status, const QByteArray &code, const QByteArray &message,
                            const QByteArray &extra = {});

signals:
    void requestReceived();

private:
    struct Connection;
    struct Injected
    {
        QByteArray method;
        int status;
        QByteArray code;
        QByteArray message;
        QByteArray rawBody;
        bool raw = false;
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    bool parseHead(Connection &c);
    // Answers a body in the middle with an error and drops the rest of it.
    void rejectBody(QTcpSocket *socket, Connection &c, int status, const QByteArray &code,
                    const QByteArray &message, const QByteArray &extra = {});
    void finishRequest(QTcpSocket *socket, Connection &c);
    void respond(QTcpSocket *socket, Request &request, int status, const QByteArray &body,
                 const QList<std::pair<QByteArray, QByteArray>> &headers = {});
    void respondError(QTcpSocket *socket, Request &request, int status, const QByteArray &code,
                      const QByteArray &message, const QByteArray &extra = {});
    // Empty when the request is signed correctly (or anonymous, reported in `anonymous`);
    // otherwise the S3 error as status, code, message.
    struct AuthFailure
    {
        int status;
        QByteArray code;
        QByteArray message;
        QByteArray extra;
    };
    std::optional<AuthFailure> checkAuth(const Connection &c, bool &anonymous) const;
    std::optional<AuthFailure> checkHeaderAuth(const Connection &c) const;
    std::optional<AuthFailure> checkPresigned(const Connection &c) const;
    // Checks the seed signature and readies the chunk checks.
    std::optional<AuthFailure> beginChunks(Connection &c) const;
    std::optional<AuthFailure> takeChunks(Connection &c, const char *data, qint64 size) const;
    QByteArray signingKey(const QByteArray &dateStamp) const;
    QByteArray signatureFor(const QByteArray &stringToSign, const QByteArray &dateStamp) const;

    QString m_accessKey;
    QString m_secretKey;
    QString m_region;
    QTcpServer *m_server = nullptr;
    QHash<QTcpSocket *, std::shared_ptr<Connection>> m_connections;
    QHash<QString, QHash<QString, Object>> m_buckets;
    QString m_bodyFolder;
    QList<Request> m_requests;
    QList<Injected> m_injected;
    std::function<QDateTime()> m_clock;
    bool m_stalled = false;
    std::optional<AuthFailure> m_chunkRefusal;
    QByteArray m_block; // bodies are read through it
    QList<QTcpSocket *> m_held;
};

} // namespace pondry::test

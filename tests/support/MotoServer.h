#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QUrl>

#include <utility>

namespace pondry::test {

// A real S3-compatible server: moto_server (Python package moto) on loopback.
//
// prepare() makes an IAM user allowed every S3 action, its access key and a bucket, and then
// switches moto's signature checks on, so every later request must carry a valid header
// signature made with that key (moto does not check presigned links).
class MotoServer
{
public:
    struct Reply
    {
        int status = 0;
        QByteArray body;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QString error; // transport failure
        QByteArray header(const QByteArray &name) const;
    };

    MotoServer() = default;
    ~MotoServer();
    MotoServer(const MotoServer &) = delete;
    MotoServer &operator=(const MotoServer &) = delete;

    // The moto_server program on PATH, or empty.
    static QString executable();

    // Starts the server on a free loopback port and waits until it listens.
    bool start(QString *error);
    QUrl endpoint() const { return m_endpoint; }

    bool prepare(const QString &bucket, QString *error);
    // moto cannot check presigned links and fails them while it checks signatures: turn the
    // checks off to fetch one.
    bool setSignatureChecks(bool on) const;

    QString accessKey() const { return m_accessKey; }
    QString secretKey() const { return m_secretKey; }

    // A plain request, for setting up and for reading back what the service stored.
    Reply send(const QByteArray &method, const QUrl &url,
               const QList<std::pair<QByteArray, QByteArray>> &headers = {},
               const QByteArray &body = {}) const;

private:
    Reply iam(const QByteArray &form) const;

    QProcess m_process;
    QUrl m_endpoint;
    QString m_accessKey;
    QString m_secretKey;
};

} // namespace pondry::test

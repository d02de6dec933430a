#pragma once

#include "support/fakes/FakeOAuth.h"
#include "support/fakes/LoopbackServer.h"

#include <QJsonObject>
#include <QMap>

namespace pondry::test {

// Google Drive API v3 as far as Pondry uses it: multipart upload, permissions.create,
// files.get with a field mask and files.delete, with Google's JSON error objects
// ({"error": {"code", "message", "errors": [...]}}), and the OAuth endpoints.
class FakeGoogleDrive
{
public:
    static constexpr const char *clientID = "123-test.apps.googleusercontent.com";

    explicit FakeGoogleDrive(LoopbackServer &server);

    FakeOAuth &oauth() { return m_oauth; }

    struct File
    {
        QString name;
        QString mimeType;
        QByteArray content;
        qint64 size = 0;
        bool anyoneCanRead = false;
    };
    const QMap<QString, File> &files() const { return m_files; }

    // The upload reply leaves out webViewLink even when asked for it.
    bool omitLinkOnUpload = false;
    // files.get leaves it out too.
    bool omitLinkOnGet = false;
    QMap<QString, FakeResponse> failNext; // by route path

private:
    FakeResponse handle(const FakeRequest &request);
    FakeResponse upload(const FakeRequest &request);
    FakeResponse fileJson(const QString &id, const QString &fields, bool withLink) const;

    LoopbackServer &m_server;
    FakeOAuth m_oauth;
    QMap<QString, File> m_files;
    int m_ids = 0;
};

FakeResponse googleError(int status, const QString &reason, const QString &message);

} // namespace pondry::test

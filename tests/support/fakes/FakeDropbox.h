#pragma once

#include "support/fakes/FakeOAuth.h"
#include "support/fakes/LoopbackServer.h"

#include <QJsonObject>
#include <QMap>

namespace pondry::test {

// Dropbox API v2 as far as Pondry uses it: files/upload (content), sharing/
// create_shared_link_with_settings, files/delete_v2 and users/get_current_account (RPC), and the OAuth endpoints. RPC
// routes take JSON bodies; route errors are HTTP 409 with "error_summary" and a ".tag" union;
// a missing or unknown bearer token is 401; a malformed call is 400 with plain text, as the
// API answers them.
class FakeDropbox
{
public:
    static constexpr const char *clientID = "dropbox-test-app";

    explicit FakeDropbox(LoopbackServer &server);

    FakeOAuth &oauth() { return m_oauth; }
    QUrl root() const { return m_server.url(); }

    struct File
    {
        QString pathDisplay;
        qint64 size = 0;
        QByteArray sha256;
        QByteArray content; // when the server kept it
    };
    const QMap<QString, File> &files() const { return m_files; } // by lower-case path
    QList<QJsonObject> links; // the accepted link requests' settings

    // users/get_current_account answers with this address.
    QString accountEmail = QStringLiteral("ada@example.com");
    // A basic account: link passwords and expiry dates are refused (settings_error/not_authorized).
    bool basicAccount = false;
    // Answers the next request for this route path (e.g. "/2/files/upload") with this reply.
    QMap<QString, FakeResponse> failNext;

private:
    FakeResponse handle(const FakeRequest &request);
    FakeResponse upload(const FakeRequest &request);
    FakeResponse createLink(const FakeRequest &request);
    FakeResponse remove(const FakeRequest &request);

    LoopbackServer &m_server;
    FakeOAuth m_oauth;
    QMap<QString, File> m_files;
    int m_ids = 0;
};

} // namespace pondry::test

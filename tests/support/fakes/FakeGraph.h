#pragma once

#include "support/fakes/FakeOAuth.h"
#include "support/fakes/LoopbackServer.h"

#include <QJsonObject>
#include <QMap>

namespace pondry::test {

// Microsoft Graph (OneDrive) as far as Pondry uses it: the simple upload into the app folder
// (PUT .../special/approot:/{path}:/content, up to 250 MB, replacing a file of the same name
// unless "@microsoft.graph.conflictBehavior=fail" asks for a 409), createLink, and DELETE of a drive
// item, with Graph's error objects ({"error": {"code", "message"}}), and the identity
// platform's OAuth endpoints. Upload-session URLs are pre-authenticated: a PUT to one that
// carries an Authorization header is refused, as Graph refuses it.
class FakeGraph
{
public:
    static constexpr const char *clientID = "00000000-test-4000-8000-onedrive0000";

    explicit FakeGraph(LoopbackServer &server);

    FakeOAuth &oauth() { return m_oauth; }

    struct Item
    {
        QString path; // inside the app folder, decoded
        QString contentType;
        QByteArray content;
        qint64 size = 0;
    };
    const QMap<QString, Item> &items() const { return m_items; }
    QList<QJsonObject> links;

    // A personal account without Microsoft 365: passwords and expiry dates are refused.
    bool basicAccount = false;
    QMap<QString, FakeResponse> failNext; // by route kind: "upload", "createLink", "delete"

private:
    FakeResponse handle(const FakeRequest &request);

    LoopbackServer &m_server;
    FakeOAuth m_oauth;
    QMap<QString, Item> m_items;
    QMap<QString, QString> m_sessions; // upload URL path -> item path
    int m_ids = 0;
};

FakeResponse graphError(int status, const QString &code, const QString &message);

} // namespace pondry::test

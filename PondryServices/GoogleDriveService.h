#pragma once

#include "PondryServices/OAuthShareService.h"

namespace pondry {

// Uploads to the user's Drive in one multipart request, lets anyone with the link read it, and
// hands back its web view link.
class GoogleDriveService : public OAuthShareService
{
public:
    GoogleDriveService(ProviderEndpoints endpoints, std::shared_ptr<TokenStore> tokens, QString scratch, HTTP http);

    QString name() const override { return QStringLiteral("Google Drive"); }
    QString symbol() const override { return QStringLiteral("externaldrive"); }
    ShareCapabilities capabilities() const override;

    ShareJob *upload(const QStringList &items, const ShareOptions &options) override;
    ShareJob *deleteUpload(const ShareRecord &record) override;

    // The exact multipart/related body: the metadata part naming the file, then the file.
    static QByteArray multipartHead(const QString &boundary, const QString &fileName, const QString &mimeType);
    static QByteArray multipartTail(const QString &boundary);
};

} // namespace pondry

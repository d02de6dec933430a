#pragma once

#include "PondryServices/OAuthShareService.h"

namespace pondry {

// Uploads into a folder of the user's Dropbox and makes a public or password-protected link
// that may expire.
class DropboxService : public OAuthShareService
{
public:
    DropboxService(ProviderEndpoints endpoints, std::shared_ptr<TokenStore> tokens, QString scratch, HTTP http);

    QString name() const override { return QStringLiteral("Dropbox"); }
    QString symbol() const override { return QStringLiteral("shippingbox"); }
    ShareCapabilities capabilities() const override;

    ShareJob *upload(const QStringList &items, const ShareOptions &options) override;
    ShareJob *deleteUpload(const ShareRecord &record) override;

private:
    void createLink(ShareJob *job, const QString &path, const QString &token, std::optional<QDateTime> expiresAt,
                    std::optional<QString> password, std::function<void(const Expected<QUrl, ShareError> &)> done);
    void sendDelete(ShareJob *job, const QString &path, const QString &token,
                    std::function<void(const HTTPResult &)> done);
};

} // namespace pondry

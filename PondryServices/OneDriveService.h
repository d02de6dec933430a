#pragma once

#include "PondryServices/OAuthShareService.h"

namespace pondry {

// Uploads into the app's own folder of the user's OneDrive in one PUT and makes an anonymous
// view link, with a password and an expiry where the plan allows them.
class OneDriveService : public OAuthShareService
{
public:
    static constexpr qint64 maxItemSize = 262144000; // the largest single-request upload

    OneDriveService(ProviderEndpoints endpoints, std::shared_ptr<TokenStore> tokens, QString scratch, HTTP http);

    QString name() const override { return QStringLiteral("OneDrive"); }
    QString symbol() const override { return QStringLiteral("cloud"); }
    ShareCapabilities capabilities() const override;

    ShareJob *upload(const QStringList &items, const ShareOptions &options) override;
    ShareJob *deleteUpload(const ShareRecord &record) override;

private:
    void createLink(ShareJob *job, const QString &itemID, const QString &token, std::optional<QDateTime> expiresAt,
                    std::optional<QString> password, std::function<void(const Expected<QUrl, ShareError> &)> done);
    // Sends the staged file under its name or, when that is taken, the next free numbered one.
    void put(ShareJob *job, const QString &file, const QString &folder, const QString &token, int attempt,
             std::function<void(const QString &itemID)> done);
    // Nothing for "." or "..", which would be normalised out of the URL and name another item.
    std::optional<QUrl> itemURL(const QString &itemID) const;
};

} // namespace pondry

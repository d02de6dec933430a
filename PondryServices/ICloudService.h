#pragma once

#include "PondryServices/ShareService.h"
#include "PondryServices/Staging.h"

#include <QDateTime>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

// Asks the system for a public link to a file in the user's drive folder.
class DriveLinkPublisher
{
public:
    virtual ~DriveLinkPublisher() = default;
    // One attempt. `expiration` is in and out: the system may set the link's lifetime in it.
    // Nothing when no link came back this time.
    virtual std::optional<QUrl> publish(const QString &path, std::optional<QDateTime> &expiration) = 0;
};

// Copies the upload into the product folder of the user's synced drive folder and publishes
// it. Linux has no such drive or publishing interface: the default platform has no drive
// folder, so the service reports itself not set up; tests hand in a folder and a publisher.
class ICloudService : public ShareService
{
public:
    struct Platform
    {
        std::function<std::optional<QString>()> driveFolder;
        std::shared_ptr<DriveLinkPublisher> publisher;
        // Waits between publishing attempts; tests make them instant.
        std::function<void(int ms, QObject *context, std::function<void()> then)> wait;
    };
    static Platform systemPlatform();

    static constexpr int publishAttempts = 30;

    explicit ICloudService(QString scratch, Platform platform = systemPlatform());

    QString id() const override { return QStringLiteral("icloud"); }
    QString name() const override { return QStringLiteral("iCloud Drive"); }
    QString symbol() const override { return QStringLiteral("icloud"); }
    ShareCapabilities capabilities() const override;
    QFuture<bool> isConfigured() const override { return QtFuture::makeReadyFuture(driveFolder().has_value()); }

    ShareJob *upload(const QStringList &items, const ShareOptions &options) override;
    // Removes the copy; only paths inside the product folder are touched. Fails when the copy
    // stays: no drive folder, or the removal did not take.
    ShareJob *deleteUpload(const ShareRecord &record) override;

    std::optional<QString> driveFolder() const;
    void setCompressor(Compressor compress) { m_compress = std::move(compress); }

private:
    void publish(ShareJob *job, const QString &destination, const ShareOptions &options, int attempt,
                 std::shared_ptr<std::optional<QDateTime>> expiration);
    QString productFolder(const QString &drive) const;

    QString m_scratch;
    Platform m_platform;
    Compressor m_compress = Staging::defaultCompressor();
};

} // namespace pondry

#include "PondryServices/ICloudService.h"
#include "PondryServices/UploadDeletion.h"
#include "ServiceFixture.h"

using namespace pondry;
using namespace pondry::test;

namespace {

// Deleting from the history reaches the record's service, or says that the files stayed: a
// record whose service this copy lacks used to vanish as if its files were gone.
TEST(UploadDeletionTest, ReachesTheRecordsServiceOrSaysTheFilesStayed)
{
    QTemporaryDir dir;
    const QString drive = dir.filePath(QStringLiteral("CloudDocs"));
    const QString copy = writeFile(QDir(drive).filePath(QStringLiteral("Pondry/a.txt")), "a");
    ICloudService::Platform platform;
    platform.driveFolder = [drive] { return std::optional<QString>(drive); };
    QStringList asked;
    const UploadDeletion::ServiceLookup lookup = [&](const QString &id) -> std::shared_ptr<ShareService> {
        asked.append(id);
        if (id == QLatin1String("icloud"))
            return std::make_shared<ICloudService>(dir.filePath(QStringLiteral("scratch")), platform);
        return nullptr; // unknown, or an OAuth service without a client identifier
    };

    ShareRecord record;
    record.remoteID = copy;
    const struct
    {
        QString serviceID;
        QString linkService;
        QString looksUp;
        std::optional<ShareError> expected;
    } cases[] = {
        {QStringLiteral("box"), QStringLiteral("icloud"), QStringLiteral("box"), UploadDeletion::notRemoved(QStringLiteral("box"))},
        {QStringLiteral("dropbox"), QStringLiteral("icloud"), QStringLiteral("dropbox"),
         UploadDeletion::notRemoved(QStringLiteral("dropbox"))},
        {QStringLiteral("link"), QStringLiteral("gdrive"), QStringLiteral("gdrive"), UploadDeletion::notRemoved(QStringLiteral("gdrive"))},
        {QStringLiteral("link"), QStringLiteral("icloud"), QStringLiteral("icloud"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE((c.serviceID + u'/' + c.linkService).toStdString());
        asked.clear();
        record.serviceID = c.serviceID;
        const JobOutcome out = finish(UploadDeletion::start(record, c.linkService, lookup));
        EXPECT_EQ(asked, QStringList{c.looksUp});
        EXPECT_EQ(out.error, c.expected);
        EXPECT_EQ(QFileInfo::exists(copy), c.expected.has_value());
    }
    EXPECT_EQ(UploadDeletion::notRemoved(QStringLiteral("box")).errorDescription(),
              QStringLiteral("The files were not removed: the service \u201cbox\u201d isn't available in this copy of Pondry."));

    // Nothing was uploaded for a record without a remote id: it goes at once, without asking
    // for its service, even one this copy lacks.
    ShareRecord local;
    local.serviceID = QStringLiteral("box");
    asked.clear();
    EXPECT_FALSE(finish(UploadDeletion::start(local, QStringLiteral("icloud"), lookup)).error);
    EXPECT_TRUE(asked.isEmpty());

    // Without a registry there is no service at all.
    EXPECT_EQ(finish(UploadDeletion::start(record, QStringLiteral("icloud"), {})).error,
              UploadDeletion::notRemoved(QStringLiteral("icloud")));
}

} // namespace

/*
 * Drives ICloudService with a temporary folder as the drive, a scripted publisher and a wait that
 * takes no real time. The fixture hands these three to the service through its Platform, so a test
 * steers an upload by setting the publisher's fields first, then reads the result from the
 * JobOutcome, the folder on disk and the counters. The record of an upload is fed back to
 * deleteUpload, which finds the copy through remoteID. The last test leaves the Platform out and
 * checks what is refused without a drive.
 */
#include "PondryServices/ICloudService.h"
#include "ServiceFixture.h"
#include "support/TempDataDir.h"

using namespace pondry;
using namespace pondry::test;

namespace {

// Refuses the first failuresLeft calls, then hands out a link and the scripted expiry. With
// failuresLeft at 3, calls one to three return nothing and the fourth succeeds, so attempts ends
// at 4.
struct ScriptedPublisher : DriveLinkPublisher
{
    int failuresLeft = 0;
    int attempts = 0;
    std::optional<QDateTime> expiry;
    std::optional<QUrl> publish(const QString &path, std::optional<QDateTime> &expiration) override
    {
        ++attempts;
        // The count drops on successful calls too and goes below zero, so a test that wants more
        // failures has to set it afresh.
        if (failuresLeft-- > 0)
            return std::nullopt;
        expiration = expiry;
        return QUrl(QStringLiteral("https://www.icloud.com/iclouddrive/0") + QFileInfo(path).fileName().toHtmlEscaped());
    }
};

class ICloudServiceTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        drive = dir.filePath(QStringLiteral("CloudDocs"));
        QDir().mkpath(drive);
        ICloudService::Platform platform;
        platform.driveFolder = [this] { return std::optional<QString>(drive); };
        platform.publisher = publisher;
        // Adds up the requested delays instead of sleeping. The continuation is still queued on
        // the context's event loop, not called in place, so the caller returns first, as it would
        // with a timer, and a long run of retries does not nest.
        platform.wait = [this](int ms, QObject *context, std::function<void()> then) {
            waited += ms;
            QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
        };
        service = std::make_shared<ICloudService>(dir.filePath(QStringLiteral("scratch")), platform);
        options.expiration = ExpirationOption::never;
    }
    // QDir::filePath joins without resolving "..", so a test can build a path that climbs back out
    // of the folder.
    QString product(const QString &name) const { return QDir(drive).filePath(QStringLiteral("Pondry/") + name); }

    TempDataDir data; // several items are packed through the data folder's "Temporary"
    QTemporaryDir dir;
    QString drive;
    std::shared_ptr<ScriptedPublisher> publisher = std::make_shared<ScriptedPublisher>();
    std::shared_ptr<ICloudService> service;
    ShareOptions options;
    int waited = 0;
};

TEST_F(ICloudServiceTest, CopiesIntoTheProductFolderWithFreeNames)
{
    const QString report = writeFile(dir.filePath(QStringLiteral("in/report.pdf")), "pdf");
    publisher->expiry = QDateTime(QDate(2024, 7, 1), QTime(0, 0), Qt::UTC);
    const JobOutcome first = finish(service->upload({report}, options));
    ASSERT_FALSE(first.error) << first.error->errorDescription().toStdString();
    options.title = QStringLiteral("   ");
    const JobOutcome second = finish(service->upload({report}, options));
    ASSERT_FALSE(second.error);
    EXPECT_TRUE(QFileInfo::exists(product(QStringLiteral("report.pdf"))));
    // The same source a second time finds report.pdf taken and gets the number 2 before the
    // extension.
    EXPECT_EQ(second.record->fileNames, QStringList{QStringLiteral("report 2.pdf")});
    EXPECT_EQ(second.record->title, QStringLiteral("   "));
    EXPECT_EQ(second.record->remoteID, product(QStringLiteral("report 2.pdf")));
    // The date comes from the publisher, even though the options ask for no expiration.
    EXPECT_EQ(second.record->expiresAt, publisher->expiry);
    EXPECT_EQ(first.record->title, QStringLiteral("report.pdf"));
    EXPECT_TRUE(QFileInfo::exists(report)); // the source stays

    // A folder is copied whole even when zipping is asked for.
    writeFile(dir.filePath(QStringLiteral("in/Photos/a.jpg")), "a");
    options.createZip = true;
    const JobOutcome folder = finish(service->upload({dir.filePath(QStringLiteral("in/Photos"))}, options));
    ASSERT_FALSE(folder.error);
    EXPECT_TRUE(QFileInfo(product(QStringLiteral("Photos/a.jpg"))).isFile());
}

TEST_F(ICloudServiceTest, RetriesPublishingThirtyTimesThenGivesUp)
{
    const QString file = writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    publisher->failuresLeft = 3;
    ASSERT_FALSE(finish(service->upload({file}, options)).error);
    EXPECT_EQ(publisher->attempts, 4);
    // The waits add up to 1000 ms for each failed attempt: three failures make 3000 ms, and the
    // success adds none.
    EXPECT_EQ(waited, 3000);

    publisher->attempts = 0;
    waited = 0;
    publisher->failuresLeft = 1000;
    const JobOutcome out = finish(service->upload({file}, options));
    EXPECT_EQ(out.error, ShareError::other(QStringLiteral(
                             "iCloud did not return a public link. Make sure iCloud Drive is turned on and Pondry is allowed to use it.")));
    EXPECT_EQ(publisher->attempts, 30);
    // Thirty failures make 30 x 1000 ms, so the last failed attempt is followed by a wait as well.
    EXPECT_EQ(waited, 30000);
    EXPECT_TRUE(QFileInfo::exists(product(QStringLiteral("a 2.txt")))); // the copy is left behind
}

TEST_F(ICloudServiceTest, DeleteTouchesOnlyItsOwnFolder)
{
    const QString file = writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    const JobOutcome out = finish(service->upload({file}, options));
    ASSERT_TRUE(out.record);

    ShareRecord outside = *out.record;
    // Three ways to name something the service did not make: the source's absolute path, a path
    // that starts in the product folder but resolves through "../.." to that same source, and a
    // bare relative name. Each is passed over without an error.
    for (const QString &path : {file, product(QStringLiteral("../../a.txt")), QStringLiteral("a.txt")}) {
        outside.remoteID = path;
        EXPECT_FALSE(finish(service->deleteUpload(outside)).error);
        EXPECT_TRUE(QFileInfo::exists(file)) << path.toStdString();
    }
    EXPECT_FALSE(finish(service->deleteUpload(*out.record)).error);
    EXPECT_FALSE(QFileInfo::exists(*out.record->remoteID));
    EXPECT_FALSE(finish(service->deleteUpload(*out.record)).error); // already gone: still fine
}

// An item that already lies in the product folder is still copied: the upload owns only what
// it made, so deleting it can never take the user's own file.
TEST_F(ICloudServiceTest, AnItemAlreadyInTheDriveIsCopiedSoDeletingNeverTakesIt)
{
    const QString own = writeFile(product(QStringLiteral("mine.txt")), "the user's own");
    const JobOutcome out = finish(service->upload({own}, options));
    ASSERT_FALSE(out.error) << out.error->errorDescription().toStdString();
    // The name mine.txt is taken by the user's own file, so the copy gets the number 2 and the
    // record points at that copy.
    EXPECT_EQ(out.record->remoteID, product(QStringLiteral("mine 2.txt")));
    EXPECT_EQ(out.record->fileNames, QStringList{QStringLiteral("mine 2.txt")});

    ASSERT_FALSE(finish(service->deleteUpload(*out.record)).error);
    EXPECT_FALSE(QFileInfo::exists(product(QStringLiteral("mine 2.txt"))));
    QFile kept(own);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the user's own");
}

TEST_F(ICloudServiceTest, WithoutADriveFolderItIsNotSetUp)
{
    // No Platform is passed, so the service falls back on its default one, which offers no drive
    // folder here.
    auto linux = std::make_shared<ICloudService>(dir.filePath(QStringLiteral("scratch")));
    EXPECT_FALSE(linux->isConfigured().result());
    const QString file = writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    ShareOptions invalid; // would fail validation too: not configured comes first
    invalid.destinationFolder = QStringLiteral("x");
    EXPECT_EQ(finish(linux->upload({file}, invalid)).error, ShareError::notConfigured(QStringLiteral("iCloud Drive")));

    // A record made where the drive exists cannot be deleted here, and is not claimed to be.
    ShareRecord record;
    record.serviceID = QStringLiteral("icloud");
    record.remoteID = dir.filePath(QStringLiteral("CloudDocs/Pondry/a.txt"));
    EXPECT_EQ(finish(linux->deleteUpload(record)).error,
              ShareError::other(QStringLiteral("The files were not removed: iCloud Drive isn't available on this computer.")));
    // Without a remoteID there is no copy to remove, so the same call succeeds even with no drive.
    record.remoteID.reset();
    EXPECT_FALSE(finish(linux->deleteUpload(record)).error);
}

} // namespace

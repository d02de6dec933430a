/*
 * Stages real files and checks the path or error that comes back. Every request goes through one
 * helper, which turns the asynchronous callback into a return value by spinning the event loop.
 * The requests share one scratch folder, so their order matters: the single-file case must run
 * first, while that folder does not exist yet.
 */
#include "PondryServices/Staging.h"
#include "ServiceFixture.h"
#include "support/TempDataDir.h"

#include <QProcess>

using namespace pondry;
using namespace pondry::test;

namespace {

class StagingTest : public ::testing::Test
{
protected:
    // The callback writes to the local `out` by reference, so the loop has to run before this
    // returns. On a timeout the caller gets the "no result" error rather than a hang.
    Expected<QString, ShareError> staged(const QStringList &items)
    {
        std::optional<Expected<QString, ShareError>> out;
        QObject context;
        Staging::stage(items, scratch(), Staging::defaultCompressor(), &context,
                       [&](const Expected<QString, ShareError> &result) { out = result; });
        EXPECT_FALSE(out) << "the result comes from the event loop";
        EXPECT_TRUE(spinUntil([&] { return out.has_value(); }));
        return out.value_or(ShareError::other(QStringLiteral("no result")));
    }
    QString scratch() const { return data.filePath(QStringLiteral("Temporary")); }
    // unzip's -Z1 mode prints one entry name per line. Sorting makes the comparison independent of
    // the order in which entries were packed.
    static QStringList entries(const QString &archive)
    {
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), archive});
        unzip.waitForFinished(-1);
        QStringList lines = QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }

    TempDataDir data;
    QTemporaryDir dir;
};

// What the services send is made by the real archive tool: one file as it lies, a folder or
// several items packed into a new folder of the scratch folder, where the archive stays.
TEST_F(StagingTest, OneFileAsItLiesAnythingElsePackedWithZip)
{
    const QString file = writeFile(dir.filePath(QStringLiteral("docs/big.mov")), "movie");
    const auto single = staged({file});
    ASSERT_TRUE(single);
    EXPECT_EQ(single.value(), file);
    EXPECT_FALSE(QFileInfo::exists(scratch()));

    writeFile(dir.filePath(QStringLiteral("Photos/a.jpg")), "jpeg");
    const auto folder = staged({dir.filePath(QStringLiteral("Photos"))});
    ASSERT_TRUE(folder) << folder.error().errorDescription().toStdString();
    EXPECT_EQ(QFileInfo(folder.value()).fileName(), QStringLiteral("Photos.zip"));
    // The archive lies exactly one level below scratch, in a folder whose name parses as a UUID.
    EXPECT_EQ(QFileInfo(QFileInfo(folder.value()).path()).path(), scratch());
    EXPECT_FALSE(QUuid::fromString(QFileInfo(folder.value()).dir().dirName()).isNull());
    EXPECT_EQ(entries(folder.value()), QStringList({"Photos/", "Photos/a.jpg"}));

    const auto several = staged({file, dir.filePath(QStringLiteral("Photos/a.jpg"))});
    ASSERT_TRUE(several) << several.error().errorDescription().toStdString();
    EXPECT_EQ(QFileInfo(several.value()).fileName(), QStringLiteral("Archive.zip"));
    EXPECT_NE(QFileInfo(several.value()).path(), QFileInfo(folder.value()).path());
    // Items from docs and Photos are stored by bare name, without their parent folders.
    EXPECT_EQ(entries(several.value()), QStringList({"a.jpg", "big.mov"}));
    EXPECT_TRUE(QFileInfo::exists(folder.value())); // archives stay after the upload

    // One missing item fails the whole request, although the other file exists.
    const auto failed = staged({file, dir.filePath(QStringLiteral("gone"))});
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), ShareError::other(QStringLiteral("\u201cgone\u201d isn't where it used to be.")));
}

} // namespace

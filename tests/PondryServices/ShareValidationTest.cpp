#include "PondryServices/OneDriveService.h"
#include "PondryServices/ShareUploads.h"
#include "PondryServices/ShareValidation.h"
#include "ServiceFixture.h"

using namespace pondry;
using namespace pondry::test;

namespace {

TEST(ShareValidationTest, LimitsAreInclusiveAndTheFirstProblemWins)
{
    QTemporaryDir dir;
    const auto sized = [&](const QString &name, qint64 size) {
        const QString path = dir.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.resize(size);
        return path;
    };
    ShareCapabilities caps;
    caps.linkTypes = {LinkType::page};
    caps.folder = true;
    caps.expiration = true;
    caps.maxItemSize = 1000;
    caps.maxItems = 2;
    caps.maxCombinedSize = 1500;
    ShareOptions options;

    EXPECT_FALSE(ShareValidation::validate({sized("exact", 1000)}, options, caps, QStringLiteral("X")));
    EXPECT_EQ(ShareValidation::validate({sized("ok", 10), sized("big1", 1001), sized("big2", 2000)}, options, caps, QStringLiteral("X")),
              ShareError(ShareError::TooManyItems{2}));
    EXPECT_EQ(ShareValidation::validate({sized("big1", 1001), sized("big2", 2000)}, options, caps, QStringLiteral("X")),
              ShareError(ShareError::ItemTooLarge{QStringLiteral("big1"), 1000}));
    // A folder counts every file below it.
    sized("folder/a", 600);
    sized("folder/b", 600);
    EXPECT_EQ(ShareValidation::validate({dir.filePath(QStringLiteral("folder"))}, options, caps, QStringLiteral("X")),
              ShareError(ShareError::ItemTooLarge{QStringLiteral("folder"), 1000}));
    EXPECT_EQ(ShareValidation::validate({sized("c", 800), sized("d", 800)}, options, caps, QStringLiteral("X")),
              ShareError(ShareError::CombinedTooLarge{1500}));
    // Options are checked before anything is measured.
    options.destinationFolder = QStringLiteral("a\\b");
    EXPECT_EQ(ShareValidation::validate({sized("big3", 5000)}, options, caps, QStringLiteral("X")),
              ShareError::validation(ShareOptions::ValidationError::invalidFolder));

    options.destinationFolder.clear();
    caps = ShareCapabilities{};
    caps.imagesOnly = true;
    options.expiration = ExpirationOption::never;
    EXPECT_EQ(ShareValidation::validate({writeFile(dir.filePath(QStringLiteral("n.txt")), "t")}, options, caps, QStringLiteral("Photos")),
              ShareError(ShareError::UnsupportedFiles{QStringLiteral("Only images can be uploaded to Photos.")}));
}

TEST(ShareUploadsTest, Helpers)
{
    EXPECT_EQ(ShareUploads::mimeType(QStringLiteral("/x/photo.JPG")), QStringLiteral("image/jpeg"));
    EXPECT_EQ(ShareUploads::mimeType(QStringLiteral("/x/Archive.zip")), QStringLiteral("application/zip"));
    EXPECT_EQ(ShareUploads::mimeType(QStringLiteral("/x/README")), QStringLiteral("application/octet-stream"));

    ShareOptions options;
    options.destinationFolder = QStringLiteral("   ");
    EXPECT_EQ(ShareUploads::folderName(options), QStringLiteral("Pondry"));
    options.destinationFolder = QStringLiteral(" Reports\t");
    EXPECT_EQ(ShareUploads::folderName(options), QStringLiteral("Reports"));

    EXPECT_EQ(ShareUploads::asciiEscaped(QStringLiteral("na\u00efve")), QStringLiteral("na\\u00efve"));
    EXPECT_EQ(ShareUploads::asciiEscaped(QStringLiteral("\U0001F600")), QStringLiteral("\\ud83d\\ude00"));
    EXPECT_EQ(ShareUploads::asciiEscaped(QStringLiteral("plain {\"a\":1}")), QStringLiteral("plain {\"a\":1}"));
}

} // namespace

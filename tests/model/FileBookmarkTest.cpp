/*
 * Checks a saved reference to a file that holds its path and its device and inode numbers.
 * Resolving tries the path first and then looks in the same folder for the same file under another
 * name. The first test is one story on disk, in which each step depends on the renames and
 * removals before it.
 */
#include "model/FileBookmark.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// The file is closed when f goes out of scope, so the bytes are on disk before the caller goes on.
void writeFile(const QString &path, const QByteArray &bytes = "data")
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(FileBookmark, ResolvesByPathThenByIdentityInTheOldFolder)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    const QString original = root.filePath(QStringLiteral("report.pdf"));
    writeFile(original);
    const auto bookmark = FileBookmark::ofPath(original);
    ASSERT_TRUE(bookmark);
    const QByteArray data = bookmark->toData();

    auto resolved = FileBookmark::resolve(data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, original);
    EXPECT_FALSE(resolved->moved);

    // A link to the file in the same folder is not the file.
    ASSERT_TRUE(QFile::rename(original, root.filePath(QStringLiteral("report final.pdf"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("report final.pdf")), root.filePath(QStringLiteral("a-link"))));
    resolved = FileBookmark::resolve(data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, root.filePath(QStringLiteral("report final.pdf")));
    EXPECT_TRUE(resolved->moved);

    // Something new at the old path wins: the path is what the user pointed at.
    writeFile(original, "new");
    resolved = FileBookmark::resolve(data);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->path, original);

    // With both files gone only the dangling link is left in the folder, and it must not be taken
    // for the file.
    ASSERT_TRUE(QFile::remove(original));
    ASSERT_TRUE(QFile::remove(root.filePath(QStringLiteral("report final.pdf"))));
    EXPECT_FALSE(FileBookmark::resolve(data));
}

TEST(FileBookmark, RejectsDataThatIsNoRecord)
{
    // The records fail for different reasons: no data, no JSON, a relative path, a device given as
    // a number, an inode that is not all digits, and an array in place of an object.
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("\x00\x01garbage", 9),
        R"({"path": "relative/a", "device": "1", "inode": "2"})",
        R"({"path": "/a", "device": 1, "inode": "2"})",
        R"({"path": "/a", "device": "1", "inode": "-2x"})",
        R"(["/a", "1", "2"])",
    };
    for (const QByteArray &data : cases) {
        EXPECT_FALSE(FileBookmark::fromData(data)) << data.constData();
        EXPECT_FALSE(FileBookmark::resolve(data));
    }
    // Both numbers are beyond what a double holds exactly, so as JSON numbers they would be
    // rounded; 0x8000000000000001 would lose its last bit. Stored as text they come back whole.
    const FileBookmark big{QStringLiteral("/a"), 0xFFFFFFFFFFFFFFFFull, 0x8000000000000001ull};
    EXPECT_EQ(FileBookmark::fromData(big.toData()), big);
    EXPECT_FALSE(FileBookmark::ofPath(QStringLiteral("/nonexistent-pondry-test/x")));
}

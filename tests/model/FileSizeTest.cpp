/*
 * Checks the measuring of files and folders in bytes and the text shown for a size. A folder's
 * size is the sum of the regular files below it, at any depth; links met on the way add nothing.
 * What cannot be measured, such as a missing path or a web address, counts as 0 and raises no
 * error.
 */
#include "model/FileSize.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// Writes exactly count bytes, and f closes on return, so the size on disk is final before it is
// measured.
void writeBytes(const QString &path, int count)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(count, 'x'));
}

} // namespace

TEST(FileSize, CountsRegularFilesBelowAFolderIncludingHiddenOnes)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("folder/sub")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("empty")));
    writeBytes(root.filePath(QStringLiteral("folder/ten.bin")), 10);
    writeBytes(root.filePath(QStringLiteral("folder/sub/.hidden")), 5);

    EXPECT_EQ(FileSize::bytesOfPath(root.filePath(QStringLiteral("missing"))), 0);
    EXPECT_EQ(FileSize::bytesOfPath(root.filePath(QStringLiteral("empty"))), 0);
    EXPECT_EQ(FileSize::bytesOfPath(root.filePath(QStringLiteral("folder/ten.bin"))), 10);
    // The visible file gives 10 and the hidden one in the subfolder gives 5. The directories
    // themselves add nothing.
    EXPECT_EQ(FileSize::bytes(QUrl::fromLocalFile(root.filePath(QStringLiteral("folder")))), 15);
    EXPECT_EQ(FileSize::bytes(QUrl(QStringLiteral("https://example.com/a"))), 0);
}

TEST(FileSize, NeverFollowsLinksOutOfTheWalkedFolder)
{
    QTemporaryDir dir;
    QDir root(dir.path());
    ASSERT_TRUE(root.mkpath(QStringLiteral("outside")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("walked")));
    writeBytes(root.filePath(QStringLiteral("outside/big.bin")), 1000);
    writeBytes(root.filePath(QStringLiteral("walked/own.bin")), 7);
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside")), root.filePath(QStringLiteral("walked/dirlink"))));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("outside/big.bin")),
                            root.filePath(QStringLiteral("walked/filelink"))));
    // A link back up would loop forever if it were followed.
    ASSERT_TRUE(QFile::link(root.path(), root.filePath(QStringLiteral("walked/loop"))));

    // Only own.bin counts. Following either link to the outside would add 1000 to the 7.
    EXPECT_EQ(FileSize::bytesOfPath(root.filePath(QStringLiteral("walked"))), 7);
    // A link named directly is what the user handed over, so it is measured.
    EXPECT_EQ(FileSize::bytesOfPath(root.filePath(QStringLiteral("walked/dirlink"))), 1000);
    EXPECT_EQ(FileSize::bytesOfPath(root.filePath(QStringLiteral("walked/filelink"))), 1000);
}

// One unit is 1000 of the one before, so 1500000 bytes are 1.5 MB. Below 1000 the count is written
// whole, with the singular for exactly 1; from there on there is one decimal, even when it is
// zero.
TEST(FileSize, FormatsInDecimalUnits)
{
    const struct
    {
        qint64 bytes;
        const char *text;
    } cases[] = {{0, "0 bytes"}, {1, "1 byte"}, {2, "2 bytes"}, {999, "999 bytes"}, {1000, "1.0 kB"}, {1500000, "1.5 MB"},
                 {2000000000, "2.0 GB"}};
    for (const auto &c : cases)
        EXPECT_EQ(FileSize::formatted(c.bytes).toStdString(), c.text) << c.bytes;
}

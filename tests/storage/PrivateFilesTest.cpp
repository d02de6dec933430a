#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

using pondry::PrivateFiles;

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 26);
    return bytes;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Small files are read as before; large ones are mapped and give the same bytes.
TEST(PrivateFilesTest, MappedContentsAreTheFilesBytesWhateverItsSize)
{
    QTemporaryDir dir;
    for (const qsizetype size : {qsizetype(0), qsizetype(100), qsizetype(3 * 1024 * 1024 + 17)}) {
        SCOPED_TRACE(size);
        const QString path = QDir(dir.path()).filePath(QStringLiteral("data.json"));
        const QByteArray bytes = pattern(size);
        ASSERT_TRUE(writeFile(path, bytes));
        const PrivateFiles::Contents mapped = PrivateFiles::mapRegularFile(path);
        EXPECT_TRUE(mapped.exists);
        ASSERT_TRUE(mapped.bytes);
        EXPECT_EQ(*mapped.bytes, bytes);
        EXPECT_EQ(bool(mapped.mapping), size > 1024 * 1024);
        EXPECT_FALSE(PrivateFiles::shrankWhileMapped(mapped));
    }

    const PrivateFiles::Contents missing = PrivateFiles::mapRegularFile(QDir(dir.path()).filePath(QStringLiteral("none")));
    EXPECT_FALSE(missing.exists);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const PrivateFiles::Contents folder = PrivateFiles::mapRegularFile(QDir(dir.path()).filePath(QStringLiteral("folder")));
    EXPECT_TRUE(folder.exists);
    EXPECT_FALSE(folder.bytes);
    EXPECT_EQ(folder.error, QStringLiteral("it is a folder"));
}

// Another program truncating the file in place under the map would end the program with a bus
// error on the next read past the new end; the bytes there read as zeros instead, and the
// caller learns that it must read the file again.
TEST(PrivateFilesTest, AFileTruncatedUnderItsMapReadsAsZerosAndSaysSo)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("shelves.json"));
    const qsizetype size = 4 * 1024 * 1024, kept = 1024 * 1024 + 5;
    const QByteArray bytes = pattern(size);
    ASSERT_TRUE(writeFile(path, bytes));
    const PrivateFiles::Contents mapped = PrivateFiles::mapRegularFile(path);
    ASSERT_TRUE(mapped.bytes && mapped.mapping);

    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), kept), 0);
    qsizetype zeros = 0;
    for (qsizetype i = 0; i < size; ++i)
        zeros += mapped.bytes->at(i) == '\0' ? 1 : 0;
    EXPECT_TRUE(PrivateFiles::shrankWhileMapped(mapped));
    EXPECT_EQ(mapped.bytes->left(kept), bytes.left(kept));
    // Whole pages past the new end are zeros; the rest of the last page was zeros in the file's
    // own page already.
    EXPECT_EQ(zeros, size - kept);

    // The next map of the same file is a fresh one.
    const PrivateFiles::Contents again = PrivateFiles::mapRegularFile(path);
    ASSERT_TRUE(again.bytes);
    EXPECT_EQ(*again.bytes, bytes.left(kept));
    EXPECT_FALSE(PrivateFiles::shrankWhileMapped(again));
}

} // namespace

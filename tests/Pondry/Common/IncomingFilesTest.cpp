/*
 * Checks which paths handed in from outside are accepted, and that accepted ones become shelf
 * items. Real files, a folder, a link and a pipe are created in a temporary folder first.
 */
#include "Common/IncomingFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace pondry;

TEST(IncomingFiles, OnlyAbsoluteExistingFilesAndFoldersAreTaken)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("a.txt");
    QFile(file).open(QIODevice::WriteOnly);
    QDir(dir.path()).mkdir("folder");
    const QString fifo = dir.filePath("pipe");
    // Asserted because a pipe that was never created would be refused merely for being missing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    QFile::link(file, dir.filePath("link-to-a"));

    struct Case
    {
        QString path;
        bool accepted;
    };
    // A link to a file counts as that file. The path with an embedded null character would name
    // the existing file if it were cut there.
    const Case cases[] = {
        {file, true},
        {dir.filePath("folder"), true},
        {dir.filePath("link-to-a"), true},
        {dir.filePath("missing.txt"), false},
        {QStringLiteral("a.txt"), false},          // relative
        {QStringLiteral("/dev/null"), false},      // a device
        {fifo, false},                             // a pipe would block whoever opens it
        {QString(), false},
        {file + QChar(0) + QStringLiteral("x"), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IncomingFiles::isAcceptable(c.path), c.accepted) << qPrintable(c.path);

    // The relative path is dropped without failing the rest, so three inputs give two items.
    const QList<ShelfItem> items = IncomingFiles::items({file, "relative", dir.filePath("folder")});
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].url, QUrl::fromLocalFile(file));
    EXPECT_EQ(items[0].origin, ShelfItem::Origin::file);
    EXPECT_FALSE(items[0].bookmark);
    EXPECT_FALSE(items[0].groupID);
    EXPECT_NE(items[0].id, items[1].id);
}

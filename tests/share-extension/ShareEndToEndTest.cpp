// pondry-share against the running pondry, through xdg-open and the scheme handler that
// pondry.desktop registers.

#include "support/DesktopSession.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace pondry::test;

namespace {

// The shelf holding `path`, empty when none does.
QStringList shelfWith(const DesktopSession &session, const QString &path)
{
    for (const QStringList &shelf : session.shelfPaths()) {
        if (shelf.contains(path))
            return shelf;
    }
    return {};
}

TEST(ShareEndToEnd, FilesNamedOnTheCommandLineLandOnAShelfInOrder)
{
    DesktopSession session;
    const QString folder = session.path("files");
    const QStringList names{"a.txt", "b c.pdf", "R&D #1 + 100%.txt", "Ünïcødé 文件.md"};
    QStringList paths;
    for (const QString &name : names)
        paths.append(session.write("files/" + name, "x"));

    QString why;
    ASSERT_TRUE(session.startPondry(&why)) << why.toStdString();
    const DesktopSession::Outcome share = session.run(QStringLiteral(PONDRY_SHARE_EXECUTABLE), names, folder);
    ASSERT_EQ(share.exitCode, 0) << share.err.toStdString();

    EXPECT_TRUE(QTest::qWaitFor([&] { return shelfWith(session, paths.last()) == paths; }, 20000))
        << session.read("data/shelves.json").toStdString();
    EXPECT_TRUE(session.quitPondry());
    EXPECT_EQ(shelfWith(session, paths.first()), paths);
}

TEST(ShareEndToEnd, TextOnStandardInputLandsAsATextFileInTheDataFolder)
{
    DesktopSession session;
    QString why;
    ASSERT_TRUE(session.startPondry(&why)) << why.toStdString();
    const DesktopSession::Outcome share =
        session.run(QStringLiteral(PONDRY_SHARE_EXECUTABLE), {"--text", "-"}, session.root(), "hello\n");
    ASSERT_EQ(share.exitCode, 0) << share.err.toStdString();

    QString text;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QStringList &shelf : session.shelfPaths()) {
                for (const QString &path : shelf) {
                    if (path.endsWith("/Text.txt"))
                        text = path;
                }
            }
            return !text.isEmpty();
        },
        20000))
        << session.read("data/shelves.json").toStdString();
    EXPECT_TRUE(session.quitPondry());

    // In a share folder of its own under the data folder's "Temporary".
    EXPECT_EQ(QFileInfo(QFileInfo(text).path()).path(), QDir(session.dataPath()).filePath("Temporary"));
    QFile file(text);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "hello\n");
}

} // namespace

#include "monitoring/FolderDiffer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace pondry;

namespace {

QDateTime at(double seconds)
{
    return QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addMSecs(qint64(seconds * 1000));
}

// A real watched folder, listed the way the monitor lists it.
class Folder
{
public:
    explicit Folder(bool includeSubfolders = false)
        : m_subfolders(includeSubfolders)
    {}

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &relative) const { return m_dir.filePath(relative); }

    void touch(const QString &relative) const
    {
        QDir().mkpath(QFileInfo(filePath(relative)).path());
        QFile f(filePath(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << relative.toStdString();
        f.write("x");
    }
    void remove(const QString &relative) const { ASSERT_TRUE(QFile::remove(filePath(relative))); }
    void rename(const QString &from, const QString &to) const
    {
        ASSERT_TRUE(QFile::rename(filePath(from), filePath(to)));
    }

    std::optional<FolderListing> list() const { return FolderDiffer::listing(path(), m_subfolders); }
    QSet<QString> names() const
    {
        const auto listing = list();
        EXPECT_TRUE(listing.has_value());
        return listing ? listing->names : QSet<QString>{};
    }
    FolderDiffer differ() const { return FolderDiffer(names()); }

private:
    QTemporaryDir m_dir;
    bool m_subfolders;
};

// Folders nested 200-byte level by level, made and removed through descriptors because their
// full path is longer than any call taking a path accepts.
class DeepChain
{
public:
    DeepChain(const QString &parent, int levels)
    {
        int fd = ::open(QFile::encodeName(parent).constData(), O_RDONLY | O_DIRECTORY);
        for (int level = 0; fd >= 0 && level < levels; ++level) {
            m_fds.push_back(fd);
            if (::mkdirat(fd, m_segment.constData(), 0700) != 0)
                return;
            fd = ::openat(fd, m_segment.constData(), O_RDONLY | O_DIRECTORY);
        }
        if (fd >= 0)
            ::close(fd);
        m_made = int(m_fds.size()) == levels;
    }
    ~DeepChain()
    {
        for (auto it = m_fds.rbegin(); it != m_fds.rend(); ++it) {
            ::unlinkat(*it, m_segment.constData(), AT_REMOVEDIR);
            ::close(*it);
        }
    }
    bool made() const { return m_made; }

private:
    QByteArray m_segment = QByteArray(200, 'd');
    std::vector<int> m_fds;
    bool m_made = false;
};

} // namespace

TEST(FolderDiffer, WithoutSettleNewNamesComeOnceOnTheFirstUpdate)
{
    Folder folder;
    folder.touch("old.txt");
    FolderDiffer differ = folder.differ();
    EXPECT_EQ(differ.update(folder.list(), at(0), 0), QStringList{});

    folder.touch("b.txt");
    folder.touch("a.txt");
    EXPECT_EQ(differ.update(folder.list(), at(1), 0), (QStringList{"a.txt", "b.txt"}));
    EXPECT_FALSE(differ.lastChange());
    EXPECT_EQ(differ.update(folder.list(), at(2), 0), QStringList{});

    // Gone and back between two updates goes unnoticed; gone for one update, it is new again.
    folder.remove("a.txt");
    folder.touch("a.txt");
    EXPECT_EQ(differ.update(folder.list(), at(3), 0), QStringList{});
    folder.remove("a.txt");
    EXPECT_EQ(differ.update(folder.list(), at(4), 0), QStringList{});
    folder.touch("a.txt");
    EXPECT_EQ(differ.update(folder.list(), at(5), 0), QStringList{"a.txt"});
}

TEST(FolderDiffer, SettleHoldsBatchesUntilArrivalsStop)
{
    Folder folder;
    FolderDiffer differ = folder.differ();
    // Ticks once a second; files arrive at 0 s and 2 s and leave together at 5 s.
    folder.touch("z-first.png");
    EXPECT_EQ(differ.update(folder.list(), at(0), 3), QStringList{});
    EXPECT_EQ(differ.lastChange(), at(0));
    EXPECT_EQ(differ.update(folder.list(), at(1), 3), QStringList{});
    folder.touch("a-second.png");
    for (int tick : {2, 3, 4})
        EXPECT_EQ(differ.update(folder.list(), at(tick), 3), QStringList{}) << tick;
    EXPECT_EQ(differ.update(folder.list(), at(5), 3), (QStringList{"z-first.png", "a-second.png"}));
    EXPECT_TRUE(differ.pending().isEmpty());
    EXPECT_EQ(differ.update(folder.list(), at(9), 3), QStringList{});

    // Deleted before it settles: dropped, and new again when it comes back.
    folder.touch("brief.png");
    EXPECT_EQ(differ.update(folder.list(), at(10), 3), QStringList{});
    folder.remove("brief.png");
    EXPECT_EQ(differ.update(folder.list(), at(11), 3), QStringList{});
    EXPECT_EQ(differ.update(folder.list(), at(20), 3), QStringList{});
    folder.touch("brief.png");
    EXPECT_EQ(differ.update(folder.list(), at(21), 3), QStringList{});
    EXPECT_EQ(differ.update(folder.list(), at(23.999), 3), QStringList{});
    EXPECT_EQ(differ.update(folder.list(), at(24), 3), QStringList{"brief.png"});
}

TEST(FolderDiffer, HiddenNamesAndUnfinishedDownloadsAreNeverReported)
{
    Folder folder;
    FolderDiffer differ = folder.differ();
    for (const char *name : {".directory", ".hidden.pdf", "movie.mp4.crdownload", "song.part",
                             "setup.download", "scratch.tmp", "LOUD.TMP", "notes.Part"})
        folder.touch(QString::fromUtf8(name));
    // The test is exact and respects case.
    EXPECT_EQ(differ.update(folder.list(), at(0), 0), (QStringList{"LOUD.TMP", "notes.Part"}));
    folder.rename("movie.mp4.crdownload", "movie.mp4");
    EXPECT_EQ(differ.update(folder.list(), at(1), 0), QStringList{"movie.mp4"});

    // A hidden name that reaches the differ some other way is still dropped.
    FolderListing handMade = *folder.list();
    handMade.names << ".cache" << "sub/.lock";
    EXPECT_EQ(differ.update(handMade, at(2), 0), QStringList{});
}

TEST(FolderDiffer, SubfoldersAreListedByRelativePath)
{
    Folder folder(true);
    folder.touch("Existing/old.txt");
    folder.touch("Tool.app/Contents/Info.plist");
    folder.touch(".git/config");
    FolderDiffer differ = folder.differ();
    EXPECT_EQ(differ.known(), (QSet<QString>{"Existing", "Existing/old.txt", "Tool.app"}));

    folder.touch("New/b.txt");
    folder.touch("New/a.txt");
    folder.touch("New/Deeper/c.txt.part");
    folder.touch("Existing/.sync/state");
    folder.touch(".git/objects/ab");
    folder.touch("Tool.app/Contents/New.plist");
    folder.touch("Existing/Zeta.txt");
    // One batch, sorted: upper-case before lower-case, a folder before what is inside it.
    EXPECT_EQ(differ.update(folder.list(), at(0), 0),
              (QStringList{"Existing/Zeta.txt", "New", "New/Deeper", "New/a.txt", "New/b.txt"}));
}

TEST(FolderDiffer, NamesSortByCodePointOfTheComposedForm)
{
    FolderDiffer differ;
    const QString decomposedE = QStringLiteral("e\u0301.txt"); // é as e and a combining accent
    const QString emoji = QStringLiteral("\U0001F600.txt");
    const QString privateUse = QStringLiteral("\uE000.txt");
    EXPECT_EQ(differ.update(FolderListing({emoji, privateUse, decomposedE, "f.txt", "Z.txt"}),
                            at(0), 0),
              (QStringList{"Z.txt", "f.txt", decomposedE, privateUse, emoji}));
}

TEST(FolderDiffer, LinksLeavingTheFolderCountOnlyWithoutSubfolders)
{
    QTemporaryDir outside;
    QFile(outside.filePath("elsewhere.txt")).open(QIODevice::WriteOnly);
    for (bool subfolders : {false, true}) {
        Folder folder(subfolders);
        folder.touch("inside.txt");
        ASSERT_TRUE(QFile::link(outside.path(), folder.filePath("out")));
        ASSERT_TRUE(QFile::link(outside.filePath("elsewhere.txt"), folder.filePath("out.txt")));
        ASSERT_TRUE(QFile::link(folder.filePath("missing"), folder.filePath("dangling")));
        const QSet<QString> names = folder.names();
        if (subfolders) {
            // Never walked into: nothing of the outside folder shows up under "out/".
            EXPECT_EQ(names, (QSet<QString>{"inside.txt", "dangling"}));
        } else {
            EXPECT_EQ(names, (QSet<QString>{"inside.txt", "out", "out.txt", "dangling"}));
        }
    }
}

TEST(FolderDiffer, AFolderThatCannotBeListedIsUnknownNotEmpty)
{
    // Tests run as root, where permissions do not stop a listing; a folder that vanishes (as a
    // dropped network mount does) and a path that is no folder fail the listing instead.
    QTemporaryDir parent;
    const QString path = parent.filePath("Inbox");
    for (bool subfolders : {false, true}) {
        ASSERT_TRUE(QDir().mkpath(path + "/Sub"));
        QFile(path + "/a.txt").open(QIODevice::WriteOnly);
        QFile(path + "/Sub/b.txt").open(QIODevice::WriteOnly);
        FolderDiffer differ(FolderDiffer::listing(path, subfolders)->names);
        const QSet<QString> baseline = differ.known();

        QFile(path + "/late.txt").open(QIODevice::WriteOnly);
        EXPECT_EQ(differ.update(FolderDiffer::listing(path, subfolders), at(0), 3), QStringList{});

        ASSERT_TRUE(QDir(path).removeRecursively());
        EXPECT_FALSE(FolderDiffer::listing(path, subfolders));
        for (int tick : {1, 2, 3, 4})
            EXPECT_EQ(differ.update(FolderDiffer::listing(path, subfolders), at(tick), 3),
                      QStringList{});
        EXPECT_EQ(differ.pending(), QStringList{"late.txt"});

        // Back with what it held, plus one file: only that file is new, and the one that was
        // waiting is released once it has settled.
        ASSERT_TRUE(QDir().mkpath(path + "/Sub"));
        for (const char *name : {"a.txt", "Sub/b.txt", "late.txt", "c.txt"})
            QFile(path + "/" + name).open(QIODevice::WriteOnly);
        EXPECT_EQ(differ.update(FolderDiffer::listing(path, subfolders), at(5), 3), QStringList{});
        EXPECT_EQ(differ.update(FolderDiffer::listing(path, subfolders), at(8), 3),
                  (QStringList{"late.txt", "c.txt"}));
        ASSERT_TRUE(QDir(path).removeRecursively());
    }
    QFile(path).open(QIODevice::WriteOnly);
    EXPECT_FALSE(FolderDiffer::listing(path, false));
    EXPECT_FALSE(FolderDiffer::listing(path, true));
    EXPECT_FALSE(FolderDiffer::listing(QString(), false));
}

TEST(FolderDiffer, ASubfolderThatCannotBeListedKeepsWhatWasKnownInside)
{
    // A subfolder nested deeper than a path can name cannot be opened by path, which stands
    // in for one whose permissions or mount fail while the rest of the tree reads fine.
    Folder folder(true);
    folder.touch("top.txt");
    DeepChain chain(folder.path(), 25);
    ASSERT_TRUE(chain.made());
    const auto listing = folder.list();
    ASSERT_TRUE(listing);
    ASSERT_EQ(listing->unreadable.size(), 1);
    const QString deep = listing->unreadable.front();
    EXPECT_TRUE(listing->names.contains(deep));
    EXPECT_TRUE(listing->names.contains("top.txt"));

    // What the differ knew below it stays known, so a later full listing reports nothing old.
    FolderDiffer differ(listing->names + QSet<QString>{deep + "/inner.txt"});
    folder.touch("new.txt");
    EXPECT_EQ(differ.update(listing, at(0), 0), QStringList{});
    EXPECT_TRUE(differ.known().contains(deep + "/inner.txt"));
    FolderListing readableAgain = *folder.list();
    readableAgain.unreadable.clear();
    readableAgain.names.insert(deep + "/inner.txt");
    readableAgain.names.insert("new.txt");
    EXPECT_EQ(differ.update(readableAgain, at(1), 0), QStringList{"new.txt"});
}

#include "Shell/LoginItem.h"
#include "support/PrivateMounts.h"
#include "support/ScopedEnv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

using namespace pondry;
using pondry::test::ScopedEnv;

namespace {

// The entry depends on which pondry PATH finds and on where the configuration lives: both are
// the test's own, so an installed /usr/bin/pondry or the developer's own autostart folder
// changes nothing. PATH is set in each test that reads it, after the test may have started
// again in a private mount namespace (which needs the system's PATH); "bin" starts empty.
class LoginItemTest : public ::testing::Test
{
protected:
    QString path(const QString &relative) const { return root.filePath(relative); }
    QByteArray entry() const
    {
        QFile file(LoginItem::entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // An empty executable file standing in for a pondry program.
    void program(const QString &relative) const
    {
        QDir().mkpath(QFileInfo(path(relative)).path());
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    }

    QTemporaryDir root;
    bool binMade = QDir().mkpath(root.filePath(QStringLiteral("bin")));
    ScopedEnv configEnv{"XDG_CONFIG_HOME", root.filePath(QStringLiteral("config")).toUtf8()};
};

} // namespace

TEST(LoginItem, ExecValueQuotesAndEscapesThePath)
{
    struct Case
    {
        const char *path;
        const char *exec;
    };
    const Case cases[] = {
        {"/usr/bin/pondry", R"("/usr/bin/pondry")"},
        {"/opt/my apps/pondry", R"("/opt/my apps/pondry")"},
        // Reserved inside quotes, then every backslash doubled for the value itself.
        {R"(/opt/a"b/pondry)", R"("/opt/a\\"b/pondry")"},
        {"/opt/$HOME/pondry", R"("/opt/\\$HOME/pondry")"},
        {"/opt/100%/pondry", R"("/opt/100%%/pondry")"},
        {R"(/opt/back\slash/pondry)", R"("/opt/back\\\\slash/pondry")"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LoginItem::execValue(QString::fromUtf8(c.path)), QString::fromUtf8(c.exec)) << c.path;
    EXPECT_TRUE(LoginItem::execValue(QStringLiteral("/opt/line\nbreak")).isEmpty());
}

TEST_F(LoginItemTest, WritesAndRemovesTheAutostartEntry)
{
    const ScopedEnv ownPath("PATH", path("bin").toUtf8());
    EXPECT_EQ(LoginItem::entryPath(), path("config/autostart/org.pondry.Pondry.desktop"));
    EXPECT_TRUE(LoginItem::setEnabled(true, QStringLiteral("/usr/bin/pondry")).isEmpty());
    const QByteArray text = entry();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/usr/bin/pondry\"\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nType=Application\n"));

    EXPECT_TRUE(LoginItem::setEnabled(false, {}).isEmpty());
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    EXPECT_TRUE(LoginItem::setEnabled(false, {}).isEmpty()) << "removing a missing entry is no failure";

    // A folder where the entry should be: the failure comes back as a reason.
    QDir().mkpath(LoginItem::entryPath());
    EXPECT_FALSE(LoginItem::setEnabled(true, QStringLiteral("/usr/bin/pondry")).isEmpty());
}

// An entry cut short by a full disk used to be renamed into place and reported as written.
TEST_F(LoginItemTest, AFullDiskKeepsTheEntryAsItWasAndSaysWhy)
{
    PONDRY_IN_PRIVATE_MOUNTS();
    pondry::test::SmallFileSystem disk(path("config"), 64 * 1024);
    ASSERT_TRUE(disk.mounted());
    const ScopedEnv ownPath("PATH", path("bin").toUtf8());
    ASSERT_NO_FATAL_FAILURE(program("bin/pondry"));
    ASSERT_TRUE(LoginItem::setEnabled(true, path("bin/pondry")).isEmpty());
    const QByteArray before = entry();
    ASSERT_TRUE(before.contains("\nExec=pondry\n")) << before.toStdString();

    ASSERT_TRUE(disk.fill());
    const QString error = LoginItem::setEnabled(true, QStringLiteral("/opt/elsewhere/pondry"));
    EXPECT_TRUE(error.contains(QStringLiteral("No space left on device"))) << error.toStdString();
    EXPECT_EQ(entry(), before);

    // No entry yet: none appears, not even an empty one.
    ASSERT_TRUE(LoginItem::setEnabled(false, {}).isEmpty());
    disk.makeRoom();
    ASSERT_TRUE(disk.fill());
    EXPECT_FALSE(LoginItem::setEnabled(true, path("bin/pondry")).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(LoginItem::entryPath()));
    EXPECT_EQ(QDir(path("config/autostart")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList()) << "no temporary file stays either";

    disk.makeRoom();
    EXPECT_TRUE(LoginItem::setEnabled(true, path("bin/pondry")).isEmpty());
    EXPECT_EQ(entry(), before);
}

// A build folder's path written into the login used to outlive the clone: the pondry on PATH is
// written by name, so the entry follows the installed program; any other by its path.
TEST_F(LoginItemTest, ThePondryOnPathIsWrittenByNameAndAnyOtherByPath)
{
    const ScopedEnv ownPath("PATH", path("bin").toUtf8());
    ASSERT_NO_FATAL_FAILURE(program("bin/pondry"));
    ASSERT_NO_FATAL_FAILURE(program("build dir/pondry"));

    ASSERT_TRUE(LoginItem::setEnabled(true, root.filePath("bin/pondry")).isEmpty());
    EXPECT_TRUE(entry().contains("\nExec=pondry\n")) << entry().toStdString();
    EXPECT_EQ(LoginItem::programOf(entry()), root.filePath("bin/pondry"));
    EXPECT_FALSE(LoginItem::needsRepair(true));

    ASSERT_TRUE(LoginItem::setEnabled(true, root.filePath("build dir/pondry")).isEmpty());
    EXPECT_TRUE(entry().contains("\nExec=" + LoginItem::execValue(root.filePath("build dir/pondry")).toUtf8() + "\n"));
    EXPECT_EQ(LoginItem::programOf(entry()), root.filePath("build dir/pondry"));
    EXPECT_FALSE(LoginItem::needsRepair(true));

    // The build folder is removed: the entry now starts nothing and is repaired.
    QDir(root.filePath("build dir")).removeRecursively();
    EXPECT_TRUE(LoginItem::programOf(entry()).isEmpty());
    EXPECT_TRUE(LoginItem::needsRepair(true));
    // So is one naming a program no longer on PATH.
    QFile::remove(root.filePath("bin/pondry"));
    EXPECT_TRUE(LoginItem::programOf("[Desktop Entry]\nExec=pondry\n").isEmpty());
    // Paths that needed escaping read back as they were.
    for (const QString &odd : {QStringLiteral("/bin/sh"), root.filePath("a \"q\" $x 100% back\\slash/pondry")}) {
        if (odd != QStringLiteral("/bin/sh")) {
            QDir().mkpath(QFileInfo(odd).path());
            QFile file(odd);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        EXPECT_EQ(LoginItem::programOf("Exec=" + LoginItem::execValue(odd).toUtf8() + "\n"), odd);
    }
    QFile::remove(LoginItem::entryPath());
    EXPECT_FALSE(LoginItem::needsRepair(false)) << "no entry, and none wanted";

    // The entry of an earlier version, under its old name, gives way to the new one.
    {
        QFile legacy(LoginItem::legacyEntryPath());
        ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
        legacy.write("[Desktop Entry]\nExec=\"/usr/bin/pondry\"\n");
    }
    EXPECT_TRUE(LoginItem::needsRepair(true));
    ASSERT_TRUE(LoginItem::setEnabled(true, "/bin/sh").isEmpty());
    EXPECT_FALSE(QFile::exists(LoginItem::legacyEntryPath()));
    EXPECT_FALSE(LoginItem::needsRepair(true));
    QFile(LoginItem::legacyEntryPath()).open(QIODevice::WriteOnly);
    ASSERT_TRUE(LoginItem::setEnabled(false, {}).isEmpty());
    EXPECT_FALSE(QFile::exists(LoginItem::legacyEntryPath())) << "turning it off removes both";
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
}

// The start-up check: an entry that the setting asks for and that could not be written when the
// setting changed (a full disk) is written at the next start; one the desktop turned off is
// never written over.
TEST_F(LoginItemTest, TheStartWritesAMissingEntryButNeverOneTheDesktopTurnedOff)
{
    const ScopedEnv ownPath("PATH", path("bin").toUtf8());
    ASSERT_NO_FATAL_FAILURE(program("bin/pondry"));
    const QByteArray starts = "[Desktop Entry]\nType=Application\nExec=pondry\n";
    struct Case
    {
        const char *what;
        std::optional<QByteArray> entry; // none: no entry
        std::optional<QByteArray> legacy;
        bool repairedWhenOn;
        bool repairedWhenOff;
    };
    const Case cases[] = {
        {"no entry", std::nullopt, std::nullopt, true, false},
        {"an entry that starts this program", starts, std::nullopt, false, false},
        {"an entry that starts nothing", "[Desktop Entry]\nExec=/no/such/pondry\n", std::nullopt, true, true},
        {"an entry the desktop turned off", starts + "Hidden=true\n", std::nullopt, false, false},
        {"a turned-off entry that starts nothing", "[Desktop Entry]\nExec=/no/such/pondry\nHidden = true\n",
         std::nullopt, false, false},
        {"Hidden=true of another group", "[Desktop Entry]\nExec=/no/such/pondry\n[Desktop Action New]\nHidden=true\n",
         std::nullopt, true, true},
        {"Hidden=false", "[Desktop Entry]\nExec=/no/such/pondry\nHidden=false\n", std::nullopt, true, true},
        {"an earlier version's entry", std::nullopt, starts, true, true},
        {"an earlier version's entry the desktop turned off", std::nullopt, starts + "Hidden=true\n", false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        QDir(path("config/autostart")).removeRecursively();
        for (const auto &[file, text] : {std::pair{LoginItem::entryPath(), c.entry}, std::pair{LoginItem::legacyEntryPath(), c.legacy}}) {
            if (!text)
                continue;
            QDir().mkpath(QFileInfo(file).path());
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(*text);
        }
        EXPECT_EQ(LoginItem::needsRepair(true), c.repairedWhenOn);
        EXPECT_EQ(LoginItem::needsRepair(false), c.repairedWhenOff);
    }
}

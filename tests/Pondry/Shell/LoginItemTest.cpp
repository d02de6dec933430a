#include "Shell/LoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace pondry;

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

TEST(LoginItem, WritesAndRemovesTheAutostartEntry)
{
    QTemporaryDir config;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());

    EXPECT_EQ(LoginItem::entryPath(), config.filePath("autostart/org.pondry.Pondry.desktop"));
    EXPECT_TRUE(LoginItem::setEnabled(true, QStringLiteral("/usr/bin/pondry")).isEmpty());
    QFile entry(LoginItem::entryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QByteArray text = entry.readAll();
    EXPECT_TRUE(text.startsWith("[Desktop Entry]\n"));
    EXPECT_TRUE(text.contains("\nExec=\"/usr/bin/pondry\"\n"));
    EXPECT_TRUE(text.contains("\nType=Application\n"));

    EXPECT_TRUE(LoginItem::setEnabled(false, {}).isEmpty());
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));
    EXPECT_TRUE(LoginItem::setEnabled(false, {}).isEmpty()) << "removing a missing entry is no failure";

    // A folder where the entry should be: the failure comes back as a reason.
    QDir().mkpath(LoginItem::entryPath());
    EXPECT_FALSE(LoginItem::setEnabled(true, QStringLiteral("/usr/bin/pondry")).isEmpty());

    qputenv("XDG_CONFIG_HOME", previous);
}

// A build folder's path written into the login used to outlive the clone: the pondry on PATH is
// written by name, so the entry follows the installed program; any other by its path.
TEST(LoginItem, ThePondryOnPathIsWrittenByNameAndAnyOtherByPath)
{
    QTemporaryDir root;
    const QByteArray previousPath = qgetenv("PATH");
    const QByteArray previousConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", root.filePath("config").toUtf8());
    QDir().mkpath(root.filePath("bin"));
    QDir().mkpath(root.filePath("build dir"));
    for (const QString &program : {root.filePath("bin/pondry"), root.filePath("build dir/pondry")}) {
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    qputenv("PATH", root.filePath("bin").toUtf8() + ":/usr/bin:/bin");

    const auto entry = [] {
        QFile file(LoginItem::entryPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    ASSERT_TRUE(LoginItem::setEnabled(true, root.filePath("bin/pondry")).isEmpty());
    EXPECT_TRUE(entry().contains("\nExec=pondry\n")) << entry().toStdString();
    EXPECT_EQ(LoginItem::programOf(entry()), root.filePath("bin/pondry"));
    EXPECT_FALSE(LoginItem::needsRepair());

    ASSERT_TRUE(LoginItem::setEnabled(true, root.filePath("build dir/pondry")).isEmpty());
    EXPECT_TRUE(entry().contains("\nExec=" + LoginItem::execValue(root.filePath("build dir/pondry")).toUtf8() + "\n"));
    EXPECT_EQ(LoginItem::programOf(entry()), root.filePath("build dir/pondry"));
    EXPECT_FALSE(LoginItem::needsRepair());

    // The build folder is removed: the entry now starts nothing and is repaired.
    QDir(root.filePath("build dir")).removeRecursively();
    EXPECT_TRUE(LoginItem::programOf(entry()).isEmpty());
    EXPECT_TRUE(LoginItem::needsRepair());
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
    EXPECT_FALSE(LoginItem::needsRepair()) << "no entry, nothing to repair";

    // The entry of an earlier version, under its old name, gives way to the new one.
    {
        QFile legacy(LoginItem::legacyEntryPath());
        ASSERT_TRUE(legacy.open(QIODevice::WriteOnly));
        legacy.write("[Desktop Entry]\nExec=\"/usr/bin/pondry\"\n");
    }
    EXPECT_TRUE(LoginItem::needsRepair());
    ASSERT_TRUE(LoginItem::setEnabled(true, "/bin/sh").isEmpty());
    EXPECT_FALSE(QFile::exists(LoginItem::legacyEntryPath()));
    EXPECT_FALSE(LoginItem::needsRepair());
    QFile(LoginItem::legacyEntryPath()).open(QIODevice::WriteOnly);
    ASSERT_TRUE(LoginItem::setEnabled(false, {}).isEmpty());
    EXPECT_FALSE(QFile::exists(LoginItem::legacyEntryPath())) << "turning it off removes both";
    EXPECT_FALSE(QFile::exists(LoginItem::entryPath()));

    qputenv("PATH", previousPath);
    qputenv("XDG_CONFIG_HOME", previousConfig);
}

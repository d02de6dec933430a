#include "Shell/LoginItem.h"

#include <QFile>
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

    EXPECT_EQ(LoginItem::entryPath(), config.filePath("autostart/pondry.desktop"));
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

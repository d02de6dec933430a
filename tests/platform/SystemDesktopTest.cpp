#include "platform/Desktop.h"
#include "platform/SystemDesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

using namespace pondry;

namespace {

// Stand-ins for xdg-open and xdg-email first on PATH: each appends one line per run to a log,
// its arguments separated by "|" and whether QT_QPA_PLATFORM reached it.
class SystemDesktopTest : public ::testing::Test
{
protected:
    SystemDesktopTest()
    {
        m_previousPath = qgetenv("PATH");
        m_previousQpa = qgetenv("QT_QPA_PLATFORM");
        for (const char *tool : {"xdg-open", "xdg-email"})
            writeTool(QString::fromLatin1(tool));
        qputenv("PATH", m_tools.path().toUtf8() + ':' + m_previousPath);
    }
    ~SystemDesktopTest() override
    {
        qputenv("PATH", m_previousPath);
        qputenv("QT_QPA_PLATFORM", m_previousQpa);
    }

    void writeTool(const QString &name)
    {
        QFile file(m_tools.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n"
                   "{ printf '%s' \"$(basename \"$0\")\"; for a in \"$@\"; do printf '|%s' \"$a\"; done;"
                   " printf ' qpa=%s\\n' \"${QT_QPA_PLATFORM-unset}\"; } >> \"" + m_tools.filePath("log").toUtf8()
                   + "\"\n");
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // The tool runs detached: wait for its line to arrive.
    QStringList logLines(int expected) const
    {
        QStringList lines;
        for (int i = 0; i < 200 && lines.size() < expected; ++i) {
            QFile file(m_tools.filePath("log"));
            if (file.open(QIODevice::ReadOnly))
                lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            if (lines.size() < expected)
                QTest::qWait(25);
        }
        return lines;
    }

    QString run(const std::function<void(Desktop::Done)> &call)
    {
        QString error = QStringLiteral("<not called>");
        bool called = false;
        call([&](const QString &e) {
            error = e;
            called = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return called; }, 5000));
        return error;
    }

    QTemporaryDir m_tools;
    QByteArray m_previousPath;
    QByteArray m_previousQpa;
    SystemDesktop desktop;
};

TEST_F(SystemDesktopTest, OpensEachFileOnItsOwnWithoutPondrysOwnPlatformVariable)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Desktop::noteOwnVariable(QStringLiteral("QT_QPA_PLATFORM"));
    EXPECT_FALSE(Desktop::userEnvironment().contains(QStringLiteral("QT_QPA_PLATFORM")));

    EXPECT_EQ(run([&](Desktop::Done done) {
                  desktop.open({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt")),
                                QUrl::fromLocalFile(QStringLiteral("/tmp/-c"))},
                               done);
              }),
              QString());
    QStringList lines = logLines(2);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{QStringLiteral("xdg-open|/tmp/-c qpa=unset"),
                                  QStringLiteral("xdg-open|/tmp/a b.txt qpa=unset")}));
}

// xdg-open got the decoded form of a web link, which a browser cuts at the first space and
// reads "#" in a file name as the start of a fragment.
TEST_F(SystemDesktopTest, WebLinksGoOutFullyEncoded)
{
    QUrl link(QStringLiteral("https://bucket.example"));
    link.setPath(QStringLiteral("/Q3 Report #1 50% a+b & \u00c5sa.txt"), QUrl::DecodedMode);
    link.setQuery(QStringLiteral("X-Amz-Signature=ab%2Bcd"), QUrl::StrictMode);
    ASSERT_TRUE(link.isValid());
    EXPECT_EQ(run([&](Desktop::Done done) { desktop.open({link}, done); }), QString());
    const QStringList lines = logLines(1);
    ASSERT_EQ(lines.size(), 1);
    // One argument with no space in it, followed by the stand-in's note of the environment.
    EXPECT_EQ(lines[0].section(u' ', 0, 0),
              QStringLiteral("xdg-open|https://bucket.example/Q3%20Report%20%231%2050%25%20a+b%20&%20%C3%85sa.txt"
                             "?X-Amz-Signature=ab%2Bcd"));
}

TEST_F(SystemDesktopTest, MailAttachesEveryFile)
{
    EXPECT_EQ(run([&](Desktop::Done done) {
                  desktop.mail({QStringLiteral("/tmp/x.pdf"), QStringLiteral("/tmp/y z.txt")}, done);
              }),
              QString());
    const QStringList lines = logLines(1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("xdg-email|--utf8|--attach|/tmp/x.pdf|--attach|/tmp/y z.txt")))
        << lines[0].toStdString();
}

TEST_F(SystemDesktopTest, AMissingToolIsReportedNotIgnored)
{
    QFile::remove(m_tools.filePath(QStringLiteral("xdg-email")));
    qputenv("PATH", m_tools.path().toUtf8());
    EXPECT_EQ(run([&](Desktop::Done done) { desktop.mail({QStringLiteral("/tmp/x.pdf")}, done); }),
              QStringLiteral("xdg-email is not installed"));
}

// Tools were started detached, so a mail or open that the desktop could not carry out was
// reported as done: xdg-email with no mail program, xdg-open with no application for the file.
TEST_F(SystemDesktopTest, AToolThatEndsWithAFailureIsReportedWithItsReasonAndOneStillRunningCountsAsStarted)
{
    const auto saved = SystemDesktop::startedAfter;
    SystemDesktop::startedAfter = std::chrono::milliseconds(300);
    const auto tool = [&](const QString &name, const QByteArray &body) {
        QFile file(m_tools.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + body + "\n");
    };
    struct Case
    {
        const char *what;
        QByteArray emailBody, openBody;
        std::function<void(Desktop::Done)> call;
        QString expected;
    };
    const auto mail = [&](Desktop::Done done) { desktop.mail({QStringLiteral("/tmp/x.pdf")}, done); };
    const auto open = [&](Desktop::Done done) { desktop.open({QUrl::fromLocalFile(QStringLiteral("/tmp/x.pdf"))}, done); };
    const auto reveal = [&](Desktop::Done done) { desktop.reveal({QStringLiteral("/tmp/x.pdf")}, done); };
    const QList<Case> cases{
        {"no mail program", "exit 3", "", mail, QStringLiteral("no mail program is set up")},
        {"no application for the file", "", "exit 3", open, QStringLiteral("no application is set up to open it")},
        {"the application failed", "", "exit 4", open, QStringLiteral("the application could not do it")},
        {"another status", "", "exit 9", open, QStringLiteral("xdg-open ended with status 9")},
        {"a crash", "", "kill -SEGV $$", open, QStringLiteral("xdg-open stopped unexpectedly")},
        {"an opener still running", "", "sleep 3", open, QString()},
        {"an opener that ends well", "", "exit 0", open, QString()},
        // No file manager on this bus: its fallback opens the folder and fails the same way.
        {"the file manager fallback", "", "exit 4", reveal, QStringLiteral("the application could not do it")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        tool(QStringLiteral("xdg-email"), c.emailBody);
        tool(QStringLiteral("xdg-open"), c.openBody);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(run(c.call), c.expected);
        EXPECT_LT(clock.elapsed(), 2500) << "waited for the tool to end";
    }
    SystemDesktop::startedAfter = saved;
}

TEST(Desktop, MailTakesOnlyRegularFilesWithNamesEveryMailProgramReads)
{
    QTemporaryDir dir;
    const auto make = [&](const QString &name) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    };
    const QString plain = make(QStringLiteral("report.pdf"));
    const QString comma = make(QStringLiteral("a,b.txt"));
    const QString quote = make(QStringLiteral("it's.txt"));
    QDir(dir.path()).mkdir(QStringLiteral("folder"));

    EXPECT_TRUE(Desktop::canMail({plain}));
    EXPECT_FALSE(Desktop::canMail({}));
    EXPECT_FALSE(Desktop::canMail({plain, comma}));
    EXPECT_FALSE(Desktop::canMail({quote}));
    EXPECT_FALSE(Desktop::canMail({dir.filePath(QStringLiteral("folder"))}));
    EXPECT_FALSE(Desktop::canMail({dir.filePath(QStringLiteral("gone.txt"))}));
}

} // namespace

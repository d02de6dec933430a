#include "platform/Desktop.h"
#include "platform/SystemDesktop.h"
#include "PrivateApplications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <gtest/gtest.h>

#include <optional>

using namespace pondry;
using pondry::test::PrivateApplications;

namespace {

// Opening goes through GIO to the private desktop entries; mail goes to a stand-in xdg-email
// first on PATH, which logs its arguments with the recorder and then does what the test says.
class SystemDesktopTest : public ::testing::Test
{
protected:
    SystemDesktopTest()
        : m_apps(PrivateApplications::shared())
    {
        m_previousPath = qgetenv("PATH");
        m_previousQpa = qgetenv("QT_QPA_PLATFORM");
        m_previousFileManager = SystemDesktop::fileManagerService;
        // Pondry sets it for itself: what it launches never gets it.
        Desktop::noteOwnVariable(QStringLiteral("QT_QPA_PLATFORM"));
        mailer("exit 0");
        qputenv("PATH", m_tools.path().toUtf8() + ':' + m_previousPath);
        for (const char *log : {"opened.log", "browsed.log", "folders.log"})
            QFile::remove(m_apps.path(QString::fromLatin1(log)));
    }
    ~SystemDesktopTest() override
    {
        qputenv("PATH", m_previousPath);
        qputenv("QT_QPA_PLATFORM", m_previousQpa);
        SystemDesktop::fileManagerService = m_previousFileManager;
    }

    // The stand-in xdg-email: logs its call, then runs `then`.
    void mailer(const QByteArray &then)
    {
        PrivateApplications::writeProgram(m_tools.filePath("xdg-email"),
                                          "#!/bin/sh\n'" + m_apps.recorder().toUtf8() + "' '"
                                              + m_tools.filePath("mail.log").toUtf8() + "' \"$@\"\n" + then + '\n');
    }

    // The lines of a log once it has `expected` of them: the programs run on their own.
    QStringList logLines(const QString &path, int expected) const
    {
        QStringList lines;
        QTest::qWaitFor(
            [&] {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
                return lines.size() >= expected;
            },
            20000);
        return lines;
    }

    // Waits for the call's answer, however long the hand-off takes.
    QString run(const std::function<void(Desktop::Done)> &call, int bound = 20000)
    {
        std::optional<QString> error;
        call([&](const QString &e) { error = e; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return error.has_value(); }, bound)) << "no answer";
        return error.value_or(QStringLiteral("<not called>"));
    }

    QUrl file(const QString &name) const { return QUrl::fromLocalFile(m_apps.file(name)); }

    const PrivateApplications &m_apps;
    QTemporaryDir m_tools;
    QByteArray m_previousPath;
    QByteArray m_previousQpa;
    QString m_previousFileManager;
    SystemDesktop desktop;
};

TEST_F(SystemDesktopTest, OpensEachFileOnItsOwnWithoutPondrysOwnPlatformVariable)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Desktop::noteOwnVariable(QStringLiteral("QT_QPA_PLATFORM"));
    EXPECT_FALSE(Desktop::userEnvironment().contains(QStringLiteral("QT_QPA_PLATFORM")));

    EXPECT_EQ(run([&](Desktop::Done done) { desktop.open({file("a b.csv"), file("-c.csv")}, done); }), QString());
    QStringList lines = logLines(m_apps.path("opened.log"), 2);
    lines.sort();
    EXPECT_EQ(lines, (QStringList{m_apps.file("-c.csv") + " qpa=unset", m_apps.file("a b.csv") + " qpa=unset"}));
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
    const QStringList lines = logLines(m_apps.path("browsed.log"), 1);
    ASSERT_EQ(lines.size(), 1);
    // One argument with no space in it, followed by the recorder's note of the environment.
    EXPECT_EQ(lines[0].section(u' ', 0, 0),
              QStringLiteral("https://bucket.example/Q3%20Report%20%231%2050%25%20a+b%20&%20%C3%85sa.txt"
                             "?X-Amz-Signature=ab%2Bcd"));
}

TEST_F(SystemDesktopTest, MailAttachesEveryFile)
{
    EXPECT_EQ(run([&](Desktop::Done done) {
                  desktop.mail({QStringLiteral("/tmp/x.pdf"), QStringLiteral("/tmp/y z.txt")}, done);
              }),
              QString());
    const QStringList lines = logLines(m_tools.filePath("mail.log"), 1);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("--utf8|--attach|/tmp/x.pdf|--attach|/tmp/y z.txt")))
        << lines[0].toStdString();
}

TEST_F(SystemDesktopTest, AMissingToolIsReportedNotIgnored)
{
    QFile::remove(m_tools.filePath(QStringLiteral("xdg-email")));
    qputenv("PATH", m_tools.path().toUtf8());
    EXPECT_EQ(run([&](Desktop::Done done) { desktop.mail({QStringLiteral("/tmp/x.pdf")}, done); }),
              QStringLiteral("xdg-email is not installed"));
}

// xdg-email was counted as done once it had run 5 s: with no mail program on a busy machine it
// failed later, and no one was told. It alone knows whether a mail program took the files, so
// its end is waited for, however late.
TEST_F(SystemDesktopTest, MailIsWatchedUntilXdgEmailEndsAndItsFailureToldWithItsReason)
{
    const auto mail = [&](Desktop::Done done) { desktop.mail({QStringLiteral("/tmp/x.pdf")}, done); };
    struct Case
    {
        const char *what;
        QByteArray then;
        QString expected;
    };
    const QList<Case> cases{
        {"no mail program", "exit 3", QStringLiteral("no mail program is set up")},
        {"no mail program, found out after 6 s", "sleep 6; exit 3", QStringLiteral("no mail program is set up")},
        {"the mail program failed", "exit 4", QStringLiteral("the mail program could not do it")},
        {"another status", "exit 9", QStringLiteral("xdg-email ended with status 9")},
        {"a crash", "kill -SEGV $$", QStringLiteral("xdg-email stopped unexpectedly")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mailer(c.then);
        EXPECT_EQ(run(mail, 60000), c.expected);
    }

    // A mail program that xdg-email runs in place: nothing is told until it has the message.
    const QString go = m_tools.filePath("go");
    mailer("while [ ! -e '" + go.toUtf8() + "' ]; do sleep 0.05; done");
    std::optional<QString> answer;
    mail([&](const QString &e) { answer = e; });
    ASSERT_EQ(logLines(m_tools.filePath("mail.log"), int(cases.size()) + 1).size(), cases.size() + 1);
    QTest::qWait(0);
    EXPECT_FALSE(answer.has_value()) << "told before xdg-email ended";
    PrivateApplications::write(go, {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 20000));
    EXPECT_EQ(answer.value_or("<not called>"), QString());
}

// Opening was counted as done once xdg-open had run 5 s, and an application's own exit status
// reported as the open's failure. GIO tells at once whether there is an application and
// whether it started; the application then runs on its own.
TEST_F(SystemDesktopTest, AFailedOpenIsToldAtOnceWithItsReasonAndAStartedApplicationRunsOnItsOwn)
{
    const auto open = [&](const QUrl &url) { return run([&](Desktop::Done done) { desktop.open({url}, done); }); };
    EXPECT_EQ(open(file("letter.odt")), QStringLiteral("no application is set up to open it"));
    EXPECT_EQ(open(file("gone.csv")), QStringLiteral("the file could not be found"));
    EXPECT_EQ(open(QUrl(QStringLiteral("nowhere-scheme://host/x"))), QStringLiteral("no application is set up to open it"));
    // Of several files the first failure is told, and the others are opened all the same.
    EXPECT_EQ(run([&](Desktop::Done done) { desktop.open({file("letter.odt"), file("a b.csv")}, done); }),
              QStringLiteral("no application is set up to open it"));
    EXPECT_EQ(logLines(m_apps.path("opened.log"), 1), QStringList{m_apps.file("a b.csv") + " qpa=unset"});

    // Told as opened while the application runs; it fails only when the test lets it end.
    EXPECT_EQ(open(file("meeting.ics")), QString());
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(m_apps.path("lingering.started")); }, 20000));
    EXPECT_FALSE(QFile::exists(m_apps.path("lingering.ended")));
    PrivateApplications::write(m_apps.path("lingering.go"), {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(m_apps.path("lingering.ended")); }, 20000));
    for (const char *name : {"lingering.go", "lingering.started", "lingering.ended"})
        QFile::remove(m_apps.path(QString::fromLatin1(name)));
}

// A file manager's ShowItems on a bus name of the test's own, so that a file manager the
// machine has (one that the session bus would start) never answers in its place.
class FileManagerStandIn : public QDBusVirtualObject
{
public:
    explicit FileManagerStandIn(bool answers)
        : m_answers(answers)
        , m_connection(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QUuid::createUuid().toString()))
        , m_name(QStringLiteral("org.pondry.Test.FileManager%1").arg(QUuid::createUuid().toString(QUuid::Id128)))
    {
        EXPECT_TRUE(m_connection.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), this));
        EXPECT_TRUE(m_connection.registerService(m_name));
    }
    ~FileManagerStandIn() override
    {
        m_connection.unregisterService(m_name);
        m_connection.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(m_connection.name());
    }
    QString name() const { return m_name; }
    QStringList shown;

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.member() != QLatin1String("ShowItems"))
            return false;
        shown += message.arguments().value(0).toStringList();
        connection.send(m_answers ? message.createReply()
                                  : message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"),
                                                             QStringLiteral("cannot show")));
        return true;
    }

private:
    bool m_answers;
    QDBusConnection m_connection;
    QString m_name;
};

TEST_F(SystemDesktopTest, RevealAsksTheFileManagerAndOpensTheFolderWhenNoneShowsTheFiles)
{
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "the tests run on a session bus of their own";
    const QString item = m_apps.file("a b.csv");
    const auto reveal = [&] { return run([&](Desktop::Done done) { desktop.reveal({item}, done); }); };
    const QString folderLine = QDir(m_apps.file({})).absolutePath() + " qpa=unset";

    {
        FileManagerStandIn fileManager(true);
        SystemDesktop::fileManagerService = fileManager.name();
        EXPECT_EQ(reveal(), QString());
        EXPECT_EQ(fileManager.shown, QStringList{QUrl::fromLocalFile(item).toString(QUrl::FullyEncoded)});
        EXPECT_FALSE(QFile::exists(m_apps.path("folders.log"))) << "the folder opened too";
    }
    {
        FileManagerStandIn fileManager(false);
        SystemDesktop::fileManagerService = fileManager.name();
        EXPECT_EQ(reveal(), QString());
        EXPECT_EQ(fileManager.shown.size(), 1);
        EXPECT_EQ(logLines(m_apps.path("folders.log"), 1), QStringList{folderLine});
    }
    // No file manager on the bus at all.
    SystemDesktop::fileManagerService = QStringLiteral("org.pondry.Test.NoFileManager%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    EXPECT_EQ(reveal(), QString());
    EXPECT_EQ(logLines(m_apps.path("folders.log"), 2), (QStringList{folderLine, folderLine}));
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

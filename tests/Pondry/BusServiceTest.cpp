// The D-Bus face of the running Pondry, on the test's own session bus: what the methods hand to
// the program, what comes back, and who counts as the user's own command line.

#include "Shell/BusService.h"
#include "Shell/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingReply>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace pondry;

// Each request the service accepts is recorded in m_requests, with its trust flag at the same
// index in m_trusted. The handler answers at once with m_answer, so a test sets m_answer before it
// makes the call.
class BusServiceTest : public ::testing::Test
{
protected:
    BusServiceTest()
        : m_service([this](const LaunchRequest &request, bool trusted, std::function<void(const RequestResult &)> done) {
            m_requests.append(request);
            m_trusted.append(trusted);
            done(m_answer);
        })
    {
        // An EXPECT, because the ASSERT macros cannot be used in a constructor. A failed export is
        // recorded and the test body still runs.
        EXPECT_TRUE(m_service.exportOn(QDBusConnection::sessionBus()));
    }
    // The session bus connection is shared by the whole process, so the path has to be free again
    // before the next test's fixture exports its own service there.
    ~BusServiceTest() override { QDBusConnection::sessionBus().unregisterObject(SingleInstance::objectPath); }

    // dbus-send is another program: not the user's `pondry` command line.
    std::pair<int, QString> dbusSend(const QStringList &methodAndArguments)
    {
        QProcess send;
        // The call is addressed to the connection's unique name, so the test needs no well-known
        // name on the bus. With --print-reply dbus-send waits for the answer, which is what makes
        // its exit code and output usable here.
        QStringList args{"--session", "--print-reply", "--dest=" + QDBusConnection::sessionBus().baseService(),
                         SingleInstance::objectPath};
        args.append(methodAndArguments);
        send.start(QStringLiteral("dbus-send"), args);
        // The reply needs this thread's event loop, so wait by spinning it.
        EXPECT_TRUE(QTest::qWaitFor([&] { return send.state() == QProcess::NotRunning; }, 20000));
        // Both streams are joined so that a test can look for its text without caring whether
        // dbus-send printed a reply or an error.
        return {send.exitCode(), QString::fromUtf8(send.readAllStandardOutput() + send.readAllStandardError())};
    }

    RequestResult m_answer;
    QList<LaunchRequest> m_requests;
    QList<bool> m_trusted;
    // Declared last, so the answer and the two lists exist before the service that holds the
    // handler, and are destroyed after it.
    BusService m_service;
};

TEST_F(BusServiceTest, ShareLinkRequestsFromOtherProgramsAreNotTrusted)
{
    m_answer.link = QStringLiteral("https://share.example/s/1");
    // dbus-send splits an array at the commas, so /tmp/a,/tmp/b arrives as two files. The strings
    // after it are title, link type and expiration, and the boolean is the wish to copy the link.
    const auto [status, output] = dbusSend({"org.pondry.Pondry.CreateShareLink", "array:string:/tmp/a,/tmp/b",
                                            "string:Title", "string:download", "string:never", "boolean:false"});
    EXPECT_EQ(status, 0) << qPrintable(output);
    EXPECT_TRUE(output.contains("https://share.example/s/1")) << qPrintable(output);
    ASSERT_EQ(m_requests.size(), 1);
    // The missing trust does not make the service refuse: the call above succeeded and carried the
    // link back. The flag only tells the handler who is asking, and what follows from it is
    // decided there.
    EXPECT_FALSE(m_trusted[0]);
    const LaunchRequest &r = m_requests[0];
    EXPECT_EQ(r.kind, LaunchRequest::Kind::createShareLink);
    EXPECT_EQ(r.files, (QStringList{"/tmp/a", "/tmp/b"}));
    EXPECT_EQ(r.linkTitle, "Title");
    EXPECT_EQ(r.linkType, "download");
    EXPECT_EQ(r.expiration, "never");
    EXPECT_FALSE(r.copyLink);
}

TEST_F(BusServiceTest, AShareLinkComesBackWithTheServicesNotice)
{
    m_answer.link = QStringLiteral("https://share.example/s/1");
    m_answer.notice = QStringLiteral("This link expires after 7 days, the longest the service allows.");
    // An empty title is a valid argument. Link and notice have to come back in the same reply,
    // since the caller makes just this one call.
    const auto [status, output] = dbusSend({"org.pondry.Pondry.CreateShareLink", "array:string:/tmp/a", "string:",
                                            "string:page", "string:never", "boolean:true"});
    EXPECT_EQ(status, 0) << qPrintable(output);
    EXPECT_TRUE(output.contains("https://share.example/s/1")) << qPrintable(output);
    EXPECT_TRUE(output.contains(m_answer.notice)) << qPrintable(output);
}

TEST_F(BusServiceTest, OversizedCallsAreRefusedAndTheServiceStillAnswers)
{
    // A connection of its own, so that the large messages really travel over the bus to the
    // service.
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "big-caller");
    const auto call = [&](const QString &method, const QVariantList &arguments) {
        QDBusMessage message = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                              SingleInstance::objectPath,
                                                              SingleInstance::interfaceName, method);
        message.setArguments(arguments);
        // The service answers on this same thread, so a blocking call would wait for a reply that
        // cannot be produced. The call is sent asynchronously and the event loop is spun until it
        // finishes.
        QDBusPendingCall pending = caller.asyncCall(message, 60000);
        EXPECT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 60000)) << qPrintable(method);
        return pending.reply();
    };
    // The first URL is 25 characters of prefix and 65,536 letters, so 65,561 in all, barely over
    // 64 KiB. The second case breaks no limit by its count of names but by their sum: 17 names of
    // 1 MiB and one slash each. The third is far beyond either.
    const struct
    {
        const char *what;
        QString method;
        QVariantList arguments;
    } refused[] = {
        {"one URL over 64 KiB", "OpenUrl", {"pondry://shelf/add?file=/" + QString(64 * 1024, u'a')}},
        {"17 MiB of file names", "AddFiles", {QStringList(17, "/" + QString(1024 * 1024, u'a'))}},
        {"a 70 MB URL", "OpenUrl", {"pondry://settings?" + QString(70'000'000, u'a')}},
    };
    for (const auto &c : refused) {
        const QDBusMessage reply = call(c.method, c.arguments);
        EXPECT_EQ(reply.errorName(), "org.freedesktop.DBus.Error.LimitsExceeded") << c.what;
        // The refusal comes before the handler, so no request may have been recorded.
        EXPECT_TRUE(m_requests.isEmpty()) << c.what;
        // Still listening.
        const QDBusMessage after = call("Reopen", {});
        EXPECT_EQ(after.type(), QDBusMessage::ReplyMessage) << c.what << ": " << qPrintable(after.errorMessage());
        // Only the Reopen call may be in the list. It is cleared below so that the next case
        // starts from an empty one.
        EXPECT_EQ(m_requests.size(), 1) << c.what;
        m_requests.clear();
    }
    // Just within the limits.
    EXPECT_EQ(call("OpenUrl", {"pondry://shelf/add?file=/" + QString(60 * 1024, u'a')}).type(),
              QDBusMessage::ReplyMessage);
    QDBusConnection::disconnectFromBus("big-caller");
}

TEST_F(BusServiceTest, ThisProgramsOwnCallsAreTrusted)
{
    // A second connection of this very program: the same executable as the service's.
    QDBusConnection caller = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "caller");
    // The same object and interface as in the dbus-send tests; what differs is the process that
    // calls.
    QDBusMessage call = QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(),
                                                       SingleInstance::objectPath, SingleInstance::interfaceName,
                                                       "TakeFilesFromShelf");
    // The single argument asks for the shelf to be closed as well, and is checked as closeShelf
    // below.
    call.setArguments({true});
    m_answer.files = {"/tmp/a", "/tmp/b"};
    QDBusPendingCall pending = caller.asyncCall(call);
    ASSERT_TRUE(QTest::qWaitFor([&] { return pending.isFinished(); }, 10000));
    ASSERT_FALSE(pending.isError()) << qPrintable(pending.error().message());
    EXPECT_EQ(pending.reply().arguments().value(0).toStringList(), (QStringList{"/tmp/a", "/tmp/b"}));
    // Comparing the whole list also proves that exactly one request came in, which makes the index
    // into m_requests below valid.
    ASSERT_EQ(m_trusted, QList<bool>{true});
    EXPECT_TRUE(m_requests[0].closeShelf);
    QDBusConnection::disconnectFromBus("caller");
}

TEST_F(BusServiceTest, FailuresComeBackAsErrorsWithTheirMessage)
{
    // The handler fails whatever it is asked, so the path in the call plays no part in the
    // outcome.
    m_answer = RequestResult::failure(QStringLiteral("No files or text were provided."));
    const auto [status, output] = dbusSend({"org.pondry.Pondry.AddFiles", "array:string:/no/such"});
    EXPECT_NE(status, 0);
    EXPECT_TRUE(output.contains("org.pondry.Pondry.Error.Failed")) << qPrintable(output);
    EXPECT_TRUE(output.contains("No files or text were provided.")) << qPrintable(output);

    // A default answer counts as success, so the calls below are expected to exit with 0.
    m_answer = {};
    const auto methods = std::vector<std::pair<QStringList, LaunchRequest::Kind>>{
        {{"org.pondry.Pondry.OpenUrl", "string:pondry://settings"}, LaunchRequest::Kind::openUrls},
        {{"org.pondry.Pondry.Reopen"}, LaunchRequest::Kind::reopen},
        {{"org.pondry.Pondry.PutFilesOnShelf", "array:string:/tmp/a", "boolean:true"}, LaunchRequest::Kind::putFilesOnShelf},
        {{"org.pondry.Pondry.NewShelf"}, LaunchRequest::Kind::newShelf},
        {{"org.pondry.Pondry.PasteIntoNewShelf"}, LaunchRequest::Kind::pasteIntoNewShelf},
        {{"org.pondry.Pondry.BringBackLastShelf"}, LaunchRequest::Kind::bringBackLastShelf},
        {{"org.pondry.Pondry.Quit"}, LaunchRequest::Kind::quit},
    };
    for (const auto &[call, kind] : methods) {
        // Needed in the first round too, because the failed AddFiles call above was recorded like
        // the others.
        m_requests.clear();
        EXPECT_EQ(dbusSend(call).first, 0) << qPrintable(call.first());
        ASSERT_EQ(m_requests.size(), 1) << qPrintable(call.first());
        EXPECT_EQ(m_requests[0].kind, kind) << qPrintable(call.first());
    }
}

} // namespace

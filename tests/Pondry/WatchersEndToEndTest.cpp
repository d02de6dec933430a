// The watchers inside the real pondry program under the test's X server and session bus: a file
// dropped into a watched folder, copies made by other programs, and screenshots, taken through
// the program or saved into the watched screenshot folder.

#include "Shell/SingleInstance.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace pondry;

class WatchersEndToEndTest : public ::testing::Test
{
protected:
    WatchersEndToEndTest()
    {
        for (const char *dir : {"data", "config", "xdg-data", "inbox"})
            QDir(m_root.path()).mkpath(QString::fromLatin1(dir));
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("PONDRY_DATA_DIR", m_root.filePath("data"));
        m_env.insert("XDG_CONFIG_HOME", m_root.filePath("config"));
        m_env.insert("XDG_DATA_HOME", m_root.filePath("xdg-data"));
        m_env.insert("PONDRY_ALERT_LOG", m_root.filePath("alerts.jsonl"));
        m_env.remove("QT_QPA_PLATFORM");
        write(m_root.filePath("data/settings.json"),
              R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": "1.0",
                  "clipboardHistoryEnabled": true})");
    }

    ~WatchersEndToEndTest() override
    {
        if (m_running && m_running->state() != QProcess::NotRunning) {
            m_running->kill();
            m_running->waitForFinished(5000);
        }
    }

    static bool nameOwned()
    {
        return QDBusConnection::sessionBus().interface()->isServiceRegistered(SingleInstance::serviceName).value();
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QJsonDocument read(const QString &name) const
    {
        QFile f(m_root.filePath("data/" + name));
        return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()) : QJsonDocument();
    }

    void start()
    {
        ASSERT_FALSE(nameOwned()) << "another Pondry owns the name";
        m_running = std::make_unique<QProcess>();
        m_running->setProcessEnvironment(m_env);
        m_running->start(QStringLiteral(PONDRY_EXECUTABLE), {});
        ASSERT_TRUE(m_running->waitForStarted());
        ASSERT_TRUE(QTest::qWaitFor([] { return nameOwned(); }, 15000)) << m_running->readAllStandardError().data();
        QProcess ping;
        ping.setProcessEnvironment(m_env);
        ping.start(QStringLiteral(PONDRY_EXECUTABLE), {QStringLiteral("pondry://nothing-here")});
        ASSERT_TRUE(ping.waitForFinished(30000));
    }

    void quit()
    {
        QProcess process;
        process.setProcessEnvironment(m_env);
        process.start(QStringLiteral(PONDRY_EXECUTABLE), {QStringLiteral("--quit")});
        process.waitForFinished(30000);
        ASSERT_TRUE(m_running->waitForFinished(15000));
    }

    // The URLs of the items on the open shelves in "shelves.json".
    QStringList shelvedUrls() const
    {
        QStringList urls;
        for (const QJsonValue &shelf : read(QStringLiteral("shelves.json")).object()[QStringLiteral("open")].toArray()) {
            for (const QJsonValue &item : shelf[QStringLiteral("items")].toArray())
                urls.append(item[QStringLiteral("url")].toString());
        }
        return urls;
    }

    void copyWithXclip(const QByteArray &text)
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                              QStringLiteral("-t"), QStringLiteral("UTF8_STRING"), QStringLiteral("-i")});
        ASSERT_TRUE(xclip.waitForStarted(5000));
        xclip.write(text);
        xclip.closeWriteChannel();
        ASSERT_TRUE(xclip.waitForFinished(5000));
    }

    void writeSettings(const QJsonObject &extra)
    {
        QJsonObject settings{{"askedLaunchAtLogin", true}, {"hasSeenQuickStart", true}, {"lastSeenVersion", "1.0"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            settings.insert(it.key(), it.value());
        write(m_root.filePath("data/settings.json"), QJsonDocument(settings).toJson());
    }

    QTemporaryDir m_root;
    QProcessEnvironment m_env;
    std::unique_ptr<QProcess> m_running;
};

TEST_F(WatchersEndToEndTest, AFileDroppedIntoAWatchedFolderLandsOnAShelf)
{
    const QString inbox = m_root.filePath("inbox");
    write(inbox + "/already-there.txt", "old");
    QJsonObject record{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                       {"path", inbox},
                       {"enabled", true},
                       {"rules", QJsonArray()},
                       {"matchAll", true},
                       {"caseSensitive", false},
                       {"delayProcessing", true},
                       {"newShelfPerFile", false},
                       {"includeSubfolders", false},
                       {"isScreenshotFolder", false}};
    write(m_root.filePath("data/watched.json"), QJsonDocument(QJsonArray{record}).toJson());
    start();

    write(inbox + "/arrived.txt", "new");
    const QString arrived = QUrl::fromLocalFile(inbox + "/arrived.txt").toString();
    // The settle time is 3 s; the shelf follows a tick later and "shelves.json" half a second on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelvedUrls().contains(arrived); }, 15000)) << shelvedUrls().join(' ').toStdString();
    EXPECT_FALSE(shelvedUrls().contains(QUrl::fromLocalFile(inbox + "/already-there.txt").toString()));
    quit();
}

// Needs the pasteboard import in the program, which turns the copied text into a file.
TEST_F(WatchersEndToEndTest, TextCopiedByAnotherProgramIsRecordedAndASecretCopyIsNot)
{
    start();
    const auto entries = [this] { return read(QStringLiteral("clipboard.json")).array(); };
    copyWithXclip("copied elsewhere");
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries().size() == 1; }, 10000));

    QProcess secret;
    secret.start(QStringLiteral(COPY_HELPER),
                 {QStringLiteral("--format"), QStringLiteral("x-kde-passwordManagerHint=secret"), QStringLiteral("hunter2")});
    ASSERT_TRUE(secret.waitForReadyRead(10000));
    copyWithXclip("after the secret");
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries().size() == 2; }, 10000));
    for (const QJsonValue &entry : entries()) {
        QFile file(QUrl(entry[QStringLiteral("url")].toString()).toLocalFile());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_NE(file.readAll(), QByteArray("hunter2"));
    }
    secret.closeWriteChannel();
    secret.waitForFinished(5000);
    quit();
}

TEST_F(WatchersEndToEndTest, AScreenshotTakenThroughTheProgramLandsOnAShelf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("scrot")).isEmpty()
        && QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        GTEST_SKIP() << "no capture tool of the table is installed";
    // Capture the Whole Screen on Ctrl+Alt+S: S is key 1, Ctrl 0x400 and Alt 0x800.
    writeSettings({{"shortcuts", QJsonObject{{"captureScreen", QJsonObject{{"keyCode", 1}, {"modifiers", 3072}}}}}});
    start();
    QProcess key;
    key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+s")});
    ASSERT_TRUE(key.waitForFinished(10000));
    const QString folder = m_root.filePath("data/Screenshots");
    const auto captured = [&] {
        for (const QString &url : shelvedUrls()) {
            const QString path = QUrl(url).toLocalFile();
            if (QFileInfo(path).absolutePath() == folder)
                return path;
        }
        return QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !captured().isEmpty(); }, 15000)) << shelvedUrls().join(' ').toStdString();
    EXPECT_TRUE(QFileInfo(captured()).fileName().startsWith(QStringLiteral("Screenshot ")));
    EXPECT_FALSE(QImage(captured()).isNull());
    quit();
}

TEST_F(WatchersEndToEndTest, AScreenshotSavedIntoTheWatchedFolderLandsOnAShelf)
{
    const QString shots = m_root.filePath("shots");
    QDir().mkpath(shots);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(shots + "/Screenshot from 2026-12-16 09-00-00.png"));
    writeSettings({{"screenshotMonitoring", true}, {"screenshotMonitorPath", shots}});
    start();

    write(shots + "/notes.txt", "not a screenshot");
    ASSERT_TRUE(image.save(shots + "/Screenshot from 2026-12-16 10-00-00.png"));
    const QString fresh =
        QUrl::fromLocalFile(shots + "/Screenshot from 2026-12-16 10-00-00.png").toString(QUrl::FullyEncoded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelvedUrls().contains(fresh); }, 10000)) << shelvedUrls().join(' ').toStdString();
    quit();
    // Neither the screenshot that was there before nor the text file.
    EXPECT_EQ(shelvedUrls(), QStringList{fresh});
}

} // namespace

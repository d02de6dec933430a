// The watchers inside the real pondry program under the test's X server and session bus: a file
// dropped into a watched folder, copies made by other programs, and screenshots, taken through
// the program or saved into the watched screenshot folder.

#include "support/RunningPondry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <signal.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace {

using pondry::test::RunningPondry;

class WatchersEndToEndTest : public ::testing::Test
{
protected:
    WatchersEndToEndTest() { QDir().mkpath(m_pondry.path("inbox")); }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    // "inbox" as the one watched folder, waiting until files stop arriving.
    void watchInbox()
    {
        QJsonObject record{{"id", QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()},
                           {"path", m_pondry.path("inbox")},
                           {"enabled", true},
                           {"rules", QJsonArray()},
                           {"matchAll", true},
                           {"caseSensitive", false},
                           {"delayProcessing", true},
                           {"newShelfPerFile", false},
                           {"includeSubfolders", false},
                           {"isScreenshotFolder", false}};
        write(m_pondry.path("data/watched.json"), QJsonDocument(QJsonArray{record}).toJson());
    }

    QJsonDocument read(const QString &name) const { return QJsonDocument::fromJson(m_pondry.read("data/" + name)); }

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

    // Another program's copy. xclip stays in the foreground, so that its offer ends with the test
    // instead of going on owning the clipboard for the tests after it.
    void copyWithXclip(const QByteArray &text)
    {
        auto xclip = std::make_unique<QProcess>();
        xclip->start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"),
                                               QStringLiteral("clipboard"), QStringLiteral("-t"),
                                               QStringLiteral("UTF8_STRING"), QStringLiteral("-i")});
        ASSERT_TRUE(xclip->waitForStarted(5000));
        xclip->write(text);
        xclip->closeWriteChannel();
        m_copies.push_back(std::move(xclip));
    }

    // The texts of the history's entries, newest first, as their files hold them.
    QStringList entryTexts() const
    {
        QStringList texts;
        for (const QJsonValue &entry : read(QStringLiteral("clipboard.json")).array()) {
            QFile file(QUrl(entry[QStringLiteral("url")].toString()).toLocalFile());
            texts.append(file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString());
        }
        return texts;
    }

    // What the clipboard holds now, as another program reads it.
    static QByteArray clipboardText()
    {
        QProcess xclip;
        xclip.start(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
        return xclip.waitForFinished(5000) ? xclip.readAllStandardOutput() : QByteArray();
    }

    void writeSettings(const QJsonObject &extra)
    {
        QJsonObject settings{{"askedLaunchAtLogin", true}, {"hasSeenQuickStart", true}, {"lastSeenVersion", "1.0"}};
        for (auto it = extra.begin(); it != extra.end(); ++it)
            settings.insert(it.key(), it.value());
        m_pondry.writeSettings(QJsonDocument(settings).toJson());
    }

    RunningPondry m_pondry{R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": "1.0",
                               "clipboardHistoryEnabled": true})"};
    std::vector<std::unique_ptr<QProcess>> m_copies;
};

TEST_F(WatchersEndToEndTest, AFileDroppedIntoAWatchedFolderLandsOnAShelf)
{
    const QString inbox = m_pondry.path("inbox");
    write(inbox + "/already-there.txt", "old");
    watchInbox();
    ASSERT_TRUE(m_pondry.start());

    write(inbox + "/arrived.txt", "new");
    const QString arrived = QUrl::fromLocalFile(inbox + "/arrived.txt").toString();
    // The settle time is 3 s; the shelf follows a tick later and "shelves.json" half a second on.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelvedUrls().contains(arrived); }, 15000)) << shelvedUrls().join(' ').toStdString();
    EXPECT_FALSE(shelvedUrls().contains(QUrl::fromLocalFile(inbox + "/already-there.txt").toString()));
    ASSERT_TRUE(m_pondry.quit());
}

// A file seen arriving is kept on record until it is on a saved shelf: a program killed during the
// settle time offers it at its next start. What arrived while it was not running stays known.
TEST_F(WatchersEndToEndTest, AFileSeenJustBeforeTheProgramWasKilledIsOfferedAtTheNextStart)
{
    const QString inbox = m_pondry.path("inbox");
    write(inbox + "/already-there.txt", "old");
    watchInbox();
    ASSERT_TRUE(m_pondry.start());

    write(inbox + "/arrived.txt", "new");
    const auto recorded = [&] { return m_pondry.read("data/watched-pending.json").contains("arrived.txt"); };
    ASSERT_TRUE(QTest::qWaitFor(recorded, 5000)) << "the arrival was not recorded";
    m_pondry.process()->kill();
    ASSERT_TRUE(m_pondry.process()->waitForFinished(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pondry.nameOwned(); }, 5000));
    const QString arrived = QUrl::fromLocalFile(inbox + "/arrived.txt").toString();
    ASSERT_FALSE(shelvedUrls().contains(arrived)) << "killed within the settle time";
    write(inbox + "/while-not-running.txt", "unseen");

    ASSERT_TRUE(m_pondry.start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelvedUrls().contains(arrived); }, 15000)) << shelvedUrls().join(' ').toStdString();
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(shelvedUrls(), QStringList{arrived});
}

// An arrival is on record before the folder is even listed, so that a kill -9 any time after the
// notice keeps it. The test's own inotify instance sees, in the order they happened, the program
// open the folder to list it and write "watched-pending.json"; the program is killed as soon as
// the arrival is on record.
TEST_F(WatchersEndToEndTest, AnArrivalIsOnRecordBeforeTheFolderIsListedAndSurvivesAKill)
{
    const QString inbox = m_pondry.path("inbox");
    watchInbox();
    ASSERT_TRUE(m_pondry.start());
    // The first listing is made once the program runs; a file seen landing on a shelf shows it is
    // done, and the shelves file has it once nothing of it is pending any more.
    write(inbox + "/first.txt", "first");
    const QString first = QUrl::fromLocalFile(inbox + "/first.txt").toString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return shelvedUrls().contains(first); }, 20000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pondry.read("data/watched-pending.json").contains("first.txt"); },
                                10000));

    const int events = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(events, 0);
    const int folderWatch = ::inotify_add_watch(events, QFile::encodeName(inbox).constData(), IN_OPEN);
    const int dataWatch = ::inotify_add_watch(events, QFile::encodeName(m_pondry.dataPath()).constData(),
                                              IN_MOVED_TO | IN_CLOSE_WRITE);
    ASSERT_GE(folderWatch, 0);
    ASSERT_GE(dataWatch, 0);
    write(inbox + "/arrived.txt", "new");
    bool listed = false;
    bool recorded = false;
    const bool seen = QTest::qWaitFor([&] {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t size; !recorded && (size = ::read(events, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < size && !recorded;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                if (event->wd == folderWatch && (event->mask & IN_ISDIR) && event->len == 0)
                    listed = true; // the folder itself opened
                if (event->wd == dataWatch && event->len > 0 && QByteArray(event->name) == "watched-pending.json")
                    recorded = m_pondry.read("data/watched-pending.json").contains("arrived.txt");
            }
        }
        return recorded;
    }, 15000);
    if (recorded)
        m_pondry.process()->kill();
    ::close(events);
    ASSERT_TRUE(seen) << "the arrival was never recorded";
    EXPECT_FALSE(listed) << "the arrival was recorded only after the folder was listed";
    ASSERT_TRUE(m_pondry.process()->waitForFinished(5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_pondry.nameOwned(); }, 5000));
    const QString arrived = QUrl::fromLocalFile(inbox + "/arrived.txt").toString();
    ASSERT_FALSE(shelvedUrls().contains(arrived));

    ASSERT_TRUE(m_pondry.start());
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelvedUrls().contains(arrived); }, 15000)) << shelvedUrls().join(' ').toStdString();
    ASSERT_TRUE(m_pondry.quit());
}

// Needs the pasteboard import in the program, which turns the copied text into a file.
TEST_F(WatchersEndToEndTest, TextCopiedByAnotherProgramIsRecordedAndASecretCopyIsNot)
{
    ASSERT_TRUE(m_pondry.start());
    const auto entries = [this] { return read(QStringLiteral("clipboard.json")).array(); };
    copyWithXclip("copied elsewhere");
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries().size() == 1; }, 10000));

    QProcess secret;
    secret.start(QStringLiteral(COPY_HELPER),
                 {QStringLiteral("--format"), QStringLiteral("x-kde-passwordManagerHint=secret"), QStringLiteral("hunter2")});
    ASSERT_TRUE(secret.waitForReadyRead(10000));
    copyWithXclip("after the secret");
    ASSERT_TRUE(QTest::qWaitFor([&] { return entries().size() >= 2; }, 10000));
    // When the second owner takes the clipboard while the first one's notice is being read (a
    // slow or loaded machine), that read gets the second owner's text and its own notice records
    // it again; the secret is never recorded either way.
    const QString texts = entryTexts().join(" | ");
    EXPECT_TRUE(texts == "after the secret | copied elsewhere"
                || texts == "after the secret | after the secret | copied elsewhere")
        << texts.toStdString();
    secret.closeWriteChannel();
    secret.waitForFinished(5000);
    ASSERT_TRUE(m_pondry.quit());
}

// Two copies made while the program was busy: it hears of both owners only once the second
// holds the clipboard. The first owner's text is gone with it; the second's is recorded once, not
// once for each notice.
TEST_F(WatchersEndToEndTest, CopiesMadeWhileTheProgramWasBusyRecordTheTextStillThereOnce)
{
    ASSERT_TRUE(m_pondry.start());
    copyWithXclip("before");
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryTexts().size() == 1; }, 10000));

    const pid_t pid = pid_t(m_pondry.process()->processId());
    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    QProcess first;
    first.start(QStringLiteral(COPY_HELPER), {QStringLiteral("gone before it was read")});
    const bool firstOwned = first.waitForReadyRead(10000);
    copyWithXclip("still there");
    const bool secondOwned = QTest::qWaitFor([] { return clipboardText() == "still there"; }, 10000);
    ASSERT_EQ(::kill(pid, SIGCONT), 0);
    ASSERT_TRUE(firstOwned);
    ASSERT_TRUE(secondOwned);
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryTexts().size() >= 2; }, 10000));

    // Changes are recorded one after another: once a later copy is on record, so is all before it.
    copyWithXclip("after");
    ASSERT_TRUE(QTest::qWaitFor([&] { return entryTexts().value(0) == "after"; }, 10000))
        << entryTexts().join(" | ").toStdString();
    EXPECT_EQ(entryTexts().join(" | ").toStdString(), "after | still there | before");
    first.closeWriteChannel();
    first.waitForFinished(5000);
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(WatchersEndToEndTest, AScreenshotTakenThroughTheProgramLandsOnAShelf)
{
    if (QStandardPaths::findExecutable(QStringLiteral("scrot")).isEmpty()
        && QStandardPaths::findExecutable(QStringLiteral("import")).isEmpty())
        GTEST_SKIP() << "no capture tool of the table is installed";
    // Capture the Whole Screen on Ctrl+Alt+S: S is key 1, Ctrl 0x400 and Alt 0x800.
    writeSettings({{"shortcuts", QJsonObject{{"captureScreen", QJsonObject{{"keyCode", 1}, {"modifiers", 3072}}}}}});
    ASSERT_TRUE(m_pondry.start());
    QProcess key;
    key.start(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+s")});
    ASSERT_TRUE(key.waitForFinished(10000));
    const QString folder = m_pondry.path("data/Screenshots");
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
    ASSERT_TRUE(m_pondry.quit());
}

TEST_F(WatchersEndToEndTest, AScreenshotSavedIntoTheWatchedFolderLandsOnAShelf)
{
    const QString shots = m_pondry.path("shots");
    QDir().mkpath(shots);
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(shots + "/Screenshot from 2026-12-16 09-00-00.png"));
    writeSettings({{"screenshotMonitoring", true}, {"screenshotMonitorPath", shots}});
    ASSERT_TRUE(m_pondry.start());

    write(shots + "/notes.txt", "not a screenshot");
    ASSERT_TRUE(image.save(shots + "/Screenshot from 2026-12-16 10-00-00.png"));
    const QString fresh =
        QUrl::fromLocalFile(shots + "/Screenshot from 2026-12-16 10-00-00.png").toString(QUrl::FullyEncoded);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shelvedUrls().contains(fresh); }, 10000)) << shelvedUrls().join(' ').toStdString();
    ASSERT_TRUE(m_pondry.quit());
    // Neither the screenshot that was there before nor the text file.
    EXPECT_EQ(shelvedUrls(), QStringList{fresh});
}

} // namespace

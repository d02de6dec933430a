// Sharing inside the real pondry program under the test's X server and session bus (with its
// unlocked keyring): an S3 store set up by typing into the Services pane, a file shared from a
// shelf, the link on the clipboard and the record in "history.json", then the upload deleted
// from the Shared Links window after a restart, off the server and out of the history.

#include "support/FakeS3Server.h"
#include "support/MotoServer.h"
#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

using pondry::test::FakeS3Server;
using pondry::test::MotoServer;
using pondry::test::RunningPondry;
using pondry::test::geometryOf;
using pondry::test::runProgram;
using pondry::test::xdotool;

class SharingEndToEndTest : public ::testing::Test
{
protected:
    QJsonDocument read(const QString &name) const { return QJsonDocument::fromJson(m_pondry.read("data/" + name)); }

    int pondry(const QStringList &arguments) { return m_pondry.pondry(arguments).exitCode; }

    QStringList visibleWindows() const { return m_pondry.windows(); }

    QString waitForWindow(const QString &name)
    {
        QString found;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                found = xdotool({"search", "--onlyvisible", "--name", name}).section(u'\n', 0, 0).trimmed();
                return !found.isEmpty();
            },
            10000))
            << "no window " << name.toStdString();
        return found;
    }

    void keys(const QStringList &names)
    {
        for (const QString &key : names) {
            xdotool({"key", key});
            QTest::qWait(60);
        }
    }

    void type(const QString &text)
    {
        xdotool({"key", "ctrl+a"});
        xdotool({"type", "--delay", "5", text});
        QTest::qWait(60);
    }

    // Sets up an S3 store on the server by typing into the Services pane as a user would.
    void setUpS3(const MotoServer &moto) { setUpS3(moto.endpoint(), moto.accessKey(), moto.secretKey()); }
    void setUpS3(const QUrl &endpoint, const QString &accessKey, const QString &secretKey)
    {
        // The Services section, the last row (Amazon S3: no OAuth client ids in this build), then
        // its fields in order: endpoint, region, bucket, access key, secret key.
        ASSERT_EQ(pondry({"pondry://settings"}), 0);
        const QString settings = waitForWindow(QStringLiteral("Pondry Settings"));
        ASSERT_FALSE(settings.isEmpty());
        const QRect frame = geometryOf(settings);
        xdotool({"mousemove", QString::number(frame.left() + 60), QString::number(frame.top() + 40), "click", "1"});
        QTest::qWait(200);
        keys({"Home", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Down"});
        QTest::qWait(300);
        keys({"Tab", "End", "Tab", "Tab", "Tab"});
        type(endpoint.toString());
        keys({"Tab"});
        type(QStringLiteral("us-east-1"));
        keys({"Tab"});
        type(QStringLiteral("pondry-e2e"));
        keys({"Tab"});
        type(accessKey);
        keys({"Tab"});
        type(secretKey);
        keys({"Tab"}); // the secret's field is finished: now it goes to the keyring

        // The settings reach "services.json" without the secret, which the keyring holds.
        const auto s3 = [&] { return read(QStringLiteral("services.json")).object()[QStringLiteral("s3")].toObject(); };
        ASSERT_TRUE(QTest::qWaitFor([&] { return s3()[QStringLiteral("accessKey")] == accessKey; }, 10000))
            << QJsonDocument(s3()).toJson().constData();
        EXPECT_EQ(s3()[QStringLiteral("endpoint")].toString(), endpoint.toString());
        EXPECT_EQ(s3()[QStringLiteral("bucket")].toString(), QStringLiteral("pondry-e2e"));
        EXPECT_EQ(s3()[QStringLiteral("secretKey")].toString(), QString());
        xdotool({"key", "--window", settings, "Escape"});
    }

    // moto_server with the test's bucket, then the program with an S3 store on it, set up in its
    // Services pane.
    void startWithS3(MotoServer &moto)
    {
        QString error;
        ASSERT_TRUE(moto.start(&error) && moto.prepare(QStringLiteral("pondry-e2e"), &error)) << error.toStdString();
        ASSERT_TRUE(m_pondry.start());
        ASSERT_NO_FATAL_FAILURE(setUpS3(moto));
    }

    // A picture of the window for whoever looks at the run, kept when PONDRY_E2E_FRAMES names a
    // folder.
    static void keepFrame(const QString &window, const QString &name)
    {
        const QString folder = qEnvironmentVariable("PONDRY_E2E_FRAMES");
        if (!folder.isEmpty())
            runProgram(QStringLiteral("import"), {"-window", window, folder + u'/' + name + QStringLiteral(".png")});
    }

    static QString clipboard() { return runProgram(QStringLiteral("xclip"), {"-o", "-selection", "clipboard"}).trimmed(); }

    // The share link once it is on the clipboard; empty, and a failure, when none came.
    QString waitForLink(const MotoServer &moto)
    {
        QString link;
        const bool came = QTest::qWaitFor(
            [&] {
                link = clipboard();
                return link.startsWith(moto.endpoint().toString());
            },
            30000);
        EXPECT_TRUE(came) << "clipboard: " << link.toStdString();
        return came ? link : QString();
    }

    // Once the shelf's panel has come to rest at a frame that `wanted` takes.
    static bool waitForRest(const QString &shelf, const std::function<bool(const QRect &)> &wanted, QRect *frame = nullptr)
    {
        QRect now, before;
        const bool rested = QTest::qWaitFor(
            [&] {
                before = geometryOf(shelf);
                QTest::qWait(150);
                now = geometryOf(shelf);
                return now == before && wanted(now);
            },
            10000);
        if (frame)
            *frame = now;
        return rested;
    }

    // Puts the file on a new shelf and chooses the item menu's first entry, Copy Link.
    void shareFromItemMenu(const QString &file, QString *shelfWindow = nullptr)
    {
        ASSERT_EQ(pondry({"--put-files-on-shelf", "--new-shelf", file}), 0);
        QString shelf;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                for (const QString &w : visibleWindows()) {
                    if (runProgram("xprop", {"-id", w, "_NET_WM_WINDOW_TYPE"}).contains("_NET_WM_WINDOW_TYPE_UTILITY"))
                        shelf = w;
                }
                return !shelf.isEmpty();
            },
            10000));
        if (shelfWindow)
            *shelfWindow = shelf;
        const QRect g = geometryOf(shelf);
        xdotool({"mousemove", QString::number(g.center().x()), QString::number(g.center().y()), "click", "1"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == shelf; }, 5000))
            << "the shelf did not take the keyboard";
        const qsizetype shown = visibleWindows().size();
        xdotool({"key", "Menu"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWindows().size() > shown; }, 5000)) << "no menu showed";
        keys({"Down", "Return"});
    }

    // Copy Link heads the item menu and uploads at once.
    RunningPondry m_pondry{R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": "1.0",
                               "favoriteActions": ["link.copy"], "askForEachUpload": false})"};
};

TEST_F(SharingEndToEndTest, AnS3StoreSetUpInTheServicesPaneSharesAShelfsFileAsALinkTheSharedLinksWindowDeletes)
{
    if (MotoServer::executable().isEmpty())
        GTEST_SKIP() << "moto_server (Python package moto) is not installed";
    MotoServer moto;
    ASSERT_NO_FATAL_FAILURE(startWithS3(moto));

    // A file on a shelf, shared from its item menu: Copy Link, first of the favourites.
    const QString file = m_pondry.write("files/Report.txt", "shared content");
    ASSERT_NO_FATAL_FAILURE(shareFromItemMenu(file));

    // The link is on the clipboard...
    const QString link = waitForLink(moto);
    ASSERT_FALSE(link.isEmpty());
    // ...and leads to the file.
    ASSERT_TRUE(moto.setSignatureChecks(false));
    const MotoServer::Reply fetched = moto.send("GET", QUrl(link));
    ASSERT_TRUE(moto.setSignatureChecks(true));
    EXPECT_EQ(fetched.status, 200) << fetched.body.constData();
    EXPECT_EQ(fetched.body, "shared content");

    // The record is kept, without a secret, under the service that made it.
    ASSERT_TRUE(m_pondry.quit());
    const QJsonArray records = read(QStringLiteral("history.json")).object()[QStringLiteral("records")].toArray();
    ASSERT_EQ(records.size(), 1) << read(QStringLiteral("history.json")).toJson().constData();
    const QJsonObject record = records.first().toObject();
    EXPECT_EQ(record[QStringLiteral("serviceID")].toString(), QStringLiteral("s3"));
    EXPECT_EQ(record[QStringLiteral("url")].toString(), link);
    EXPECT_EQ(record[QStringLiteral("fileNames")].toArray(), QJsonArray{QStringLiteral("Report.txt")});
    EXPECT_EQ(read(QStringLiteral("settings.json")).object()[QStringLiteral("linkService")].toString(), QStringLiteral("s3"));
    QFile services(m_pondry.path("data/services.json"));
    ASSERT_TRUE(services.open(QIODevice::ReadOnly));
    EXPECT_FALSE(services.readAll().contains(moto.secretKey().toUtf8()));

    // After a restart (the secret now comes from the keyring), the Shared Links window lists the
    // record; it is selected and deleted with the Delete button, and the question is answered
    // with its default, "Delete Upload".
    ASSERT_TRUE(m_pondry.start());
    ASSERT_EQ(pondry({"pondry://uploads"}), 0);
    const QString history = waitForWindow(QStringLiteral("Shared Links"));
    ASSERT_FALSE(history.isEmpty());
    const QRect window = geometryOf(history);
    xdotool({"mousemove", QString::number(window.left() + 80), QString::number(window.top() + 28), "click", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == history; }, 5000))
        << "the Shared Links window did not take the keyboard";
    // The table takes the keyboard; the Delete button is two stops on, past the filter.
    keys({"ctrl+a", "Tab", "Tab", "space"});

    const auto asked = [&] {
        for (const QJsonObject &alert : m_pondry.alerts()) {
            if (alert[QStringLiteral("message")] == QStringLiteral("Delete this upload?"))
                return alert;
        }
        return QJsonObject();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !asked().isEmpty(); }, 5000)) << "the window asked nothing";
    // The question names the link of the row that was chosen, shortened in its middle.
    EXPECT_TRUE(asked()[QStringLiteral("informativeText")].toString().contains(link.left(39) + QStringLiteral("\u2026")))
        << asked()[QStringLiteral("informativeText")].toString().toStdString();
    EXPECT_EQ(asked()[QStringLiteral("answer")].toString(), QStringLiteral("Delete Upload"));

    // The record leaves the history only once the service confirmed the deletion.
    const auto recordsLeft = [&] { return read(QStringLiteral("history.json")).object()[QStringLiteral("records")].toArray().size(); };
    EXPECT_TRUE(QTest::qWaitFor([&] { return recordsLeft() == 0; }, 30000))
        << read(QStringLiteral("history.json")).toJson().constData();
    for (const QJsonObject &alert : m_pondry.alerts()) {
        EXPECT_NE(alert[QStringLiteral("message")].toString(), QStringLiteral("The upload couldn't be deleted"))
            << alert[QStringLiteral("informativeText")].toString().toStdString();
    }
    ASSERT_TRUE(m_pondry.quit());
    EXPECT_EQ(recordsLeft(), 0) << read(QStringLiteral("history.json")).toJson().constData();

    // The object is gone from the bucket.
    ASSERT_TRUE(moto.setSignatureChecks(false));
    const MotoServer::Reply gone = moto.send("GET", QUrl(link));
    ASSERT_TRUE(moto.setSignatureChecks(true));
    EXPECT_EQ(gone.status, 404) << gone.body.constData();
}

} // namespace

namespace {

// The clipboard held the decoded link ("…/Q3 Report.txt?X-Amz-…"), which curl rejects and mail
// and chat programs cut at the first space.
TEST_F(SharingEndToEndTest, TheCopiedLinkOfAnOddlyNamedFileIsOneValidUrlThatFetchesTheFile)
{
    if (MotoServer::executable().isEmpty())
        GTEST_SKIP() << "moto_server (Python package moto) is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("curl")).isEmpty())
        GTEST_SKIP() << "curl is needed";
    MotoServer moto;
    ASSERT_NO_FATAL_FAILURE(startWithS3(moto));

    QByteArray content("\x00\x01 binary \xff\xfe\r\n", 14);
    for (int i = 0; i < 256; ++i)
        content.append(char(i));
    const QString file = m_pondry.write(QStringLiteral("files/Q3 Report #1 50% a+b & \u00c5sa \u65e5\u672c.txt"), content);
    // moto checks signatures over the path as its web server decodes it ("+" and letters beyond
    // ASCII come out decoded), so it refuses correct ones here; the strict fake S3 of the
    // service's own tests checks them. The object is still stored and fetched under its key.
    ASSERT_TRUE(moto.setSignatureChecks(false));
    ASSERT_NO_FATAL_FAILURE(shareFromItemMenu(file));

    const QString link = waitForLink(moto);
    ASSERT_FALSE(link.isEmpty());
    // Plain ASCII with nothing a mail or chat program would break the link at.
    for (const QChar c : link)
        ASSERT_TRUE(c.unicode() > 0x20 && c.unicode() < 0x7f) << link.toStdString();
    EXPECT_TRUE(QUrl(link, QUrl::StrictMode).isValid()) << link.toStdString();

    // curl takes the link as the user pasted it.
    QProcess curl;
    curl.start(QStringLiteral("curl"), {"--silent", "--show-error", "--fail", "--globoff", link});
    ASSERT_TRUE(curl.waitForFinished(30000));
    EXPECT_EQ(curl.exitCode(), 0) << curl.readAllStandardError().constData() << " for " << link.toStdString();
    EXPECT_EQ(curl.readAllStandardOutput(), content);
}

} // namespace

namespace {

// The sheet came up with nothing focused, so Return did nothing until a field was clicked.
TEST_F(SharingEndToEndTest, TheShareSheetTakesTheKeyboardSoReturnCreatesTheLinkAndEscapeGoesBack)
{
    if (MotoServer::executable().isEmpty())
        GTEST_SKIP() << "moto_server (Python package moto) is not installed";
    m_pondry.writeSettings(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": "1.0",
                               "favoriteActions": ["link.copy"], "askForEachUpload": true})");
    MotoServer moto;
    ASSERT_NO_FATAL_FAILURE(startWithS3(moto));
    const QString clipboardBefore = QStringLiteral("nothing yet");
    runProgram(QStringLiteral("sh"), {"-c", "printf 'nothing yet' | xclip -selection clipboard"});

    // Escape leaves the sheet: nothing is uploaded.
    const QString file = m_pondry.write("files/Notes.txt", "notes");
    QString shelf;
    ASSERT_NO_FATAL_FAILURE(shareFromItemMenu(file, &shelf));
    // The sheet has a size of its own, neither the pile's nor the detail view's.
    const auto isSheet = [](const QRect &g) { return g.size() != QSize(250, 290) && g.size() != QSize(440, 480); };
    QRect sheet;
    ASSERT_TRUE(waitForRest(shelf, isSheet, &sheet)) << "no sheet";
    keepFrame(shelf, QStringLiteral("share-sheet"));
    xdotool({"key", "Escape"});
    QRect after;
    ASSERT_TRUE(waitForRest(shelf, [&](const QRect &g) { return !isSheet(g); }, &after))
        << "Escape kept the sheet: " << qPrintable(QDebug::toString(sheet)) << ", then "
        << qPrintable(QDebug::toString(after));
    // An upload would have put its link on the clipboard by now.
    QTest::qWait(1500);
    EXPECT_EQ(clipboard(), clipboardBefore);

    // Return on the sheet as it comes up creates the link.
    const QString active = xdotool({"getactivewindow"}).trimmed();
    const qsizetype shown = visibleWindows().size();
    xdotool({"key", "Menu"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return visibleWindows().size() > shown; }, 5000)) << "no menu showed";
    keys({"Down", "Return"});
    ASSERT_TRUE(waitForRest(shelf, isSheet)) << "no sheet";
    EXPECT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == active; }, 5000))
        << "the keyboard went elsewhere";
    xdotool({"key", "Return"});
    const QString link = waitForLink(moto);
    ASSERT_FALSE(link.isEmpty());
}

} // namespace

namespace {

// Pixels of the accent colour (light or dark), which only the progress bar's filled part shows
// while the banner is up.
int accentPixels(const QImage &image)
{
    const QColor accents[] = {QColor(0xD6, 0x4B, 0x5E), QColor(0xF0, 0x7A, 0x86)};
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            for (const QColor &accent : accents) {
                if (std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green())
                        + std::abs(c.blue() - accent.blue())
                    < 60) {
                    ++n;
                    break;
                }
            }
        }
    }
    return n;
}

// The banner read "Uploading… 0%" for the whole of a large upload: nothing fed it the bytes
// sent. Frames of the shelf taken while it uploads show the bar growing.
TEST_F(SharingEndToEndTest, TheBannerShowsAnUploadsProgressAsItGoes)
{
    if (MotoServer::executable().isEmpty())
        GTEST_SKIP() << "moto_server (Python package moto) is not installed";
    MotoServer moto;
    ASSERT_NO_FATAL_FAILURE(startWithS3(moto));

    const QString file = m_pondry.write(QStringLiteral("files/Large.bin"), {});
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        QByteArray block(1024 * 1024, '\0');
        for (int i = 0; i < 160; ++i) {
            block.fill(char(i));
            ASSERT_EQ(out.write(block), block.size());
        }
    }
    QString shelf;
    ASSERT_NO_FATAL_FAILURE(shareFromItemMenu(file, &shelf));

    // Frames until the link is on the clipboard.
    QList<int> bar;
    QString link;
    QElapsedTimer clock;
    clock.start();
    for (int frame = 0; clock.elapsed() < 180000; ++frame) {
        link = clipboard();
        const QString path = m_pondry.path(QStringLiteral("frame-%1.png").arg(frame, 3, 10, QLatin1Char('0')));
        runProgram(QStringLiteral("import"), {"-window", shelf, path});
        keepFrame(shelf, QStringLiteral("banner-%1").arg(frame, 3, 10, QLatin1Char('0')));
        if (link.startsWith(moto.endpoint().toString()))
            break;
        bar.append(accentPixels(QImage(path)));
    }
    ASSERT_TRUE(link.startsWith(moto.endpoint().toString())) << "clipboard: " << link.toStdString();
    QList<int> distinct;
    for (const int n : std::as_const(bar)) {
        if (!distinct.contains(n))
            distinct.append(n);
    }
    EXPECT_GE(distinct.size(), 3) << "the bar did not move while uploading: " << bar.size() << " frames";
}

} // namespace

namespace {

// On a shelf in the detail view the peek bar of the item under the pointer lay over the share
// sheet's buttons, so that clicks on Cancel and Create Link did nothing, and over the line that
// tells the upload failed.
TEST_F(SharingEndToEndTest, TheShareSheetAndItsFailureLineTakeClicksOnAShelfShowingAPeekBar)
{
    m_pondry.writeSettings(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": "1.0",
                               "favoriteActions": ["link.copy"], "askForEachUpload": true})");
    // A server that keeps a record of every request it got, so that an upload Cancel let go on
    // shows whenever it arrives.
    const QString accessKey = QStringLiteral("AKIAPONDRYE2E0000001");
    const QString secretKey = QStringLiteral("pondry/E2E+Secret/Key0000000000000000000");
    FakeS3Server server(accessKey, secretKey, QStringLiteral("us-east-1"));
    ASSERT_TRUE(server.listen());
    server.addBucket(QStringLiteral("pondry-e2e"));
    ASSERT_TRUE(m_pondry.start());
    ASSERT_NO_FATAL_FAILURE(setUpS3(server.endpoint(), accessKey, secretKey));
    runProgram(QStringLiteral("sh"), {"-c", "printf 'nothing yet' | xclip -selection clipboard"});

    // Two files on a shelf, whose pile opens the detail view.
    const QStringList files{m_pondry.write("files/Notes.txt", "notes"), m_pondry.write("files/Plan.txt", "plan")};
    xdotool({"mousemove", "700", "400"});
    ASSERT_EQ(pondry(QStringList{"--put-files-on-shelf", "--new-shelf"} + files), 0);
    QString shelf;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList windows = m_pondry.shelfWindows();
            shelf = windows.size() == 1 ? windows.first() : QString();
            return !shelf.isEmpty();
        },
        10000));
    const QRect pile = geometryOf(shelf);
    xdotool({"mousemove", QString::number(pile.center().x()), QString::number(pile.center().y()), "click", "1"});
    const QSize detail(440, 480);
    ASSERT_TRUE(QTest::qWaitFor([&] { return geometryOf(shelf).size() == detail; }, 5000));
    const QRect shelfFrame = geometryOf(shelf);
    const QPoint firstItem = shelfFrame.topLeft() + QPoint(77, 122);

    // The pointer rests on the first item until its peek bar shows, and Copy Link of the item's
    // menu brings up the sheet, smaller than the detail view; its buttons are at its bottom right.
    const auto openSheet = [&](const QString &frame) {
        xdotool({"mousemove", QString::number(firstItem.x()), QString::number(firstItem.y())});
        QTest::qWait(1500);
        // The item's tooltip may go as the menu comes: the menu is a window that was not there.
        const QStringList shown = visibleWindows();
        xdotool({"click", "3"});
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                const QStringList windows = visibleWindows();
                return std::any_of(windows.cbegin(), windows.cend(),
                                   [&](const QString &w) { return !shown.contains(w); });
            },
            5000))
            << "no menu showed";
        keys({"Down", "Return"});
        // Once the panel has come to rest at the sheet's size.
        QRect sheet, before;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                before = geometryOf(shelf);
                QTest::qWait(150);
                sheet = geometryOf(shelf);
                return sheet.size() != detail && sheet == before;
            },
            5000))
            << "no sheet";
        keepFrame(shelf, frame);
        return sheet;
    };
    const auto clickAt = [](const QPoint &at) {
        xdotool({"mousemove", QString::number(at.x()), QString::number(at.y()), "sleep", "0.2", "click", "1"});
    };

    // Cancel leaves the sheet without uploading (checked on the server's record at the end).
    QRect sheet = openSheet(QStringLiteral("sheet-over-peek"));
    clickAt(sheet.bottomRight() - QPoint(159, 24));
    EXPECT_TRUE(QTest::qWaitFor([&] { return geometryOf(shelf).size() == detail; }, 5000)) << "Cancel did nothing";

    // Create Link uploads, into a bucket that is gone by now: the upload fails, and the line that
    // says so stays in reach with the pointer back on an item, its peek bar showing above it.
    server.removeBucket(QStringLiteral("pondry-e2e"));
    sheet = openSheet(QStringLiteral("sheet-over-peek-again"));
    clickAt(sheet.bottomRight() - QPoint(61, 24));
    ASSERT_TRUE(QTest::qWaitFor([&] { return geometryOf(shelf).size() == detail; }, 5000)) << "Create Link did nothing";
    xdotool({"mousemove", QString::number(firstItem.x()), QString::number(firstItem.y())});
    QTest::qWait(1500);
    keepFrame(shelf, QStringLiteral("upload-failed-under-peek"));
    // Its Show Details tells what went wrong.
    const auto failureShown = [&] {
        for (const QJsonObject &alert : m_pondry.alerts()) {
            if (alert[QStringLiteral("message")] == QStringLiteral("Upload failed"))
                return true;
        }
        return false;
    };
    clickAt(geometryOf(shelf).bottomRight() - QPoint(83, 29));
    EXPECT_TRUE(QTest::qWaitFor(failureShown, 5000)) << "Show Details did nothing";
    EXPECT_EQ(clipboard(), QStringLiteral("nothing yet"));

    // Of all the server got, one request wrote: Create Link's, refused for the gone bucket.
    // Cancel's sheet wrote nothing, neither before nor after the bucket went.
    QStringList writes;
    for (const FakeS3Server::Request &request : server.requests()) {
        if (request.method != "GET" && request.method != "HEAD")
            writes.append(QString::fromUtf8(request.method + ' ' + request.target + ' ' + QByteArray::number(request.status)));
    }
    ASSERT_EQ(writes.size(), 1) << writes.join(QLatin1String(", ")).toStdString();
    EXPECT_TRUE(writes.first().startsWith(QLatin1String("PUT /pondry-e2e/")) && writes.first().endsWith(QLatin1String(" 404")))
        << writes.first().toStdString();
    EXPECT_EQ(server.objectCount(), 0);
}

} // namespace

// Hand-offs to other programs from the real pondry program under the test's X server and
// session bus, chosen with the keyboard as a user would: mail through a stand-in xdg-email first
// on the program's PATH, opening through desktop entries and mimeapps.list in the test's own XDG
// folders (the system's MIME database, none of the system's applications), and what the user is
// told in the shelf's notice (its line in the diagnostic log) or in an alert.

#include "support/RunningPondry.h"
#include "support/XDoTool.h"

#include <QDir>
#include <QFile>
#include <QJsonObject>
#include <QRect>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using pondry::test::RunningPondry;
using pondry::test::geometryOf;
using pondry::test::xdotool;

class LaunchEndToEndTest : public ::testing::Test
{
protected:
    explicit LaunchEndToEndTest(const QByteArray &favourite = "mail")
        : m_pondry(R"({"askedLaunchAtLogin": true, "hasSeenQuickStart": true, "lastSeenVersion": ")"
                   PONDRY_VERSION_FOR_TESTS R"(", "fileLogging": true, "favoriteActions": [")"
                   + favourite + R"("]})")
    {
        for (const char *dir : {"bin", "xdg-data/applications", "system", "system-config"})
            QDir(m_pondry.root()).mkpath(QString::fromLatin1(dir));
        QFile::link(QStringLiteral("/usr/share/mime"), m_pondry.path("system/mime"));
        QProcessEnvironment &env = m_pondry.environment();
        env.insert("PATH", m_pondry.path("bin") + u':' + env.value("PATH"));
        env.insert("XDG_DATA_DIRS", m_pondry.path("system"));
        env.insert("XDG_CONFIG_DIRS", m_pondry.path("system-config"));
    }

    // A program below the test's folder: its path.
    QString program(const QString &relative, const QByteArray &body)
    {
        const QString path = m_pondry.write(relative, "#!/bin/sh\n" + body + '\n');
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    QString marker(const QString &name) const { return m_pondry.path("markers/" + name); }

    QString shelfWith(const QStringList &files) { return m_pondry.newShelfWithKeyboard(files); }

    // A window of the program's that was not among `before`, once one shows; empty if none does.
    QString newWindow(const QStringList &before, int bound = 10000) const
    {
        QString window;
        QTest::qWaitFor(
            [&] {
                for (const QString &w : m_pondry.windows()) {
                    if (!before.contains(w))
                        window = w;
                }
                return !window.isEmpty();
            },
            bound);
        return window;
    }

    // The item menu's first entry is the favourite.
    void chooseFavourite() { m_pondry.chooseFirstMenuEntry(); }

    // The shelf notices told so far, in order, from the diagnostic log.
    QStringList notices() const
    {
        QStringList out;
        const QString log = QString::fromUtf8(m_pondry.read(QStringLiteral("data/Log Files/pondry.log")));
        for (const QString &line : log.split(u'\n', Qt::SkipEmptyParts)) {
            const qsizetype at = line.indexOf(QLatin1String(" [shelf] "));
            if (at >= 0)
                out.append(line.mid(at + 9));
        }
        return out;
    }
    bool waitForNotice(const QString &notice, int bound = 60000) const
    {
        return QTest::qWaitFor([&] { return notices().contains(notice); }, bound);
    }

    RunningPondry m_pondry;
};

// The hand-off was counted as done once xdg-email had run 5 s: with no mail program on a busy
// machine it failed after that, and nothing was ever said.
TEST_F(LaunchEndToEndTest, AMailThatFailsAfterSixSecondsIsStillTold)
{
    program("bin/xdg-email", "mkdir -p '" + m_pondry.path("markers").toUtf8() + "'\ntouch '"
                                 + marker("mail-started").toUtf8() + "'\nsleep 6\nexit 3");
    ASSERT_TRUE(m_pondry.start());
    const QString shelf = shelfWith({m_pondry.write("files/report.txt", "words")});
    ASSERT_FALSE(shelf.isEmpty());
    ASSERT_NO_FATAL_FAILURE(chooseFavourite());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker("mail-started")); }, 10000))
        << "xdg-email never ran";
    EXPECT_TRUE(waitForNotice(QStringLiteral("Couldn't start a mail message: no mail program is set up")))
        << notices().join(u'\n').toStdString();
}

class OpenEndToEndTest : public LaunchEndToEndTest
{
protected:
    OpenEndToEndTest()
        : LaunchEndToEndTest("open")
    {}
};

// Opening was counted as done once xdg-open had run 5 s, and the opened application's own
// failing exit was reported as the open's failure. Now the application the user's settings give
// the file is launched and left to run; only a hand-off that cannot happen is told.
TEST_F(OpenEndToEndTest, AnApplicationThatRunsLongIsNotOurFailureAndAFileNothingOpensIsTold)
{
    // The calendar's application: runs until the test lets it end, then fails.
    const QString calendar =
        program("calendar", "mkdir -p '" + m_pondry.path("markers").toUtf8() + "'\ntouch '"
                                + marker("calendar-started").toUtf8() + "'\nwhile [ ! -e '" + marker("go").toUtf8()
                                + "' ]; do sleep 0.05; done\ntouch '" + marker("calendar-ended").toUtf8() + "'\nexit 3");
    m_pondry.write("xdg-data/applications/calendar.desktop",
                   "[Desktop Entry]\nType=Application\nName=Calendar\nExec=" + calendar.toUtf8()
                       + " %f\nMimeType=text/calendar;\n");
    m_pondry.write("config/mimeapps.list", "[Default Applications]\ntext/calendar=calendar.desktop\n");
    ASSERT_TRUE(m_pondry.start());

    ASSERT_FALSE(shelfWith({m_pondry.write("files/meeting.ics", "BEGIN:VCALENDAR\n")}).isEmpty());
    ASSERT_NO_FATAL_FAILURE(chooseFavourite());
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker("calendar-started")); }, 20000))
        << "the calendar's application never started";
    m_pondry.write("markers/go", "");
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker("calendar-ended")); }, 20000));

    // A kind of file no application opens: told at once. Had the calendar's exit been taken
    // for a failure, its notice would be in the log before this one.
    ASSERT_FALSE(shelfWith({m_pondry.write("files/letter.odt", "words")}).isEmpty());
    ASSERT_NO_FATAL_FAILURE(chooseFavourite());
    const QString noApplication = QStringLiteral("Couldn't open the file: no application is set up to open it");
    ASSERT_TRUE(waitForNotice(noApplication)) << notices().join(u'\n').toStdString();
    EXPECT_EQ(notices(), QStringList{noApplication});
}

// The preview's Open went through Qt's own opener: a file nothing opens was met with silence,
// and the application it started inherited the platform Pondry chose for itself. It opens as
// the shelf's Open does, and says so when no application takes the file.
TEST_F(OpenEndToEndTest, QuickLooksOpenStartsTheUsersApplicationAndSaysWhenThereIsNone)
{
    // The calendar's application writes down how it was started.
    const QByteArray markers = m_pondry.path("markers").toUtf8();
    const QString viewer = program("viewer", "mkdir -p '" + markers + "'\nenv > '" + markers + "/env.part'\n"
                                       "mv '" + markers + "/env.part' '" + markers + "/viewer-env'\n"
                                       "printf '%s\\n' \"$@\" > '" + markers + "/args.part'\n"
                                       "mv '" + markers + "/args.part' '" + markers + "/viewer-args'");
    m_pondry.write("xdg-data/applications/viewer.desktop",
                   "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" + viewer.toUtf8()
                       + " %f\nMimeType=text/calendar;\n");
    m_pondry.write("config/mimeapps.list", "[Default Applications]\ntext/calendar=viewer.desktop\n");
    const QString meeting = m_pondry.write("files/meeting.ics", "BEGIN:VCALENDAR\n");
    const QString letter = m_pondry.write("files/letter.odt", "words"); // nothing opens it
    ASSERT_TRUE(m_pondry.start());
    const QString shelf = shelfWith({meeting, letter});
    ASSERT_FALSE(shelf.isEmpty());

    const QStringList before = m_pondry.windows();
    xdotool({"key", "space"});
    const QString preview = newWindow(before);
    ASSERT_FALSE(preview.isEmpty()) << "no preview";
    const auto noApplicationAlerts = [&] {
        int count = 0;
        for (const QJsonObject &alert : m_pondry.alerts()) {
            count += alert[QStringLiteral("message")].toString() == QLatin1String("Couldn't open the file")
                     && alert[QStringLiteral("informativeText")].toString()
                            == QLatin1String("no application is set up to open it");
        }
        return count;
    };
    const auto viewerRan = [&] { return QFile::exists(marker("viewer-args")); };
    // The Open button, at the right end of the preview's top row; each file in turn (Right
    // moves to the next), whichever the preview shows first.
    for (int file = 0; file < 2; ++file) {
        const bool ranBefore = viewerRan();
        const int alertsBefore = noApplicationAlerts();
        const QRect g = geometryOf(preview);
        xdotool({"mousemove", "--window", preview, QString::number(g.width() - 40), "24", "click", "1"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return viewerRan() != ranBefore || noApplicationAlerts() != alertsBefore; },
                                    20000))
            << "the click on Open did nothing";
        if (file == 0) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == preview; }, 5000));
            xdotool({"key", "Right"});
        }
    }
    EXPECT_EQ(noApplicationAlerts(), 1);
    ASSERT_TRUE(viewerRan());
    EXPECT_EQ(m_pondry.read("markers/viewer-args"), meeting.toUtf8() + "\n");
    const QByteArray environment = m_pondry.read("markers/viewer-env");
    EXPECT_FALSE(environment.isEmpty());
    EXPECT_FALSE(environment.startsWith("QT_QPA_PLATFORM=") || environment.contains("\nQT_QPA_PLATFORM="))
        << "the application got Pondry's own platform";
}

class OpenWithEndToEndTest : public LaunchEndToEndTest
{
protected:
    OpenWithEndToEndTest()
        : LaunchEndToEndTest("open")
    {}

    // Chooses the first application of the Open With submenu, below the favourite, if it
    // offers one; the menus are closed again when it offered none.
    void chooseFirstApplication()
    {
        ASSERT_NO_FATAL_FAILURE(openWithMenu());
        xdotool({"key", "Right"});
        QTest::qWait(100);
        xdotool({"key", "Return"});
        QTest::qWait(100);
        for (int i = 0; i < 2; ++i)
            xdotool({"key", "Escape"});
    }
    void openWithMenu()
    {
        const qsizetype shown = m_pondry.windows().size();
        xdotool({"key", "Menu"});
        ASSERT_TRUE(QTest::qWaitFor([&] { return m_pondry.windows().size() > shown; }, 5000)) << "no menu showed";
        for (int i = 0; i < 2; ++i) {
            xdotool({"key", "Down"});
            QTest::qWait(60);
        }
    }
};

// Open With asked for the applications of a kind of file once and kept the answer, so an
// application installed while Pondry ran was never offered (Open used it at once).
TEST_F(OpenWithEndToEndTest, AnApplicationInstalledWhileRunningIsOffered)
{
    ASSERT_TRUE(m_pondry.start());
    const QString meeting = m_pondry.write("files/meeting.ics", "BEGIN:VCALENDAR\n");
    const QString shelf = shelfWith({meeting});
    ASSERT_FALSE(shelf.isEmpty());
    // Nothing opens calendars yet: the submenu is asked for and offers nothing.
    ASSERT_NO_FATAL_FAILURE(chooseFirstApplication());
    ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == shelf; }, 5000));

    // Installed as a package does it: the entry, then the folder's cache of types.
    const QString calendar = program("calendar", "touch '" + m_pondry.path("calendar-opened").toUtf8() + "'");
    m_pondry.write("xdg-data/applications/calendar.desktop",
                   "[Desktop Entry]\nType=Application\nName=Calendar\nExec=" + calendar.toUtf8()
                       + " %f\nMimeType=text/calendar;\n");
    m_pondry.write("xdg-data/applications/mimeinfo.cache", "[MIME Cache]\ntext/calendar=calendar.desktop;\n");

    // The program learns of it from the desktop's own watch on the folder: ask until it has.
    bool opened = false;
    for (int attempt = 0; attempt < 10 && !opened; ++attempt) {
        ASSERT_NO_FATAL_FAILURE(chooseFirstApplication());
        opened = QTest::qWaitFor([&] { return QFile::exists(m_pondry.path("calendar-opened")); }, 3000);
    }
    EXPECT_TRUE(opened) << "Open With never offered the installed application";
}

// Shared Links' Open in Browser with no browser set up did nothing and said nothing.
TEST_F(LaunchEndToEndTest, SharedLinksSaysSoWhenNoBrowserTakesTheLink)
{
    m_pondry.write("data/history.json", R"({"records": [{"id": "0F6C6A52-8B4B-4D2E-9C1A-5B0E8F7A3D21",
        "serviceID": "s3", "title": "Report.txt", "url": "https://example.com/s/report",
        "date": "2026-01-02T03:04:05Z", "fileNames": ["Report.txt"]}]})");
    ASSERT_TRUE(m_pondry.start());
    const QStringList before = m_pondry.windows();
    EXPECT_EQ(m_pondry.pondry({QStringLiteral("pondry://uploads")}).exitCode, 0);
    const QString window = newWindow(before);
    ASSERT_FALSE(window.isEmpty()) << "Shared Links did not show";
    const QRect g = geometryOf(window);
    xdotool({"mousemove", QString::number(g.center().x()), QString::number(g.center().y()), "click", "1"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return xdotool({"getactivewindow"}).trimmed() == window; }, 5000));
    // The one link, chosen and opened from the keyboard.
    xdotool({"key", "Home"});
    QTest::qWait(60);
    xdotool({"key", "Return"});
    const auto told = [&] {
        for (const QJsonObject &alert : m_pondry.alerts()) {
            if (alert[QStringLiteral("message")].toString() == QLatin1String("The link couldn't be opened"))
                return alert[QStringLiteral("informativeText")].toString();
        }
        return QString();
    };
    EXPECT_TRUE(QTest::qWaitFor([&] { return !told().isEmpty(); }, 20000)) << "no alert";
    EXPECT_EQ(told(), QStringLiteral("no application is set up to open it"));
}

} // namespace

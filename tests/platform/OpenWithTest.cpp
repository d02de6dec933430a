// "Open With" through GIO against desktop entries in private XDG folders.

#include "platform/Desktop.h"
#include "platform/SystemDesktop.h"
#include "PrivateApplications.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace pondry;

// Checks which applications "Open With" offers for a set of files, in which order, and how the
// chosen one is launched. One group feeds hand-built offers straight to openWithChoices; the
// fixture tests go through SystemDesktop and real desktop entries, with requests answered by
// callback and waits that keep the event loop turning. Launched programs leave files in the shared
// private folders, and the tests read these to learn what ran and with which arguments. Since
// those folders outlive a single test, tests that alter the entries or use marker files put things
// back at the end.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Application = Desktop::Application;
using pondry::test::PrivateApplications;

// The name is the id without its last 8 characters, the length of ".desktop", so "a.desktop" is
// named "a". An id must therefore be at least that long.
Application app(const QString &id)
{
    return {id, id.chopped(8), {}};
}

QStringList ids(const QList<Application> &applications)
{
    QStringList out;
    for (const Application &application : applications)
        out.append(application.id);
    return out;
}

TEST(OpenWithChoices, IntersectPutTheFirstDefaultInFrontAndKeepEachApplicationOnce)
{
    // The letters give ids whose order is easy to follow; the order inside each offer matters,
    // because the expected lists are compared element by element.
    const Application a = app("a.desktop"), b = app("b.desktop"), c = app("c.desktop"), d = app("d.desktop");
    QList<Desktop::TypeApplications> many;
    QList<Application> bulk;
    // 25 distinct applications in one offer without a default, more than the list may hold, so
    // that only the cap can shorten it.
    for (int i = 0; i < 25; ++i)
        bulk.append(app(QStringLiteral("bulk%1.desktop").arg(i)));
    many.append({std::nullopt, bulk});

    struct Case
    {
        const char *what;
        QList<Desktop::TypeApplications> offers;
        QStringList expected;
    };
    // Each offer is a default, or nullopt, followed by the applications for one file. With {d, {a,
    // d}} and {nullopt, {a}} only a is common, yet the expected result is d, a: the first file's
    // default is exempt from the intersection. Duplicates are judged by id alone, so "Other name"
    // under a.desktop adds no second entry.
    const QList<Case> cases{
        {"no files", {}, {}},
        {"one file: its default first", {{b, {a, b, c}}}, {"b.desktop", "a.desktop", "c.desktop"}},
        {"the first file's order, kept where every file has it", {{std::nullopt, {c, a, b}}, {std::nullopt, {b, c}}},
         {"c.desktop", "b.desktop"}},
        {"the first default in front even where the others lack it", {{d, {a, d}}, {std::nullopt, {a}}},
         {"d.desktop", "a.desktop"}},
        {"the second file's default has no say", {{std::nullopt, {a, b}}, {b, {a, b}}}, {"a.desktop", "b.desktop"}},
        {"duplicates by desktop id go", {{std::nullopt, {a, a, Application{"a.desktop", "Other name", {}}, b}}},
         {"a.desktop", "b.desktop"}},
        {"nothing in common", {{a, {a}}, {std::nullopt, {b}}}, {"a.desktop"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(Desktop::openWithChoices(c.offers)), c.expected) << c.what;
    EXPECT_EQ(Desktop::openWithChoices(many).size(), Desktop::maxOpenWithApplications);
    // Ending at bulk19 shows that the cap keeps the first 20, bulk0 to bulk19, in their order and
    // drops the tail.
    EXPECT_EQ(Desktop::openWithChoices(many).constLast().id, QStringLiteral("bulk19.desktop"));
}

class OpenWithTest : public ::testing::Test
{
protected:
    static QString file(const QString &name) { return PrivateApplications::shared().file(name); }
    static QUrl url(const QString &name) { return QUrl::fromLocalFile(file(name)); }

    // Turns the callback into a return value by running the event loop until it has answered. The
    // optional keeps "no answer yet" apart from an empty list, which is a valid answer; a timeout
    // fails the test and then yields an empty list.
    QList<Application> applicationsFor(const QList<QUrl> &urls)
    {
        std::optional<QList<Application>> found;
        desktop.applicationsFor(urls, [&found](const QList<Application> &applications) { found = applications; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, 10000));
        return found.value_or(QList<Application>{});
    }
    // An empty string means the launch succeeded, so a timeout returns a visible marker instead,
    // which cannot pass for success.
    QString openWith(const QString &id, const QList<QUrl> &urls)
    {
        std::optional<QString> result;
        desktop.openWith(id, urls, [&result](const QString &error) { result = error; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(QStringLiteral("<no answer>"));
    }
    // Reads what the launched program recorded, one argument per line with its "qpa=" line last.
    // The launch answer doesn't wait for that record, hence the polling for the file.
    static QStringList launchedWith(const QString &id)
    {
        QFile log(PrivateApplications::shared().path("launched-" + id));
        if (!QTest::qWaitFor([&] { return log.exists(); }, 10000))
            return {QStringLiteral("<not launched>")};
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    // GoogleTest builds a new fixture for every test, so each starts with its own SystemDesktop,
    // while the private folders stay the same.
    SystemDesktop desktop;
};

TEST_F(OpenWithTest, ListsTheDesktopEntriesThatOpenEveryFileWithTheFirstFilesDefaultInFront)
{
    struct Case
    {
        const char *what;
        QList<QUrl> urls;
        QStringList expected;
    };
    // Swapping the text and the pdf changes the answer: viewer.desktop opens both, but the front
    // place goes to the default of whichever file comes first, editor.desktop or reader.desktop.
    const QList<Case> cases{
        {"text", {url("notes.txt")}, {"editor.desktop", "viewer.desktop"}},
        {"pdf", {url("paper.pdf")}, {"reader.desktop", "viewer.desktop"}},
        {"text then pdf", {url("notes.txt"), url("paper.pdf")}, {"editor.desktop", "viewer.desktop"}},
        {"pdf then text", {url("paper.pdf"), url("notes.txt")}, {"reader.desktop", "viewer.desktop"}},
        {"a pdf and a picture share nothing but the default", {url("paper.pdf"), url("picture.png")},
         {"reader.desktop"}},
        {"no files", {}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ids(applicationsFor(c.urls)), c.expected) << c.what;

    const QList<Application> paints = applicationsFor({url("picture.png")});
    EXPECT_EQ(paints.size(), Desktop::maxOpenWithApplications) << "24 entries open pictures";
    const QList<Application> text = applicationsFor({url("notes.txt")});
    // Must stop the test here, since first() may not be called on an empty list.
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(text.first(), (Application{"editor.desktop", "Editor", "editor"}));
}

TEST_F(OpenWithTest, LaunchesTheEntryWithTheFilesAsArgumentsAndTheUsersEnvironment)
{
    // The variable is set and then noted as Pondry's own, so the launched programs are expected to
    // report "qpa=unset" although this process has it. The checks below are EXPECTs, which carry
    // on after a failure, so the last line still runs.
    const QByteArray previousQpa = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Desktop::noteOwnVariable(QStringLiteral("QT_QPA_PLATFORM"));

    // A shell would run the $(...) part and create "owned", and careless splitting would break the
    // name at its spaces and quotes. It has to arrive as one unchanged argument.
    const QString hostile = file("$(touch owned) 'a b'.txt");
    EXPECT_EQ(openWith("viewer.desktop", {url("notes.txt"), QUrl::fromLocalFile(hostile)}), QString());
    EXPECT_EQ(launchedWith("viewer.desktop"), (QStringList{file("notes.txt"), hostile, "qpa=unset"}));
    // The command could have run in the test's working directory or beside the files, so both
    // places are checked.
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("owned")));
    EXPECT_FALSE(QFile::exists(file("owned")));

    // GIO hands local files over as paths for %U too.
    EXPECT_EQ(openWith("reader.desktop", {url("paper.pdf")}), QString());
    EXPECT_EQ(launchedWith("reader.desktop"), (QStringList{file("paper.pdf"), "qpa=unset"}));

    EXPECT_EQ(openWith("gone.desktop", {url("notes.txt")}), QStringLiteral("gone.desktop is not installed"));
    qputenv("QT_QPA_PLATFORM", previousQpa);
}

// An application that started is left to run, and how it ends later is its own business: one
// that failed within 5 s was reported as our failure, one that failed later as opened.
TEST_F(OpenWithTest, ALaunchedApplicationIsToldAsOpenedWhileItRunsAndItsOwnExitIsNotOurs)
{
    const PrivateApplications &apps = PrivateApplications::shared();
    EXPECT_EQ(openWith("broken.desktop", {url("notes.txt")}), QString());
    EXPECT_EQ(openWith("lingering.desktop", {url("notes.txt")}), QString());
    // Told while the application still runs: it ends only when the test lets it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(apps.path("lingering.started")); }, 10000));
    // This has to come before "lingering.go" is written, as that file is what allows the program
    // to end.
    EXPECT_FALSE(QFile::exists(apps.path("lingering.ended")));
    PrivateApplications::write(apps.path("lingering.go"), {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(apps.path("lingering.ended")); }, 10000));
    // The markers must go for a repeated run in the same folders: a leftover "go" would let the
    // program end at once, and a leftover "ended" would fail the check that it still runs.
    QFile::remove(apps.path("lingering.go"));
    QFile::remove(apps.path("lingering.started"));
    QFile::remove(apps.path("lingering.ended"));
}

// The offers were asked of GIO once per kind of file and kept, so an application installed
// while Pondry ran never reached "Open With" (Open used it at once).
TEST_F(OpenWithTest, AnApplicationInstalledWhileRunningIsOfferedTheNextTimeTheMenuOpens)
{
    const PrivateApplications &apps = PrivateApplications::shared();
    // Also asks about pdf files once before the installation, so an answer kept from this request
    // would show up as a failure below.
    ASSERT_FALSE(ids(applicationsFor({url("paper.pdf")})).contains("installed.desktop"));
    // Installed as a package or a user's installer does it: the entry, then the folder's cache.
    apps.entry("installed.desktop", "Installed", apps.recorder() + u' ' + apps.path("installed.log") + " %F",
               "application/pdf;");
    const QString cache = apps.applicationsFolder() + "/mimeinfo.cache";
    QFile cacheFile(cache);
    ASSERT_TRUE(cacheFile.open(QIODevice::ReadOnly));
    const QByteArray before = cacheFile.readAll();
    cacheFile.close();
    QByteArray after = before;
    // Puts the new id at the front of the pdf line: "application/pdf=x.desktop;" becomes
    // "application/pdf=installed.desktop;x.desktop;". Without such a line nothing changes.
    after.replace("application/pdf=", "application/pdf=installed.desktop;");
    PrivateApplications::write(cache, after);
    // GIO learns of the new entry from its own watch on the folder: ask until it has.
    EXPECT_TRUE(QTest::qWaitFor([&] { return ids(applicationsFor({url("paper.pdf")})).contains("installed.desktop"); },
                                20000))
        << ids(applicationsFor({url("paper.pdf")})).join(u' ').toStdString();
    // The listing test expects exactly reader.desktop and viewer.desktop for a pdf, so both the
    // cache and the entry are put back as they were.
    PrivateApplications::write(cache, before);
    QFile::remove(apps.applicationsFolder() + "/installed.desktop");
}

} // namespace

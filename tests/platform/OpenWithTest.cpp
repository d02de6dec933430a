// "Open With" through GIO against desktop entries in a private data folder. GLib reads the XDG
// folders once per process, so every test of this program shares the one set of entries that
// the suite writes before GIO is first asked.

#include "platform/Desktop.h"
#include "platform/SystemDesktop.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

using namespace pondry;

inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

using Application = Desktop::Application;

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
    const Application a = app("a.desktop"), b = app("b.desktop"), c = app("c.desktop"), d = app("d.desktop");
    QList<Desktop::TypeApplications> many;
    QList<Application> bulk;
    for (int i = 0; i < 25; ++i)
        bulk.append(app(QStringLiteral("bulk%1.desktop").arg(i)));
    many.append({std::nullopt, bulk});

    struct Case
    {
        const char *what;
        QList<Desktop::TypeApplications> offers;
        QStringList expected;
    };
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
    EXPECT_EQ(Desktop::openWithChoices(many).constLast().id, QStringLiteral("bulk19.desktop"));
}

class OpenWithTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        root = std::make_unique<QTemporaryDir>();
        const QString data = root->filePath("data"), config = root->filePath("config");
        QDir().mkpath(data + "/applications");
        QDir().mkpath(config);
        // The system's MIME database without the system's applications.
        QDir().mkpath(root->filePath("system"));
        QFile::link(QStringLiteral("/usr/share/mime"), root->filePath("system/mime"));
        QDir().mkpath(root->filePath("files"));
        for (const auto &[name, value] : {std::pair{"XDG_DATA_HOME", data}, std::pair{"XDG_CONFIG_HOME", config},
                                          std::pair{"XDG_DATA_DIRS", root->filePath("system")},
                                          std::pair{"XDG_CONFIG_DIRS", root->filePath("system")}})
            qputenv(name, value.toUtf8());

        // The launched "application" logs its arguments, one per line, and whether Pondry's
        // own platform variable reached it.
        const QString tool = root->filePath("tool");
        write(tool, "#!/bin/sh\nlog=\"$1\"; shift\n{ for a in \"$@\"; do printf '%s\\n' \"$a\"; done;"
                    " printf 'qpa=%s\\n' \"${QT_QPA_PLATFORM-unset}\"; } > \"$log.tmp\" && mv \"$log.tmp\" \"$log\"\n");
        QFile(tool).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const auto entry = [&](const QString &id, const QString &name, const QString &types, const QString &codes) {
            write(data + "/applications/" + id,
                  ("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + tool + ' '
                   + root->filePath("launched-" + id) + ' ' + codes + "\nMimeType=" + types + "\nIcon=" + name.toLower()
                   + '\n')
                      .toUtf8());
        };
        entry("viewer.desktop", "Viewer", "application/pdf;text/plain;", "%F");
        entry("editor.desktop", "Editor", "text/plain;", "%F");
        entry("reader.desktop", "Reader", "application/pdf;", "%U");
        QByteArray cache = "[MIME Cache]\napplication/pdf=reader.desktop;viewer.desktop;\n"
                           "text/plain=editor.desktop;viewer.desktop;\nimage/png=";
        for (int i = 0; i < 24; ++i) {
            const QString id = QStringLiteral("paint%1.desktop").arg(i, 2, 10, QLatin1Char('0'));
            entry(id, QStringLiteral("Paint %1").arg(i), "image/png;", "%F");
            cache += id.toUtf8() + ';';
        }
        write(data + "/applications/mimeinfo.cache", cache + '\n');
        // Applications that end at once with a failure, and one that keeps running.
        for (const auto &[id, body] : {std::pair{"broken", "exit 1"}, std::pair{"staying", "sleep 3"}}) {
            const QString path = root->filePath(QString::fromLatin1(id));
            write(path, QByteArray("#!/bin/sh\n") + body + '\n');
            QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            const QString name = QString::fromLatin1(id);
            write(data + "/applications/" + name + ".desktop",
                  ("[Desktop Entry]\nType=Application\nName=" + name.toUpper() + "\nExec=" + path + " %F\n").toUtf8());
        }
        write(config + "/mimeapps.list",
              "[Default Applications]\ntext/plain=editor.desktop\napplication/pdf=reader.desktop\n");

        write(file("notes.txt"), "plain words\n");
        write(file("paper.pdf"), "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\ntrailer\n<<>>\n%%EOF\n");
        write(file("picture.png"), QByteArray::fromHex("89504e470d0a1a0a0000000d49484452"));
        write(file("$(touch owned) 'a b'.txt"), "hostile name\n");
    }
    static void TearDownTestSuite() { root.reset(); }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
        f.write(bytes);
    }
    static QString file(const QString &name) { return root->filePath("files/" + name); }
    static QUrl url(const QString &name) { return QUrl::fromLocalFile(file(name)); }

    QList<Application> applicationsFor(const QList<QUrl> &urls)
    {
        std::optional<QList<Application>> found;
        desktop.applicationsFor(urls, [&found](const QList<Application> &applications) { found = applications; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return found.has_value(); }, 10000));
        return found.value_or(QList<Application>{});
    }
    QString openWith(const QString &id, const QList<QUrl> &urls)
    {
        std::optional<QString> result;
        desktop.openWith(id, urls, [&result](const QString &error) { result = error; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 10000));
        return result.value_or(QStringLiteral("<no answer>"));
    }
    static QStringList launchedWith(const QString &id)
    {
        QFile log(root->filePath("launched-" + id));
        if (!QTest::qWaitFor([&] { return log.exists(); }, 10000))
            return {QStringLiteral("<not launched>")};
        EXPECT_TRUE(log.open(QIODevice::ReadOnly));
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }

    static inline std::unique_ptr<QTemporaryDir> root;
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
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(text.first(), (Application{"editor.desktop", "Editor", "editor"}));
}

TEST_F(OpenWithTest, LaunchesTheEntryWithTheFilesAsArgumentsAndTheUsersEnvironment)
{
    const QByteArray previousQpa = qgetenv("QT_QPA_PLATFORM");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    Desktop::noteOwnVariable(QStringLiteral("QT_QPA_PLATFORM"));

    const QString hostile = file("$(touch owned) 'a b'.txt");
    EXPECT_EQ(openWith("viewer.desktop", {url("notes.txt"), QUrl::fromLocalFile(hostile)}), QString());
    EXPECT_EQ(launchedWith("viewer.desktop"), (QStringList{file("notes.txt"), hostile, "qpa=unset"}));
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("owned")));
    EXPECT_FALSE(QFile::exists(root->filePath("files/owned")));

    // GIO hands local files over as paths for %U too.
    EXPECT_EQ(openWith("reader.desktop", {url("paper.pdf")}), QString());
    EXPECT_EQ(launchedWith("reader.desktop"), (QStringList{file("paper.pdf"), "qpa=unset"}));

    EXPECT_EQ(openWith("gone.desktop", {url("notes.txt")}), QStringLiteral("gone.desktop is not installed"));
    qputenv("QT_QPA_PLATFORM", previousQpa);
}

// The launch was all that was checked: an application that ended at once with a failure was
// reported as opened.
TEST_F(OpenWithTest, AnApplicationThatEndsWithAFailureIsReportedAndOneStillRunningCountsAsStarted)
{
    const auto saved = SystemDesktop::startedAfter;
    SystemDesktop::startedAfter = std::chrono::milliseconds(300);
    EXPECT_EQ(openWith("broken.desktop", {url("notes.txt")}), QStringLiteral("BROKEN ended with status 1"));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(openWith("staying.desktop", {url("notes.txt")}), QString());
    EXPECT_LT(clock.elapsed(), 2500) << "waited for the application to end";
    SystemDesktop::startedAfter = saved;
}

} // namespace

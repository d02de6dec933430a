#include "Shell/UrlRouter.h"

#include "ShellFixture.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace pondry;
using namespace pondry::test;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Return;
using ::testing::SizeIs;

namespace {

// Takes a plain path and compares it in file URL form, so a name with a space, such as "a b.txt",
// needs no encoding in the expectation.
MATCHER_P(HasURL, path, "") { return arg.url == QUrl::fromLocalFile(path); }

class UrlRouterTest : public ShellFixture
{
protected:
    // The router is a temporary that is gone when the statement ends, so a route that finishes
    // later, such as the clipboard import, has to work without it.
    void route(const QString &url) { UrlRouter(*model, services).route(QUrl(url), [](const RequestResult &) {}); }
    // The error, "ok", or nothing while the route has not answered yet.
    std::optional<QString> answered(const QString &url)
    {
        // Shared with the callback, which may run after this function has returned, when a
        // captured local would already be destroyed.
        auto answer = std::make_shared<std::optional<QString>>();
        UrlRouter(*model, services).route(QUrl(url), [answer](const RequestResult &result) {
            *answer = result.ok() ? QStringLiteral("ok") : result.error;
        });
        // The value returned below is a copy taken now. A test that waits for a late answer reads
        // it from the last entry here.
        m_answers.append(answer);
        return *answer;
    }
    QString outcome(const QString &url) { return answered(url).value_or(QStringLiteral("no answer")); }
    QList<std::shared_ptr<std::optional<QString>>> m_answers;
};

TEST(UrlRouterRoutes, RouteIsTheHostAndPathComponents)
{
    // Empty components and the query drop out, so "shelf//add?file=/x" gives "shelf/add". Further
    // components stay, which keeps "shelf/drag/extra" distinct from "shelf/drag".
    const std::pair<const char *, const char *> cases[] = {
        {"pondry://shelf/new", "shelf/new"},
        {"pondry://shelf/new/", "shelf/new"},
        {"pondry://settings", "settings"},
        {"pondry://shelf//add?file=/x", "shelf/add"},
        {"pondry://shelf/drag/extra?id=1", "shelf/drag/extra"},
    };
    for (const auto &[url, route] : cases)
        EXPECT_EQ(UrlRouter::routeOf(QUrl(url)), route) << url;
}

TEST(UrlRouterRoutes, QueryItemsKeepOrderAndTellNoValueFromAnEmptyOne)
{
    const auto items = UrlRouter::queryItems(QUrl("pondry://shelf/add?file=%2Ftmp%2Fa%20b&other=1&file&file=&file=/c+d"));
    ASSERT_EQ(items.size(), 5);
    EXPECT_EQ(items[0].second, QString("/tmp/a b"));
    EXPECT_FALSE(items[2].second.has_value());
    // Values are taken whatever their key, so "1" from "other" is among them. Of five items four
    // remain: a bare "file" has no value and is left out, "file=" gives an empty string, and the
    // "+" in "/c+d" is not turned into a space.
    EXPECT_EQ(UrlRouter::queryValues(items), (QStringList{"/tmp/a b", "1", "", "/c+d"}));
}

TEST(UrlRouterRoutes, ShelfIDsMustBeWholeUUIDsOfEitherCase)
{
    const QUuid id = QUuid::createUuid();
    const QString upper = id.toString(QUuid::WithoutBraces).toUpper();
    EXPECT_EQ(UrlRouter::shelfID(QUrl("pondry://shelf/drag?id=" + upper)), id);
    EXPECT_EQ(UrlRouter::shelfID(QUrl("pondry://shelf/drag?id=" + upper.toLower())), id);
    // QUuid's own parser accepts braces, so parsing alone would let this form through.
    EXPECT_FALSE(UrlRouter::shelfID(QUrl("pondry://shelf/drag?id=" + id.toString())));   // braces
    EXPECT_FALSE(UrlRouter::shelfID(QUrl("pondry://shelf/drag?id=1234")));
    EXPECT_FALSE(UrlRouter::shelfID(QUrl("pondry://shelf/drag?id")));
    EXPECT_FALSE(UrlRouter::shelfID(QUrl("pondry://shelf/drag?other=" + upper)));
}

TEST_F(UrlRouterTest, ShelfRoutesReachTheCoordinator)
{
    const QUuid id = QUuid::createUuid();
    const QString idText = id.toString(QUuid::WithoutBraces);
    EXPECT_CALL(coordinator, newShelf(SizeIs(0), std::optional<QPoint>())).Times(2);
    EXPECT_CALL(coordinator, reopenLastClosed()).Times(2).WillRepeatedly(Return(true));
    EXPECT_CALL(coordinator, closeAll()).Times(1);
    EXPECT_CALL(coordinator, summonToMouse(id)).Times(1);
    EXPECT_CALL(coordinator, open(id)).Times(1);

    route("pondry://shelf/new");
    route("pondry://shelf/new/");
    route("pondry://shelf/open-last");
    route("pondry://shelf/restore");
    route("pondry://shelf/close-all");
    route("pondry://shelf/drag?id=" + idText);
    route("pondry://shelf/reopen?id=" + idText.toLower());
    // Ignored: no usable id, other schemes, unknown routes.
    route("pondry://shelf/drag?id=nope");
    route("pondry://shelf/reopen");
    route("https://shelf/new");
    // QUrl lowercases the scheme to "pondryx", which a comparison by prefix would mistake for
    // "pondry".
    route("Pondryx://shelf/new");
    route("pondry://shelf/unknown");
    EXPECT_TRUE(presented.isEmpty());
    EXPECT_EQ(beeps, 0);
}

TEST_F(UrlRouterTest, WindowRoutesPresentTheirWindow)
{
    route("pondry://settings");
    route("pondry://uploads");
    EXPECT_EQ(presented, (QStringList{"settings", "history"}));
}

TEST_F(UrlRouterTest, NewClipboardShelfBeepsWhenNothingIsUsableAndStillOpensAShelf)
{
    EXPECT_CALL(coordinator, newShelf(SizeIs(0), _)).Times(1);
    route("pondry://shelf/new-clipboard");
    QCoreApplication::processEvents(); // the import answers later
    EXPECT_EQ(beeps, 1);

    // The newer expectation matches one item only. An empty shelf would fall back to the earlier
    // one, which has already had its single call, and fail.
    pasteboard.result = {ShelfItem::make(QUrl::fromLocalFile(file("copied.txt")))};
    EXPECT_CALL(coordinator, newShelf(SizeIs(1), _)).Times(1);
    route("pondry://shelf/new-clipboard");
    QCoreApplication::processEvents();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(pasteboard.calls, 2);
}

TEST_F(UrlRouterTest, NewClipboardShelfAnswersOnceTheImportHasEndedAndImportsWhatWasCopiedThen)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("first"));
    EXPECT_CALL(coordinator, newShelf(_, _)).Times(0);
    EXPECT_EQ(answered("pondry://shelf/new-clipboard"), std::nullopt);
    EXPECT_EQ(pasteboard.calls, 0) << "nothing is written while the request is handled";
    ::testing::Mock::VerifyAndClearExpectations(&coordinator);

    // Changed between the request and the import. The pasteboard must still receive "first", so
    // the text has to be taken when the URL is routed.
    QGuiApplication::clipboard()->setText(QStringLiteral("second"));
    EXPECT_CALL(coordinator, newShelf(_, _)).Times(1);
    QCoreApplication::processEvents();
    EXPECT_EQ(pasteboard.texts, QStringList{"first"});
    EXPECT_EQ(*m_answers.constLast(), QStringLiteral("ok"));
}

TEST_F(UrlRouterTest, AddTakesOnlyExistingAbsoluteFilesAndFoldersInOrder)
{
    const QString a = file("a b.txt");
    const QString b = file("sub/b.txt");
    const QString folder = files.filePath("sub");
    const QString encoded = QString::fromUtf8(QUrl::toPercentEncoding(a));
    // Three of the seven "file" items remain, in URL order. /dev/null exists but is neither a
    // regular file nor a folder.
    EXPECT_CALL(coordinator, addIncoming(ElementsAre(HasURL(a), HasURL(b), HasURL(folder)), false)).Times(1);
    route("pondry://shelf/add?file=" + encoded + "&x=1&file&file=" + b + "&file=relative.txt&file=/no/such/file"
          + "&file=/dev/null&file=" + folder);

    // Nothing usable: nothing is added.
    EXPECT_CALL(coordinator, addIncoming(_, _)).Times(0);
    route("pondry://shelf/add?file=/no/such&file=/etc/../dev/zero");
    route("pondry://shelf/add");
}

TEST_F(UrlRouterTest, WithoutAShelfSubsystemShelfRoutesFailWithTheReason)
{
    // All of these must answer at once, even new-clipboard: outcome() runs no events, so a late
    // reply would read "no answer".
    services.coordinator = nullptr;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    for (const QString &url : {QStringLiteral("pondry://shelf/new"), QStringLiteral("pondry://shelf/new-clipboard"),
                               QStringLiteral("pondry://shelf/restore"), QStringLiteral("pondry://shelf/close-all"),
                               "pondry://shelf/drag?id=" + id, "pondry://shelf/add?file=" + file("a.txt")})
        EXPECT_EQ(outcome(url), ShellServices::noShelvesMessage()) << qPrintable(url);
    EXPECT_EQ(outcome("pondry://settings"), "ok");
    EXPECT_EQ(presented, QStringList{"settings"});
}

TEST_F(UrlRouterTest, AURLThatDoesNothingSaysWhy)
{
    EXPECT_CALL(coordinator, addIncoming(_, _)).Times(0);
    EXPECT_CALL(coordinator, summonToMouse(_)).Times(0);
    EXPECT_CALL(coordinator, open(_)).Times(0);
    // Each text need only occur within the message. In the last case %E9 is a lone byte that is
    // not valid UTF-8, and the message spells it \xe9.
    const struct
    {
        QString url;
        const char *says;
    } cases[] = {
        {"https://shelf/new", "is not a pondry:// URL"},
        {"pondry://shelf/unknown", "nothing to open"},
        {"pondry://shelf/drag?id=nope", "names no shelf"},
        {"pondry://shelf/reopen", "names no shelf"},
        {"pondry://shelf/add?path=/etc/hostname", "names no file"},
        {"pondry://shelf/add", "names no file"},
        {"pondry://shelf/add?file=/no/such&file=relative", "“/no/such”, “relative” are not"},
        {"pondry://shelf/add?file=/tmp/caf%E9.txt", "“/tmp/caf\\xe9.txt” can't be added: its name is not valid UTF-8"},
    };
    for (const auto &c : cases) {
        const QString said = outcome(c.url);
        EXPECT_TRUE(said.contains(QString::fromUtf8(c.says))) << qPrintable(c.url) << ": " << qPrintable(said);
    }
    // Long URLs are cut short in the message.
    EXPECT_LT(outcome("pondry://" + QString(100'000, u'x')).size(), 400);
}

} // namespace

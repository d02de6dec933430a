#include "ShelfViews/CommandBarView.h"

#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "actions/ActionCatalog.h"

#include <QLineEdit>
#include <QTest>

using namespace pondry;
using namespace pondry::test;

namespace {

// Says which link actions this copy cannot offer, as the real registry does for a service
// without a client identifier.
class UnavailableServices final : public ServiceRegistryInterface
{
public:
    QStringList unavailable;
    QList<KnownService> availableServices() override { return {}; }
    QStringList unavailableServiceActions() override { return unavailable; }
    std::shared_ptr<ShareService> service(const QString &) override { return nullptr; }
    void fetchAccountName(const QString &, std::function<void()> done) override { done(); }
};

QStringList titles(const QList<ActionDescriptor> &list)
{
    QStringList out;
    for (const ActionDescriptor &d : list)
        out.append(d.title);
    return out;
}

class CommandBarViewTest : public ShelfViewModelTest
{
protected:
    CommandBarViewTest() { ShellServices::shared().serviceRegistry = &services; }

    std::unique_ptr<CommandBarView> showBar()
    {
        vm->setShowCommandBar(true);
        auto bar = std::make_unique<CommandBarView>(*vm);
        bar->resize(250, 420);
        bar->show();
        return bar;
    }
    void setRecent(const QStringList &recent)
    {
        editSettings([&](AppSettings &s) { s.recentActions = recent; });
    }
    // The catalogue titles of the actions that apply to `count` targets, in catalogue order.
    static QStringList applicable(int count, bool allImages)
    {
        QStringList out;
        for (const ActionDescriptor &d : ActionCatalog::all()) {
            if (d.allows(count, allImages))
                out.append(d.title);
        }
        return out;
    }

    UnavailableServices services;
};

TEST_F(CommandBarViewTest, EmptyQueryListsRecentActionsFirstUnderTheirLabel)
{
    open({fileItem("a.txt"), fileItem("b.txt")});
    auto bar = showBar();
    EXPECT_EQ(bar->sectionLabel(), "Suggested");
    EXPECT_EQ(titles(bar->results()), applicable(2, false));

    setRecent({"compress", "no.such.action", "copy"});
    EXPECT_EQ(bar->sectionLabel(), "Used Lately");
    QStringList expected = applicable(2, false);
    expected.removeAll("Compress");
    expected.removeAll("Copy");
    expected.prepend("Copy");
    expected.prepend("Compress");
    EXPECT_EQ(titles(bar->results()), expected);

    QTest::keyClicks(bar->searchField(), "co");
    EXPECT_EQ(bar->sectionLabel(), "") << "a typed query has no section label";
}

TEST_F(CommandBarViewTest, QueriesRankByTitleThenKeywordAndRecency)
{
    open({fileItem("a.txt"), fileItem("b.txt")});
    auto bar = showBar();
    struct Case
    {
        QString query;
        QStringList recent;
        QStringList leading;
    };
    const QList<Case> cases{
        {"copy", {}, {"Copy Link", "Copy", "Copy Paths", "Copy to Folder\u2026", "Duplicate onto New Shelf"}},
        {"  COPY ", {}, {"Copy Link", "Copy", "Copy Paths", "Copy to Folder\u2026", "Duplicate onto New Shelf"}},
        {"copy", {"copy"}, {"Copy", "Copy Link", "Copy Paths", "Copy to Folder\u2026", "Duplicate onto New Shelf"}},
        {"zzz", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.query.toStdString());
        setRecent(c.recent);
        bar->searchField()->setText(c.query);
        EXPECT_EQ(titles(bar->results()).mid(0, c.leading.size()), c.leading);
        if (c.leading.isEmpty()) {
            EXPECT_TRUE(bar->results().isEmpty());
        }
    }
}

TEST_F(CommandBarViewTest, ResultsFollowTheTargetsAndTheServicesThisCopyCanOffer)
{
    const ShelfItem a = fileItem("a.txt");
    const ShelfItem b = fileItem("b.txt");
    open({a, b});
    auto bar = showBar();
    EXPECT_FALSE(titles(bar->results()).contains("Rename File\u2026")) << "two targets";

    vm->setSelection({a.id});
    EXPECT_TRUE(titles(bar->results()).contains("Rename File\u2026")) << "one selected";
    vm->setSelection({a.id, b.id});
    EXPECT_FALSE(titles(bar->results()).contains("Rename File\u2026"));

    services.unavailable = {"service.dropbox"};
    bar->searchField()->setText("link");
    const QStringList links = titles(bar->results());
    EXPECT_FALSE(links.contains("Link via Dropbox"));
    // A service that can be offered stays even when it is not signed in yet.
    EXPECT_TRUE(links.contains("Link via Google Drive"));
    EXPECT_TRUE(links.contains("Link via S3"));

    editShelf([](Shelf &s) { s.items.clear(); });
    bar->searchField()->clear();
    EXPECT_EQ(titles(bar->results()),
              (QStringList{"Add Copied Items", "Paste", "Sort By", "Tuck to Side", "Customize Shelf\u2026"}));
}

TEST_F(CommandBarViewTest, ArrowsStayWithinTheShownRowsAndTypingResetsTheHighlight)
{
    open({fileItem("a.txt")});
    auto bar = showBar();
    ASSERT_GT(bar->results().size(), CommandBarView::maxRows);
    QLineEdit *field = bar->searchField();

    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(bar->index(), 0);
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(bar->index(), CommandBarView::maxRows - 1);

    QTest::keyClicks(field, "ren");
    EXPECT_EQ(bar->index(), 0);
    const int shown = static_cast<int>(std::min<qsizetype>(bar->results().size(), CommandBarView::maxRows));
    ASSERT_GE(shown, 1);
    for (int i = 0; i < shown + 3; ++i)
        QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(bar->index(), shown - 1);

    field->setText("zzz");
    QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(bar->index(), 0);
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_TRUE(vm->showCommandBar()) << "nothing to run keeps the bar open";
    EXPECT_TRUE(actions.performed.isEmpty());

    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(vm->showCommandBar());
    EXPECT_TRUE(actions.performed.isEmpty());
}

TEST_F(CommandBarViewTest, ReturnRunsTheHighlightedActionOnTheTargetsAndRecordsIt)
{
    const ShelfItem a = fileItem("a.txt");
    const ShelfItem b = fileItem("b.txt");
    open({a, b});
    vm->setSelection({b.id});
    auto bar = showBar();
    QTest::keyClicks(bar->searchField(), "copy");
    QTest::keyClick(bar->searchField(), Qt::Key_Down); // "Copy"
    QTest::keyClick(bar->searchField(), Qt::Key_Return);

    EXPECT_FALSE(vm->showCommandBar());
    ASSERT_EQ(actions.performed.size(), 1);
    EXPECT_EQ(actions.performed[0].action, ActionID::copy);
    ASSERT_EQ(actions.performed[0].items.size(), 1);
    EXPECT_EQ(actions.performed[0].items[0].id, b.id);
    EXPECT_EQ(model->settings().recentActions.value(0), "copy");

    // Shown again, it starts afresh.
    bar->hide();
    vm->setShowCommandBar(true);
    bar->show();
    EXPECT_EQ(bar->query(), "");
    EXPECT_EQ(bar->index(), 0);
    EXPECT_EQ(bar->sectionLabel(), "Used Lately");
}

TEST_F(CommandBarViewTest, ClickingARowRunsThatResult)
{
    open({fileItem("a.txt"), fileItem("b.txt")});
    auto bar = showBar();
    const ActionID third = bar->results().at(2).id;
    const QRect row = bar->rowRect(2);
    ASSERT_TRUE(bar->rect().contains(row.center()));
    QWidget *target = bar->childAt(row.center());
    ASSERT_NE(target, nullptr);
    QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(bar.get(), row.center()));

    ASSERT_EQ(actions.performed.size(), 1);
    EXPECT_EQ(actions.performed[0].action, third);
    EXPECT_EQ(actions.performed[0].items.size(), 2) << "nothing selected: every item";
    EXPECT_FALSE(vm->showCommandBar());
}

} // namespace

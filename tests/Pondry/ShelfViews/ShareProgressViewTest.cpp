/*
 * Tests the banner that reports a running, finished or failed share. The share state is set on the
 * view model, directly or through a fake service's job, and the banner has to follow by itself.
 * Recording doubles take the place of the shared alert presenter and desktop, so that opening a
 * link or showing details can be checked without a dialog or a browser. The last test floods a job
 * with progress reports and measures how many updates get through.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "Common/AlertPresenter.h"
#include "ShelfViews/ShareProgressView.h"

#include "support/RecordingDesktop.h"

#include <QProgressBar>
#include <QPushButton>

#include <deque>

using namespace pondry;
using namespace pondry::test;
using ShareState = ShelfViewModel::ShareState;
using Phase = UploadProgress::Phase;
using Line = ShareProgressView::Line;

namespace {

// Records each alert and answers at once, so a click that opens one returns without waiting for a
// user.
class AnsweringAlerts final : public AlertPresenter
{
public:
    QList<Alert> shown;
    int run(const Alert &alert) override
    {
        shown.append(alert);
        return 0;
    }
};

class ShareProgressViewTest : public ShelfViewModelTest
{
protected:
    ShareProgressViewTest()
    {
        auto recording = std::make_unique<AnsweringAlerts>();
        // The raw pointer is kept because ownership moves to the shared presenter on the next
        // line. It may be used until the destructor replaces that presenter; the same goes for
        // desktop.
        alerts = recording.get();
        AlertPresenter::setShared(std::move(recording));
        auto desktopDouble = std::make_unique<RecordingDesktop>();
        desktop = desktopDouble.get();
        Desktop::setShared(std::move(desktopDouble));
        open({fileItem("a.txt")});
        banner = std::make_unique<ShareProgressView>(*vm);
        banner->resize(260, 60);
        banner->show();
    }
    // The banner goes first, while the view model and both doubles still exist. Clearing the
    // shared objects afterwards keeps the doubles out of later tests.
    ~ShareProgressViewTest() override
    {
        banner.reset();
        Desktop::setShared(nullptr);
        AlertPresenter::setShared(nullptr);
    }

    AnsweringAlerts *alerts = nullptr;
    RecordingDesktop *desktop = nullptr;
    std::unique_ptr<ShareProgressView> banner;
};

TEST_F(ShareProgressViewTest, TheRunningLineShowsThePhaseTheTruncatedPercentageAndTheBar)
{
    struct Case
    {
        const char *name;
        UploadProgress progress;
        const char *text;
        const char *percent;
        int barMaximum; // 0: indeterminate
        // A value of -1 means that the bar's value is not compared, as for the indeterminate bar.
        int barValue;
    };
    const Case cases[] = {
        {"preparing", {Phase::preparing, 0, 0}, "Preparing…", "", 0, -1},
        {"no total yet", {Phase::uploading, 0, 0}, "Uploading…", "", 1000, 0},
        {"a third", {Phase::uploading, 1, 3}, "Uploading…", "33%", 1000, 333},
        {"more than the total", {Phase::uploading, 7, 5}, "Uploading…", "100%", 1000, 1000},
        {"finalizing", {Phase::finalizing, 50, 100}, "Making the link…", "50%", 1000, 500},
        {"done phase", {Phase::done, 100, 100}, "Uploading…", "100%", 1000, 1000},
    };
    // The bar counts to 1000, finer than the percentage: 1 of 3 gives 333 on the bar and 33% in
    // the text. For 7 of 5 the result is held at 100% and a full bar instead of 140%.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vm->setShare(ShareState::running(QStringLiteral("s3"), c.progress));
        EXPECT_EQ(banner->line(), Line::running);
        EXPECT_FALSE(banner->isHidden());
        EXPECT_EQ(banner->text(), QString::fromUtf8(c.text));
        EXPECT_EQ(banner->percentText(), QLatin1String(c.percent));
        EXPECT_EQ(banner->progressBar()->maximum(), c.barMaximum);
        if (c.barValue >= 0)
            EXPECT_EQ(banner->progressBar()->value(), c.barValue);
    }
    EXPECT_EQ(ShareProgressView::percent({Phase::uploading, 2, 3}), 66) << "truncated, not rounded";
}

TEST_F(ShareProgressViewTest, EachShareStateHasItsLineAndRestShowsNothing)
{
    // While the options are still being chosen nothing is being sent, so the banner stays hidden.
    vm->setShare(ShareState::options(QStringLiteral("s3"), ShareOptions()));
    EXPECT_EQ(banner->line(), Line::none);
    EXPECT_TRUE(banner->isHidden()) << "no line, inset, background or margin";

    vm->setShare(ShareState::done(QUrl(QStringLiteral("https://example.com/s/abc"))));
    EXPECT_EQ(banner->line(), Line::done);
    EXPECT_EQ(banner->text(), QStringLiteral("Uploaded"));
    banner->openButton()->click();
    ASSERT_EQ(desktop->calls.size(), 1);
    EXPECT_EQ(desktop->calls.first(), (RecordingDesktop::Call{QStringLiteral("open"), {QStringLiteral("https://example.com/s/abc")}}));
    EXPECT_FALSE(vm->notification().has_value());
    // With no browser to take it, the shelf says so instead of nothing happening.
    desktop->error = QStringLiteral("no application is set up to open it");
    banner->openButton()->click();
    EXPECT_EQ(vm->notification().value_or(QString()),
              QStringLiteral("Couldn't open the link: no application is set up to open it"));
    desktop->error.clear();
    // Drops the attempt that failed, leaving one recorded call. The link check that follows relies
    // on this count to show that nothing more was opened.
    desktop->calls.removeLast();

    // A link that is not a web address never reaches another program.
    vm->setShare(ShareState::done(QUrl(QStringLiteral("file:///usr/bin/xterm"))));
    EXPECT_FALSE(banner->openButton()->isEnabled());
    // Qt ignores click() on a disabled button, so the number of calls stays at 1.
    banner->openButton()->click();
    EXPECT_EQ(desktop->calls.size(), 1);

    vm->setShare(ShareState::failed(QStringLiteral("Upload failed"), QStringLiteral("The bucket does not exist.")));
    EXPECT_EQ(banner->line(), Line::failed);
    EXPECT_EQ(banner->text(), QStringLiteral("Upload failed"));
    banner->detailsButton()->click();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().message, QStringLiteral("Upload failed"));
    EXPECT_EQ(alerts->shown.first().informativeText, QStringLiteral("The bucket does not exist."));
    EXPECT_EQ(alerts->shown.first().buttons.size(), 1);
    EXPECT_EQ(banner->line(), Line::failed) << "details leave the line in place";

    banner->closeButton()->click();
    EXPECT_TRUE(vm->share().isIdle());
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(ShareProgressViewTest, CancelStopsTheUploadAndLateReportsStayAway)
{
    auto s3 = std::make_shared<FakeShareService>();
    s3->identifier = QStringLiteral("s3");
    s3->caps.linkTypes = {LinkType::direct};
    // insert() replaces a service already registered under this key.
    registry.services.insert(QStringLiteral("s3"), s3);
    vm->startShare(QStringLiteral("s3"), ShareOptions{.expiration = ExpirationOption::never});
    EXPECT_EQ(banner->text(), QStringLiteral("Preparing…"));
    // The guarded pointer becomes null if cancelling deletes the job. The late report below is
    // sent only if the job is still there, and in both cases the banner must stay hidden.
    QPointer<ShareJob> job = s3->uploads.last().job;
    banner->cancelButton()->click();
    EXPECT_TRUE(vm->share().isIdle());
    EXPECT_TRUE(banner->isHidden());
    if (job)
        job->reportProgress({Phase::uploading, 1, 2});
    EXPECT_TRUE(banner->isHidden());
}

// A loopback transfer reports progress thousands of times a second; every report used to
// repaint the banner and resize the panel.
TEST_F(ShareProgressViewTest, ProgressReachesTheBannerAtMostThirtyTimesASecondWhateverTheSpeed)
{
    auto s3 = std::make_shared<FakeShareService>();
    s3->identifier = QStringLiteral("s3");
    s3->caps.linkTypes = {LinkType::direct};
    registry.services.insert(QStringLiteral("s3"), s3);

    struct Speed
    {
        const char *name;
        int reportsPerMillisecond; // 0: one report every 100 ms
    };
    for (const Speed speed : {Speed{"50 000 reports a second", 50}, Speed{"1 000 reports a second", 1},
                              Speed{"10 reports a second", 0}}) {
        SCOPED_TRACE(speed.name);
        vm->startShare(QStringLiteral("s3"), ShareOptions{.expiration = ExpirationOption::never});
        ShareJob *job = s3->uploads.last().job;
        // The banner has been refreshed before this point, so updates are counted from here.
        const int start = banner->refreshCount();
        std::deque<qint64> shownAt; // ms since the transfer began
        int reports = 0;
        const qint64 total = 3'000'000;
        // Context object for the connection below. It is declared after shownAt and so is
        // destroyed first at the end of the pass, which ends the connection before the list that
        // the lambda writes to is gone.
        QObject watching;
        QObject::connect(vm.get(), &ShelfViewModel::shareChanged, &watching, [&] {
            shownAt.push_back(clock->now().toMSecsSinceEpoch());
        });
        // Each pass stands for one millisecond on the test clock, so the loop covers 3 seconds
        // without waiting for them.
        for (qint64 ms = 0; ms < 3000; ++ms) {
            // The slowest speed reports at 0, 100 and so on up to 2900 ms, 30 times in all; the
            // fastest makes 150,000 reports.
            const int now = speed.reportsPerMillisecond ? speed.reportsPerMillisecond : (ms % 100 == 0 ? 1 : 0);
            for (int i = 0; i < now; ++i) {
                ++reports;
                // With i below 50 the count rises on every report. The last one at the fastest
                // speed is 2,999,049, still short of the total.
                job->reportProgress({Phase::uploading, ms * 1000 + i, total});
            }
            advance(1ms);
        }
        // One more interval lets a report that was held back by the limit come through before the
        // count is read.
        advance(ShelfViewModel::progressInterval);
        const int shown = banner->refreshCount() - start;
        // Any one second holds at most 30 updates.
        int worst = 0;
        // Opens a window of one second at each update and counts the updates inside it. Starting
        // only at updates is enough, as the fullest window can be moved to begin on one. The times
        // are in order, so the inner loop may stop at the first one outside.
        for (size_t i = 0; i < shownAt.size(); ++i) {
            int inWindow = 0;
            for (size_t j = i; j < shownAt.size() && shownAt[j] - shownAt[i] < 1000; ++j)
                ++inWindow;
            worst = std::max(worst, inWindow);
        }
        EXPECT_LE(worst, 30);
        std::printf("[ figure ] %s: %d reports over 3 s reached the banner %d times (at most %d in one second)\n",
                    speed.name, reports, shown, worst);
        // One report every 100 ms is well under the limit, so none of the 30 may be merged or
        // dropped.
        if (!speed.reportsPerMillisecond)
            EXPECT_EQ(shown, reports) << "a slow transfer shows every report";
        // The newest report is the one shown once the transfer pauses.
        const auto *running = vm->share().as<ShareState::Running>();
        ASSERT_TRUE(running);
        EXPECT_EQ(running->progress, job->lastProgress());
        watching.disconnect();
        vm->cancelShare();
        drainEvents();
    }
}

} // namespace

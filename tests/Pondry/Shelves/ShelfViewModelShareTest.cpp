/*
 * Starts uploads from a shelf's view model, ends them by hand and checks the share state,
 * clipboard, history, keyring and log. share() opens a sheet with options or, when asking is
 * switched off, uploads at once, while startShare() takes ready options. The fake service keeps
 * each ShareJob; a test calls succeed or fail on it, and drainEvents then lets the result arrive.
 * Several tests cancel or replace the upload between those two steps to see what a late result
 * does.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>

using namespace pondry;
using namespace pondry::test;
using ShareState = ShelfViewModel::ShareState;

namespace {

// Sets up two services that differ on purpose: one offers page links only, without expiry or
// password, the other direct links with both. Nothing is registered under the id "link"; the tests
// expect uploads started with it to arrive at the icloud fake.
class ShelfViewModelShare : public ShelfViewModelTest
{
protected:
    ShelfViewModelShare()
    {
        icloud->identifier = QStringLiteral("icloud");
        icloud->displayName = QStringLiteral("iCloud Drive");
        icloud->caps.linkTypes = {LinkType::page};
        registry.services.insert(QStringLiteral("icloud"), icloud);
        s3->identifier = QStringLiteral("s3");
        s3->displayName = QStringLiteral("S3");
        s3->caps.linkTypes = {LinkType::direct};
        s3->caps.expiration = true;
        s3->caps.password = true;
        registry.services.insert(QStringLiteral("s3"), s3);
        // The clipboard is shared by the whole process, so each test starts from a known text and
        // can tell whether a link replaced it.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void openTwo()
    {
        a = fileItem("a.txt");
        b = fileItem("b.txt");
        open({a, b});
    }
    // iCloud Drive sets no expiry dates: a strict service fails options that ask for one.
    static ShareOptions noExpiry()
    {
        ShareOptions options;
        options.expiration = ExpirationOption::never;
        return options;
    }
    QString clipboard() const { return QGuiApplication::clipboard()->text(); }
    // Needs at least one upload. The reference points into the service's list, so use it before
    // another upload is started.
    const FakeShareService::Upload &lastUpload(const std::shared_ptr<FakeShareService> &service) const
    {
        return service->uploads.last();
    }
    // Keeps the order of the history, which the tests expect to have the newest record first.
    QList<QUuid> historyIDs() const
    {
        QList<QUuid> ids;
        for (const ShareRecord &record : model->history().records)
            ids.append(record.id);
        return ids;
    }
    QByteArray logText() const
    {
        // Log lines are written in the background, so reading the file without this wait could
        // miss the latest ones.
        DiagnosticLog::waitForPendingWrites();
        QFile log(DiagnosticLog::logFilePath());
        return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
    }

    // The registry shares ownership of these same objects, so a test can change caps or configured
    // after registration and the next call sees it.
    std::shared_ptr<FakeShareService> icloud = std::make_shared<FakeShareService>();
    std::shared_ptr<FakeShareService> s3 = std::make_shared<FakeShareService>();
    ShelfItem a, b;
};

TEST_F(ShelfViewModelShare, LinkOpensTheSheetWithDefaultsFittedToTheLinkService)
{
    openTwo();
    // Asks for things the icloud fake does not offer, among them a direct link and a password,
    // next to a title that any service can keep. The sheet must drop the first kind and keep the
    // title.
    editSettings([](AppSettings &s) {
        s.uploadDefaults.linkType = LinkType::direct;
        s.uploadDefaults.passwordEnabled = true;
        s.uploadDefaults.password = QStringLiteral("pw");
        s.uploadDefaults.destinationFolder = QStringLiteral("Shared");
        s.uploadDefaults.createZip = true;
        s.uploadDefaults.title = QStringLiteral("Title");
    });
    vm->share(QStringLiteral("link"));
    const auto *options = vm->share().as<ShareState::Options>();
    ASSERT_TRUE(options);
    EXPECT_EQ(options->serviceID, QStringLiteral("link"));
    EXPECT_EQ(options->options.linkType, LinkType::page);
    EXPECT_FALSE(options->options.passwordEnabled);
    EXPECT_EQ(options->options.password, QStringLiteral("pw")) << "kept, just not used";
    EXPECT_TRUE(options->options.destinationFolder.isEmpty());
    EXPECT_FALSE(options->options.createZip);
    EXPECT_EQ(options->options.expiration, ExpirationOption::never);
    EXPECT_EQ(options->options.title, QStringLiteral("Title"));
    // An open sheet already counts as sharing, although no upload exists yet.
    EXPECT_TRUE(vm->isBusySharing());
    EXPECT_EQ(host.moves.last().size(), QSizeF(320, 470));
    EXPECT_TRUE(s3->uploads.isEmpty() && icloud->uploads.isEmpty());
}

TEST_F(ShelfViewModelShare, LinkTypeFallsBackToTheServicesFirstOrToPage)
{
    openTwo();
    struct Case
    {
        QList<LinkType> offered;
        LinkType expected;
    };
    editSettings([](AppSettings &s) { s.uploadDefaults.linkType = LinkType::direct; });
    // The wanted type is direct. It is kept wherever it is offered, even in second place as in
    // {download, direct}; otherwise the first offered type is taken, and page when the service
    // offers none.
    for (const Case &c : {Case{{LinkType::page}, LinkType::page}, Case{{}, LinkType::page},
                          Case{{LinkType::download, LinkType::direct}, LinkType::direct},
                          Case{{LinkType::download}, LinkType::download}}) {
        icloud->caps.linkTypes = c.offered;
        // The sheet of the previous row is still open, so this also shows that sharing again fits
        // the options anew.
        vm->share(QStringLiteral("icloud"));
        ASSERT_TRUE(vm->share().as<ShareState::Options>());
        EXPECT_EQ(vm->share().as<ShareState::Options>()->options.linkType, c.expected);
    }
}

TEST_F(ShelfViewModelShare, NothingToShareDoesNothingAndAMissingServiceSaysSo)
{
    open({});
    registry.services.clear();
    // Both the items and the service are missing here. Silence shows that the empty shelf decides
    // first, before the service is looked up.
    vm->share(QStringLiteral("link"));
    EXPECT_FALSE(vm->notification());
    EXPECT_TRUE(vm->share().isIdle());

    // Opens another shelf with a fresh view model, so nothing is left over from the empty one.
    openTwo();
    vm->share(QStringLiteral("link"));
    EXPECT_EQ(vm->notification(), QStringLiteral("Set this up first in Settings › Services."));
    registry.services.insert(QStringLiteral("s3"), s3);
    s3->configured = false;
    // Gives the first message time to go away. Both messages have the same text, so one left
    // standing would satisfy the next check.
    advance(4s);
    vm->share(QStringLiteral("s3"));
    EXPECT_EQ(vm->notification(), QStringLiteral("Set this up first in Settings › Services."));
    EXPECT_TRUE(vm->share().isIdle());
}

TEST_F(ShelfViewModelShare, StartingWithAnUnknownServiceLeavesTheSheetOpen)
{
    openTwo();
    vm->share(QStringLiteral("icloud"));
    // A copy of the whole state, so the comparison below covers the options in the sheet as well
    // as its kind.
    const ShareState sheet = vm->share();
    vm->startShare(QStringLiteral("dropbox"), {});
    EXPECT_EQ(vm->share(), sheet);
    EXPECT_FALSE(vm->notification());
}

TEST_F(ShelfViewModelShare, AFinishedUploadIsRecordedCopiedAndShownForSixSeconds)
{
    openTwo();
    editSettings([](AppSettings &s) {
        // With asking switched off, share() starts the upload itself and no sheet appears.
        s.askForEachUpload = false;
        s.fileLogging = true;
    });
    // The shelf holds two files; the check on the uploaded files shows that only the selected one
    // is sent.
    vm->setSelection({b.id});
    vm->share(QStringLiteral("s3"));
    ASSERT_EQ(s3->uploads.size(), 1);
    EXPECT_EQ(lastUpload(s3).files, QStringList{b.url.toLocalFile()});
    EXPECT_EQ(vm->share(), ShareState::running(QStringLiteral("s3")));

    const UploadProgress halfway{UploadProgress::Phase::uploading, 50, 100};
    lastUpload(s3).job->reportProgress(halfway);
    EXPECT_EQ(vm->share(), ShareState::running(QStringLiteral("s3"), halfway));

    // The link carries a query so the log check can tell a full link from a bare host. The expiry
    // lies seven days after the creation time that record() uses, which keeps the missing expiry
    // notice away.
    const ShareRecord record = s3->record(QStringLiteral("https://bucket.example.com/b.txt?X-Amz-Signature=abc"),
                                          QDateTime(QDate(2026, 12, 23), QTime(9, 30), Qt::UTC));
    lastUpload(s3).job->succeed(record);
    // The end of a job reaches the view model through the event loop, so the state may be checked
    // only after this.
    drainEvents();
    EXPECT_EQ(vm->share(), ShareState::done(record.url));
    EXPECT_FALSE(vm->isBusySharing());
    EXPECT_EQ(clipboard(), record.url.toString());
    EXPECT_EQ(historyIDs().value(0), record.id);
    EXPECT_FALSE(vm->notification()) << "the link expires as asked";
    const QByteArray log = logText();
    EXPECT_TRUE(log.contains("[share] shared 1 item(s) via s3: bucket.example.com\n"));
    EXPECT_FALSE(log.contains("X-Amz-Signature")) << "links are logged by host only";

    // The result must stay for 5999 ms and be gone at 6000, which pins the limit from both sides.
    advance(5999ms);
    EXPECT_TRUE(vm->share().as<ShareState::Done>());
    advance(1ms);
    EXPECT_TRUE(vm->share().isIdle());
}

TEST_F(ShelfViewModelShare, ALinkThatWillNotExpireAsAskedIsExplained)
{
    openTwo();
    // Default options ask for an expiry date, while the record below has none. That mismatch is
    // what the message explains.
    vm->startShare(QStringLiteral("s3"), ShareOptions{});
    lastUpload(s3).job->succeed(s3->record(QStringLiteral("https://example.com/x")));
    drainEvents();
    EXPECT_EQ(vm->notification(), QStringLiteral("Link copied. It won't expire: this S3 account can't set expiry dates."));
}

TEST_F(ShelfViewModelShare, ALinkPasswordGoesToTheKeyringUnderTheRecordsId)
{
    openTwo();
    ShareOptions options;
    options.passwordEnabled = true;
    options.password = QStringLiteral("s3cret");
    vm->startShare(QStringLiteral("s3"), options);
    const ShareRecord record = s3->record(QStringLiteral("https://example.com/x"));
    lastUpload(s3).job->succeed(record);
    drainEvents();
    // The password is stored on a worker thread, so reading it back has to wait for the pool.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(SecretStore::getNow(ShareHistory::passwordKey(record.id)), QStringLiteral("s3cret"));

    // A password switched on but left empty stores nothing.
    s3->caps.password = false;
    options.password.clear();
    vm->startShare(QStringLiteral("s3"), options);
    const ShareRecord second = s3->record(QStringLiteral("https://example.com/y"));
    lastUpload(s3).job->succeed(second);
    drainEvents();
    QThreadPool::globalInstance()->waitForDone();
    // An absent entry is expected, not an entry holding an empty string.
    EXPECT_EQ(SecretStore::getNow(ShareHistory::passwordKey(second.id)), std::nullopt);
}

// Regression: a link password the keyring refused was dropped without a word, or written to a
// plain-text file.
TEST_F(ShelfViewModelShare, AKeyringThatRefusesThePasswordIsReported)
{
    // Replaces the keyring the fixture installed. It must happen before the upload ends, since
    // that is when the password is written.
    SecretStore::setKeyring(std::make_shared<MemoryKeyring>(MemoryKeyring::Mode::refusesWrites));
    openTwo();
    ShareOptions options;
    options.passwordEnabled = true;
    options.password = QStringLiteral("s3cret");
    vm->startShare(QStringLiteral("s3"), options);
    const ShareRecord record = s3->record(QStringLiteral("https://example.com/x"));
    lastUpload(s3).job->succeed(record);
    // Created before the events run, so no change of the notification made by them escapes it.
    QSignalSpy shown(vm.get(), &ShelfViewModel::notificationChanged);
    drainEvents();
    // The refusal comes from a worker thread and other messages may show first, so the loop waits
    // until one mentions the keyring. After five seconds without a change it gives up and the
    // ASSERT below reports the failure.
    while (!vm->notification() || !vm->notification()->contains(u"keyring")) {
        if (!shown.wait(5000))
            break;
    }
    ASSERT_TRUE(vm->notification());
    EXPECT_TRUE(vm->notification()->contains(u"keyring")) << vm->notification()->toStdString();
    EXPECT_EQ(vm->share(), ShareState::done(record.url)) << "the link itself is fine";
    EXPECT_EQ(historyIDs().value(0), record.id);
    // A refused password must not end up in a file instead, nor in the log.
    EXPECT_FALSE(QFile::exists(m_data.filePath(QStringLiteral("secrets.json"))));
    EXPECT_FALSE(logText().contains("s3cret"));
}

TEST_F(ShelfViewModelShare, CancellingReturnsToRestAtOnceAndLateReportsStayAway)
{
    openTwo();
    vm->startShare(QStringLiteral("s3"), ShareOptions{});
    QPointer<ShareJob> job = lastUpload(s3).job;
    // The state is checked with no drainEvents in between, because cancelling must take effect at
    // once and not wait for the service.
    vm->cancelShare();
    EXPECT_TRUE(vm->share().isIdle());
    EXPECT_FALSE(job->isRunning()) << "the service is told to stop";
    // Plays a service that still reports after being told to stop.
    job->reportProgress({UploadProgress::Phase::uploading, 1, 2});
    drainEvents();
    EXPECT_TRUE(vm->share().isIdle());
    EXPECT_FALSE(vm->notification());
    EXPECT_TRUE(model->history().records.isEmpty());
    EXPECT_EQ(clipboard(), QStringLiteral("before"));
}

TEST_F(ShelfViewModelShare, AFailedUploadShowsItsReasonAndLogsIt)
{
    openTwo();
    editSettings([](AppSettings &s) { s.fileLogging = true; });
    // The options must not ask for an expiry here. The icloud fake would fail them by itself, and
    // the reason tested below would not be the one shown.
    vm->startShare(QStringLiteral("link"), noExpiry());
    lastUpload(icloud).job->fail(ShareError::other(QStringLiteral("The disk is full.")));
    drainEvents();
    EXPECT_EQ(vm->share(), ShareState::failed(QStringLiteral("Upload failed"), QStringLiteral("The disk is full.")));
    EXPECT_FALSE(vm->notification());
    // Counted rather than searched for, so a failure logged twice is caught too.
    EXPECT_EQ(logText().count("[share] share via link failed: The disk is full.\n"), 1);
    EXPECT_EQ(vm->preferredSize(), QSizeF(260, 300));

    // A cancellation from inside the service ends quietly.
    vm->startShare(QStringLiteral("link"), noExpiry());
    lastUpload(icloud).job->fail(ShareError::cancelled());
    drainEvents();
    EXPECT_TRUE(vm->share().isIdle());
}

// Regression: a failure or a link arriving after the user cancelled turned the idle shelf into a
// failure banner, or replaced the clipboard; a link the service did make was then forgotten.
TEST_F(ShelfViewModelShare, WhatArrivesAfterCancellingChangesNeitherStateNorClipboard)
{
    openTwo();
    vm->startShare(QStringLiteral("s3"), ShareOptions{});
    // The failure is already on its way when the user cancels, and drainEvents delivers it only
    // afterwards. Swapping these two lines would test something else.
    lastUpload(s3).job->fail(ShareError::other(QStringLiteral("late")));
    vm->cancelShare();
    drainEvents();
    EXPECT_TRUE(vm->share().isIdle());

    ShareOptions protectedLink;
    protectedLink.passwordEnabled = true;
    protectedLink.password = QStringLiteral("open sesame");
    vm->startShare(QStringLiteral("s3"), protectedLink);
    const ShareRecord made = s3->record(QStringLiteral("https://example.com/made"));
    lastUpload(s3).job->succeed(made);
    // Same order as above, this time with a finished link. The state and clipboard stay as they
    // were, but the record and its password must be kept, since the link is real.
    vm->cancelShare();
    drainEvents();
    EXPECT_TRUE(vm->share().isIdle());
    EXPECT_EQ(clipboard(), QStringLiteral("before"));
    EXPECT_EQ(historyIDs(), QList<QUuid>{made.id}) << "the link exists: the user can find and revoke it";
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(SecretStore::getNow(ShareHistory::passwordKey(made.id)), QStringLiteral("open sesame"));
}

// Regression: a second upload left the first running, and both then wrote the shelf's state.
TEST_F(ShelfViewModelShare, ASecondUploadStopsTheFirstWhichNoLongerSpeaksForTheShelf)
{
    openTwo();
    vm->startShare(QStringLiteral("s3"), ShareOptions{});
    QPointer<ShareJob> first = lastUpload(s3).job;
    vm->startShare(QStringLiteral("link"), noExpiry());
    // Checked before any events run: starting a new upload stops the old one right away.
    EXPECT_FALSE(first->isRunning());
    drainEvents();
    EXPECT_EQ(vm->share(), ShareState::running(QStringLiteral("link")));

    // The replaced upload had already made its link when it was replaced.
    vm->startShare(QStringLiteral("s3"), ShareOptions{});
    const ShareRecord early = s3->record(QStringLiteral("https://example.com/early"));
    lastUpload(s3).job->succeed(early);
    // The first link is made but not yet delivered when this upload takes over, so its result
    // arrives for an upload that is no longer the current one.
    vm->startShare(QStringLiteral("link"), noExpiry());
    drainEvents();
    EXPECT_EQ(vm->share(), ShareState::running(QStringLiteral("link")));
    EXPECT_EQ(clipboard(), QStringLiteral("before"));
    EXPECT_EQ(historyIDs(), QList<QUuid>{early.id});

    const ShareRecord current = icloud->record(QStringLiteral("https://example.com/current"));
    lastUpload(icloud).job->succeed(current);
    drainEvents();
    EXPECT_EQ(vm->share(), ShareState::done(current.url));
    EXPECT_EQ(clipboard(), current.url.toString());
    // Newest first: the replaced upload's link was recorded earlier, so it comes second.
    EXPECT_EQ(historyIDs(), (QList<QUuid>{current.id, early.id}));
}

TEST_F(ShelfViewModelShare, ALinkMadeAfterTheShelfClosedStillReachesTheHistory)
{
    openTwo();
    vm->startShare(QStringLiteral("s3"), ShareOptions{});
    QPointer<ShareJob> job = lastUpload(s3).job;
    // Only the view model goes; the job lives on and can still finish. Its link then has to reach
    // the model's history without a view model, and must not touch the clipboard.
    vm.reset();
    const ShareRecord record = s3->record(QStringLiteral("https://example.com/x"));
    job->succeed(record);
    drainEvents();
    EXPECT_EQ(historyIDs(), QList<QUuid>{record.id});
    EXPECT_EQ(clipboard(), QStringLiteral("before"));
}

} // namespace

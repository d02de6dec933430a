/*
 * Drives ShortcutsActions through the fixture's doubles and checks both the RequestResult an
 * action ends with and its effects on the coordinator, the clipboard, the history and the uploads.
 * Putting files on a shelf, taking them off and opening shelves return their result, while pasting
 * and sharing answer through a callback. Most sharing tests go through share(), which waits for
 * the upload to start, lets the fake service succeed and then waits for the answer. A request that
 * is not trusted has to get past a consent dialog first, which the scripted alerts answer.
 */
#include "Shell/ShortcutsActions.h"

#include "ShellFixture.h"

#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTest>

using namespace pondry;
using namespace pondry::test;
using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Return;
using ::testing::SizeIs;

namespace {

// Matches an item by its url, so a test can name the expected file by its plain path.
MATCHER_P(HasURL, path, "") { return arg.url == QUrl::fromLocalFile(path); }

class ShortcutsActionsTest : public ShellFixture
{
protected:
    // The link service is the key under which the fixture registered its fake, so a share can get
    // as far as an upload.
    ShortcutsActionsTest()
    {
        changeSettings([](AppSettings &s) { s.linkService = QStringLiteral("dropbox"); });
    }

    // Asks for a page link that lasts one week and plays the service's part until the answer
    // comes. When the action ends by itself, as on a refusal, that answer is returned and no
    // upload is completed. If nothing happens in time, the result is a failure reading "no
    // answer".
    RequestResult share(const QStringList &paths, bool trusted, bool copyLink = true, const QString &notice = {})
    {
        std::optional<RequestResult> result;
        actions.createShareLink(paths, QStringLiteral("Title"), QStringLiteral("page"), QStringLiteral("oneWeek"),
                                copyLink, trusted, [&](const RequestResult &r) { result = r; });
        // Either an answer or a started upload ends the wait. A refused request starts no upload,
        // so waiting for that alone would use up the full five seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return result || shareService->pending; }, 5000));
        if (!result && shareService->pending) {
            ShareRecord record;
            record.id = QUuid::createUuid();
            record.serviceID = QStringLiteral("dropbox");
            record.title = QStringLiteral("Title");
            record.url = QUrl(QStringLiteral("https://share.example/s/abc"));
            record.date = QDateTime(QDate(2026, 12, 16), QTime(9, 0), Qt::UTC);
            // Set ahead of succeed(), so the notice is already there when the success is handled.
            shareService->pending->setNotice(notice);
            shareService->pending->succeed(record);
            EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        }
        return result.value_or(RequestResult::failure(QStringLiteral("no answer")));
    }

    // Sees what a test changes in services later on, as when the coordinator is set to null after
    // this was made.
    ShortcutsActions actions{*model, services, alerts};
};

TEST_F(ShortcutsActionsTest, PutFilesOnShelfHandsRealFilesToTheCoordinator)
{
    const QString a = file("a.txt");
    // Three paths go in, and just the one that is absolute and exists reaches the coordinator; the
    // request still counts as a success.
    EXPECT_CALL(coordinator, addIncoming(ElementsAre(HasURL(a)), false)).Times(1);
    EXPECT_TRUE(actions.putFilesOnShelf({a, "/no/such/file", "relative"}, false).ok());
    // The second argument of putFilesOnShelf() arrives unchanged as the second argument of
    // addIncoming().
    EXPECT_CALL(coordinator, addIncoming(ElementsAre(HasURL(a)), true)).Times(1);
    EXPECT_TRUE(actions.putFilesOnShelf({a}, true).ok());
}

TEST_F(ShortcutsActionsTest, ActionsThatWouldDoNothingFailWithTheReason)
{
    // Every path refused: the caller hears which, instead of a success that added nothing.
    EXPECT_CALL(coordinator, addIncoming(_, _)).Times(0);
    // /dev/null is absolute and exists but is not a regular file, so a check for existence alone
    // would let it through.
    const RequestResult refused = actions.putFilesOnShelf({"/no/such/file", "relative", "/dev/null"}, false);
    EXPECT_FALSE(refused.ok());
    for (const char *path : {"“/no/such/file”", "“relative”", "“/dev/null”"})
        EXPECT_TRUE(refused.error.contains(QString::fromUtf8(path))) << qPrintable(refused.error);

    // No shelf windows in the program: nothing can be put on, or opened as, a shelf.
    services.coordinator = nullptr;
    const QString noShelves = ShortcutsActions::message(ShortcutsActions::IntentError::noShelves);
    EXPECT_EQ(actions.putFilesOnShelf({file("a.txt")}, true).error, noShelves);
    EXPECT_EQ(actions.newShelf().error, noShelves);
    QString pasted;
    // No events are processed before the check, so without a coordinator the callback has to run
    // during the call itself.
    actions.pasteIntoNewShelf([&pasted](const RequestResult &result) { pasted = result.error; });
    EXPECT_EQ(pasted, noShelves);
    EXPECT_FALSE(noShelves.isEmpty());
}

TEST_F(ShortcutsActionsTest, CreateShareLinkWithTheDefaultsUploadsCopiesAndRecords)
{
    // A known text goes on the clipboard first, so finding the link there afterwards proves that
    // this share copied it.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    const QString a = file("a.txt");
    const RequestResult result = share({a}, true);
    ASSERT_TRUE(result.ok()) << qPrintable(result.error);
    EXPECT_EQ(result.link, "https://share.example/s/abc");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "https://share.example/s/abc");
    ASSERT_EQ(shareService->uploadedItems.size(), 1);
    EXPECT_EQ(shareService->uploadedItems[0], QStringList{a});
    // Just the title differs from a default ShareOptions, so the comparison also proves that
    // "page" and "oneWeek" are read as the default link type and expiry.
    ShareOptions expected;
    expected.title = QStringLiteral("Title");
    EXPECT_EQ(shareService->uploadedOptions[0], expected) << "page link, one week, nothing else asked for";
    ASSERT_EQ(model->history().records.size(), 1);
    EXPECT_EQ(model->history().records[0].url, QUrl("https://share.example/s/abc"));
    EXPECT_TRUE(alerts.shown.isEmpty()) << "the user's own command line needs no dialog";
}

TEST_F(ShortcutsActionsTest, AShareIntoAFullHistoryPushesOutTheOldestAndItsLinkPassword)
{
    ShareHistory full;
    // Fills the history to its limit, so that one more share has to push a record out. All the
    // records carry the same date, which leaves the position in the list as the only sign of age:
    // the last one is the oldest.
    for (int i = 0; i < ShareHistory::capacity; ++i) {
        ShareRecord r;
        r.id = QUuid::createUuid();
        r.serviceID = QStringLiteral("dropbox");
        r.title = QString::number(i);
        r.url = QUrl(QStringLiteral("https://share.example/s/%1").arg(i));
        r.date = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
        full.records << r;
    }
    // Refers into the local list, which is not changed afterwards, so the record's id can still be
    // read once the model has dropped the record.
    const ShareRecord &oldest = full.records.last();
    // Both ends of the list get a password, so that removing the dropped record's password can be
    // told from removing them all.
    secrets.keyring->plant(ShareHistory::passwordKey(oldest.id), "old secret");
    secrets.keyring->plant(ShareHistory::passwordKey(full.records.first().id), "newer secret");
    model->setHistory(full);

    ASSERT_TRUE(share({file("a.txt")}, true).ok());
    ASSERT_EQ(model->history().records.size(), ShareHistory::capacity);
    EXPECT_FALSE(model->history().records.contains(oldest));
    // The keyring work may still be running on the global thread pool, so the passwords are looked
    // up only after the pool is done.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(secrets.keyring->item(ShareHistory::passwordKey(oldest.id)));
    EXPECT_TRUE(secrets.keyring->item(ShareHistory::passwordKey(full.records.first().id)));
}

TEST_F(ShortcutsActionsTest, CreateShareLinkFailsBeforeUploadingWhenItCannotDoWhatWasAsked)
{
    const QString a = file("a.txt");
    // One way for a request to fail: arrange() breaks the setup, and what names the case in a
    // failure report. An empty message means that the wording of the error is not compared.
    struct Case
    {
        const char *what;
        std::function<void()> arrange;
        QStringList files;
        QString message;
    };
    const QString noService = ShortcutsActions::message(ShortcutsActions::IntentError::noLinkService);
    const std::vector<Case> cases{
        {"no such service", [this] { changeSettings([](AppSettings &s) { s.linkService = "gdrive"; }); }, {a}, noService},
        {"service not set up", [this] { shareService->configured = false; }, {a}, noService},
        {"no registry", [this] { services.serviceRegistry = nullptr; }, {a}, noService},
        {"no files", [] {}, {}, QStringLiteral("Choose at least one file to share.")},
        {"a missing file", [] {}, {a, "/no/such/file"}, {}},
        {"a relative path", [] {}, {"a.txt"}, {}},
    };
    for (const Case &c : cases) {
        // Each round starts from a working setup, because arrange() of an earlier one may have
        // changed the setting, the service or the registry.
        changeSettings([](AppSettings &s) { s.linkService = QStringLiteral("dropbox"); });
        shareService->configured = true;
        services.serviceRegistry = &registry;
        c.arrange();
        const RequestResult result = share(c.files, false);
        EXPECT_FALSE(result.ok()) << c.what;
        if (!c.message.isEmpty()) {
            EXPECT_EQ(result.error, c.message) << c.what;
        }
        EXPECT_TRUE(shareService->uploadedItems.isEmpty()) << c.what;
        // These requests are not trusted, so the absence of an alert shows that they are refused
        // before the user is asked anything.
        EXPECT_TRUE(alerts.shown.isEmpty()) << c.what;
    }
    EXPECT_TRUE(model->history().records.isEmpty());
}

TEST_F(ShortcutsActionsTest, AnotherProgramsShareRequestWaitsForTheUsersConsent)
{
    const QString a = file("holiday.jpg");
    const QString b = file("notes.txt");
    // An answer is the position of a button in the list checked below: 1 picks Cancel and 0 picks
    // Upload.
    alerts.answers = {1}; // Cancel
    const RequestResult refused = share({a, b}, false);
    EXPECT_EQ(refused.error, "The upload was cancelled.");
    EXPECT_TRUE(shareService->uploadedItems.isEmpty());
    ASSERT_EQ(alerts.shown.size(), 1);
    // The opening quote stands right before the name, so the dialog has to list bare file names
    // and not whole paths.
    EXPECT_TRUE(alerts.shown[0].informativeText.contains("“holiday.jpg”, “notes.txt”"));
    EXPECT_TRUE(alerts.shown[0].informativeText.contains("Dropbox"));
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{"Upload", "Cancel"}));

    alerts.answers = {0};
    EXPECT_TRUE(share({a, b}, false).ok());
    // One upload after two requests, as the cancelled one added none.
    EXPECT_EQ(shareService->uploadedItems.size(), 1);
}

TEST_F(ShortcutsActionsTest, TheServicesNoticeComesBackWithTheLink)
{
    const QString notice = QStringLiteral("S3 links last at most 7 days, so this one expires sooner than asked.");
    // A notice comes with a successful result and does not turn it into a failure.
    const RequestResult result = share({file("a.txt")}, true, true, notice);
    ASSERT_TRUE(result.ok()) << qPrintable(result.error);
    EXPECT_EQ(result.link, "https://share.example/s/abc");
    EXPECT_EQ(result.notice, notice);
}

TEST_F(ShortcutsActionsTest, TheConsentNamesWhatLinksPointToAndThatIsWhatIsUploaded)
{
    const QString secret = file("keys/id_rsa");
    const QString link = files.filePath("holiday.jpg");
    ASSERT_TRUE(QFile::link(secret, link));
    // The temporary folder may itself be reached through a link, in which case the plain path
    // would differ from the resolved one.
    const QString canonicalSecret = QFileInfo(secret).canonicalFilePath();

    // No answer is scripted, and the upload is expected all the same: the unscripted reply of the
    // alert double counts as consent here.
    const RequestResult result = share({link}, false);
    ASSERT_TRUE(result.ok()) << qPrintable(result.error);
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_TRUE(alerts.shown[0].informativeText.contains("“id_rsa”")) << qPrintable(alerts.shown[0].informativeText);
    // Naming the link would have the user agree to a picture while the file it points to is what
    // gets uploaded.
    EXPECT_FALSE(alerts.shown[0].informativeText.contains("holiday")) << qPrintable(alerts.shown[0].informativeText);
    ASSERT_EQ(shareService->uploadedItems.size(), 1);
    EXPECT_EQ(shareService->uploadedItems[0], QStringList{canonicalSecret});
}

TEST_F(ShortcutsActionsTest, AFileSwappedWhileTheConsentShowsIsNotUploaded)
{
    const QString shown = file("holiday.jpg");
    const QString other = file("keys/id_rsa");
    // One way to change the file behind the user's back; swap() runs while the consent dialog is
    // up.
    struct Swap
    {
        const char *what;
        std::function<void()> swap;
    };
    const std::vector<Swap> swaps{
        {"replaced by a link", [&] {
             QFile::remove(shown);
             QFile::link(other, shown);
         }},
        {"replaced by another file", [&] {
             // Renaming keeps the old file alive, so the copy cannot be given the same inode
             // number, as might happen after a delete. Both files hold the same bytes, because
             // file() writes one fixed text, so comparing size or content would not notice this
             // swap.
             QFile::rename(shown, shown + ".before");
             QFile::copy(other, shown);
         }},
        {"removed", [&] { QFile::remove(shown); }},
    };
    for (const Swap &s : swaps) {
        // The first round leaves a link at this path. Opening it for writing would follow the link
        // and write to its target, so it is removed before a fresh file is made.
        QFile::remove(shown);
        file("holiday.jpg");
        shareService->uploadedItems.clear();
        alerts.whileShowing = s.swap;
        const RequestResult result = share({shown}, false);
        EXPECT_FALSE(result.ok()) << s.what;
        EXPECT_TRUE(result.error.contains("holiday.jpg")) << s.what << ": " << qPrintable(result.error);
        EXPECT_TRUE(shareService->uploadedItems.isEmpty()) << s.what;
    }
}

TEST_F(ShortcutsActionsTest, AFailedUploadEndsWithTheServicesErrorAndChangesNothing)
{
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // The helper share() would let the upload succeed, so this test waits for the start by itself
    // and then makes the upload fail.
    std::optional<RequestResult> result;
    actions.createShareLink({file("a.txt")}, {}, "download", "never", true, true,
                            [&](const RequestResult &r) { result = r; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shareService->pending.isNull(); }, 5000));
    EXPECT_EQ(shareService->uploadedOptions[0].linkType, LinkType::download);
    EXPECT_EQ(shareService->uploadedOptions[0].expiration, ExpirationOption::never);
    shareService->pending->fail(ShareError::other(QStringLiteral("The service is not reachable.")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
    EXPECT_EQ(result->error, ShareError::other(QStringLiteral("The service is not reachable.")).errorDescription());
    EXPECT_TRUE(model->history().records.isEmpty());
    // Copying the link was asked for, so the old text shows that the clipboard is left alone when
    // the upload fails.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "before");

    std::optional<RequestResult> bad;
    // The name of the link type is matched with its case, so "Page" is refused where "page" is
    // accepted. The answer comes during the call, as there is no wait before the check.
    actions.createShareLink({file("a.txt")}, {}, "Page", "oneWeek", true, true, [&](const RequestResult &r) { bad = r; });
    ASSERT_TRUE(bad);
    EXPECT_FALSE(bad->ok());
}

TEST_F(ShortcutsActionsTest, TakeFilesFromShelfReturnsTheFrontShelfsFilesAndMayCloseIt)
{
    EXPECT_CALL(coordinator, frontmostShelfID()).WillOnce(Return(std::nullopt));
    EXPECT_EQ(actions.takeFilesFromShelf(false).error, "There is no visible shelf.");

    ShelfLibrary library = model->library();
    const QString a = file("a.txt"), b = file("b.txt");
    // The files go in as b, a on a shelf sorted by name, so the stored order can be told from the
    // sorted order a, b.
    const QUuid id = library.newShelf({ShelfItem::make(QUrl::fromLocalFile(b)), ShelfItem::make(QUrl::fromLocalFile(a))},
                                      ShelfSort::nameAscending);
    model->setLibrary(library);

    // An id that the library does not know gets the same answer as no front shelf at all.
    EXPECT_CALL(coordinator, frontmostShelfID()).WillOnce(Return(QUuid::createUuid()));
    EXPECT_EQ(actions.takeFilesFromShelf(false).error, "There is no visible shelf.");

    EXPECT_CALL(coordinator, frontmostShelfID()).WillRepeatedly(Return(id));
    EXPECT_CALL(coordinator, close(_, _)).Times(0);
    EXPECT_EQ(actions.takeFilesFromShelf(false).files, (QStringList{b, a})) << "stored order, not sorted order";
    ::testing::Mock::VerifyAndClearExpectations(&coordinator);
    // Verifying the mock also cleared the expectation that returned the id, so it has to be set
    // again.
    EXPECT_CALL(coordinator, frontmostShelfID()).WillRepeatedly(Return(id));
    EXPECT_CALL(coordinator, close(id, false)).Times(1);
    EXPECT_EQ(actions.takeFilesFromShelf(true).files.size(), 2);
}

TEST_F(ShortcutsActionsTest, BringBackLastShelfReportsWhyNothingCameBack)
{
    // With no closed shelf in the library, the coordinator is not even asked.
    EXPECT_CALL(coordinator, reopenLastClosed()).Times(0);
    EXPECT_EQ(actions.bringBackLastShelf().error, "No closed shelf to bring back.");
    ::testing::Mock::VerifyAndClearExpectations(&coordinator);

    ShelfLibrary library = model->library();
    const QUuid id = library.newShelf({ShelfItem::make(QUrl::fromLocalFile(file("a.txt")))}, ShelfSort::dateAdded);
    library.close(id, false, QDateTime::currentDateTimeUtc());
    model->setLibrary(library);

    // A closed shelf is listed now, so the coordinator is asked. Its false gives a different
    // message from the one for an empty list, and its true counts as a success.
    EXPECT_CALL(coordinator, reopenLastClosed()).WillOnce(Return(false)).WillOnce(Return(true));
    EXPECT_TRUE(actions.bringBackLastShelf().error.startsWith("This shelf can't be reopened"));
    EXPECT_TRUE(actions.bringBackLastShelf().ok());
}

TEST_F(ShortcutsActionsTest, NewShelvesFromNothingAndFromTheClipboard)
{
    // Both requests end in an empty shelf without a position: the second one because the
    // pasteboard double has no items to give.
    EXPECT_CALL(coordinator, newShelf(SizeIs(0), std::optional<QPoint>())).Times(2);
    EXPECT_TRUE(actions.newShelf().ok());
    std::optional<RequestResult> pasted;
    actions.pasteIntoNewShelf([&pasted](const RequestResult &result) { pasted = result; });
    EXPECT_EQ(pasteboard.calls, 0) << "the import runs off the request";
    EXPECT_FALSE(pasted) << "the answer waits for the import";
    // Lets the queued import run; the beep and the answer come only with it.
    QCoreApplication::processEvents();
    EXPECT_EQ(beeps, 1);
    ASSERT_TRUE(pasted);
    EXPECT_TRUE(pasted->ok()) << "an unusable clipboard beeps but does not fail";
}

} // namespace

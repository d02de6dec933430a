/*
 * Tests the upload history view on a real AppModel, with its surroundings replaced. The fixture
 * swaps the process-wide alerts, desktop, keyring and service registry for ones the test can
 * script and read, and points the Dropbox service at a fake server on this machine. A test fills
 * the history, calls show(), acts through buttons or menu entries, and then looks at the alerts,
 * the clipboard, the server and the history. Deletions and password lookups finish later, so their
 * results are waited for. As the swapped objects are global, the order of set-up and tear-down
 * matters.
 */
#include "Pondry/Shelves/ShelfViewModelTestFixture.h"

#include "Common/AlertPresenter.h"
#include "PondryServices/DropboxService.h"
#include "PondryServices/HTTP.h"
#include "PondryServices/ProviderEndpoints.h"
#include "PondryServices/TokenStore.h"
#include "PondryServices/UploadDeletion.h"
#include "ShelfViews/PasswordCell.h"
#include "ShelfViews/UploadHistoryView.h"

#include "support/RecordingDesktop.h"
#include "support/fakes/FakeDropbox.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <deque>

using namespace pondry;
using namespace pondry::test;

namespace {

// Answers each alert with the next answer the test queued, and keeps what it was asked.
class ScriptedAlerts final : public AlertPresenter
{
public:
    // Positions of buttons, used up from the front: in the delete question 0 is "Delete Upload"
    // and 1 is "Cancel".
    std::deque<int> answers;
    // Keeps the questions with a queued answer as well as those without, so its size counts every
    // alert so far.
    QList<Alert> shown;
    int run(const Alert &alert) override
    {
        shown.append(alert);
        // With nothing queued the last button is pressed: of two buttons that is 1, "Cancel", and
        // of a single one 0. A question the test did not expect thus deletes nothing.
        if (answers.empty())
            return int(alert.buttons.size()) - 1;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

class UploadHistoryViewTest : public ::testing::Test
{
protected:
    UploadHistoryViewTest()
    {
        m_previousXdg = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", m_xdg.path().toUtf8());
        // Copied whole, so the destructor can put it back however many of its fields a test
        // changes.
        m_savedServices = ShellServices::shared();
        ShellServices::shared().serviceRegistry = &registry;
        SecretStore::setKeyring(keyring);
        auto scripted = std::make_unique<ScriptedAlerts>();
        // The plain pointer is taken before ownership moves to the shared slot. It stays usable
        // until the destructor clears that slot.
        alerts = scripted.get();
        AlertPresenter::setShared(std::move(scripted));
        auto recording = std::make_unique<RecordingDesktop>();
        desktop = recording.get();
        Desktop::setShared(std::move(recording));
        // Built after the swaps, so nothing it does can reach the user's real keyring or desktop.
        model = std::make_unique<AppModel>(m_data.path(), clock);

        // Listening comes first, because the addresses below are taken from the running server.
        EXPECT_TRUE(server.listen());
        // Starts from the provider's normal endpoints and redirects the four addresses, so
        // requests stay on this machine.
        ProviderEndpoints endpoints =
            *ProviderEndpoints::forProvider(QStringLiteral("dropbox"), QLatin1String(FakeDropbox::clientID));
        endpoints.authorize = server.url(QStringLiteral("/oauth2/authorize"));
        endpoints.token = server.url(QStringLiteral("/oauth2/token"));
        endpoints.api = server.url();
        endpoints.content = server.url();
        // The same token is granted on the server and saved for the client, so uploads work
        // without a sign-in.
        dropbox.oauth().grant(QStringLiteral("tok"));
        tokens->save(OAuthTokens{QStringLiteral("tok"), QStringLiteral("refresh-0"), std::nullopt, std::nullopt},
                     QStringLiteral("dropbox"));
        registry.services.insert(QStringLiteral("dropbox"), std::make_shared<DropboxService>(
                                                                endpoints, tokens, m_files.filePath("scratch"), http));
        // A known text, so a test can tell that the clipboard was left alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    ~UploadHistoryViewTest() override
    {
        // The view was built on a reference to the model, so it has to go first.
        view.reset();
        // Work on the pool may still use the keyring, so it has to finish before the keyring is
        // taken away.
        QThreadPool::globalInstance()->waitForDone();
        // No event loop runs at this point, so objects waiting for deleteLater() are deleted by
        // hand, while the model still exists.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        model.reset();
        Desktop::setShared(nullptr);
        AlertPresenter::setShared(nullptr);
        SecretStore::setKeyring(nullptr);
        // Until here the shared services point at the registry of this fixture, which is about to
        // be destroyed.
        ShellServices::shared() = m_savedServices;
        qputenv("XDG_DATA_HOME", m_previousXdg);
    }

    // Counted on the test's own clock, so 0 is exactly now and a negative number lies in the past.
    QDateTime at(int hoursFromNow) const { return clock->now().addSecs(hoursFromNow * 3600); }
    ShareRecord record(const QString &title, const QString &serviceID, const QString &url,
                       std::optional<QDateTime> expiresAt = std::nullopt, std::optional<QString> remoteID = std::nullopt)
    {
        ShareRecord r;
        r.id = QUuid::createUuid();
        r.serviceID = serviceID;
        r.title = title;
        r.url = QUrl(url);
        // The first record is dated 48 hours back and each further one an hour later, so the order
        // of the calls is also the order in time.
        r.date = at(-48 + int(model->history().records.size()));
        r.expiresAt = expiresAt;
        r.fileNames = {title};
        r.remoteID = remoteID;
        model->addShare(r); // newest first
        return r;
    }
    // A real upload through the service to the fake, kept in the history as a share keeps it.
    ShareRecord uploaded(const QString &name)
    {
        QFile file(m_files.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write("holiday") > 0);
        file.close();
        ShareOptions options;
        // An upload without an end date, so expiry plays no part in the tests that use it.
        options.expiration = ExpirationOption::never;
        ShareJob *job = registry.services.value(QStringLiteral("dropbox"))->upload({file.fileName()}, options);
        std::optional<ShareRecord> made;
        bool finished = false;
        // The record is copied inside the slot, as the job need not live on after it has finished.
        QObject::connect(job, &ShareJob::finished, [&, job] {
            made = job->record();
            finished = true;
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 10000));
        EXPECT_TRUE(made.has_value());
        // After a failed upload an empty record goes on from here. The checks above are not fatal,
        // since this function returns a value.
        model->addShare(made.value_or(ShareRecord()));
        return made.value_or(ShareRecord());
    }
    void show()
    {
        view = std::make_unique<UploadHistoryView>(*model);
        // Expiry is judged by the same clock as at(), so a record made with at(0) stays exactly at
        // its limit however long the test takes.
        view->now = [this] { return clock->now(); };
        view->resize(640, 420);
        view->show();
    }
    QStringList rowTitles() const
    {
        QStringList titles;
        for (int row = 0; row < view->table()->topLevelItemCount(); ++row)
            titles.append(view->table()->topLevelItem(row)->text(UploadHistoryView::descriptionColumn));
        return titles;
    }
    // Null when there is no such row, so a test has to be sure of the number of rows first.
    QTreeWidgetItem *row(int index) const { return view->table()->topLevelItem(index); }
    QStringList historyTitles() const
    {
        QStringList titles;
        for (const ShareRecord &r : model->history().records)
            titles.append(r.title);
        return titles;
    }
    static QAction *action(QMenu *menu, const QString &text)
    {
        for (QAction *a : menu->actions()) {
            // The text has to match exactly, up to the ellipsis character in "Delete…". Null means
            // that the menu has no such entry.
            if (a->text() == text)
                return a;
        }
        return nullptr;
    }
    // Runs a menu entry as a click on it would.
    void choose(const QSet<QUuid> &ids, const QString &text)
    {
        // The caller owns the menu, which goes away when the function ends.
        std::unique_ptr<QMenu> menu(view->contextMenu(ids));
        QAction *entry = action(menu.get(), text);
        // Ends this function but not the test that called it, which goes on with its own checks.
        ASSERT_TRUE(entry) << text.toStdString();
        // An entry that was switched off ignores this, as it would ignore a click.
        entry->trigger();
    }
    void storePassword(const ShareRecord &r, const QString &password)
    {
        // Put into the keyring directly, under the key the history uses, so no dialog or upload is
        // needed to have a password.
        keyring->plant(ShareHistory::passwordKey(r.id), password.toUtf8());
    }
    bool hasPassword(const ShareRecord &r) const
    {
        // A removal may still be running on the pool, and asking before it is done would find the
        // old password.
        QThreadPool::globalInstance()->waitForDone();
        return keyring->item(ShareHistory::passwordKey(r.id)).has_value();
    }

    TempDataDir m_data;
    QTemporaryDir m_xdg;
    QTemporaryDir m_files;
    QByteArray m_previousXdg;
    ShellServices m_savedServices;
    std::shared_ptr<ManualScheduler> clock = std::make_shared<ManualScheduler>();
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
    // This and the desktop are owned by the shared slots, not by the fixture.
    ScriptedAlerts *alerts = nullptr;
    RecordingDesktop *desktop = nullptr;
    FakeServiceRegistry registry;
    // The server comes before the fake that is built on it, and the network manager before the
    // HTTP object: members are made in the order they are declared.
    LoopbackServer server;
    FakeDropbox dropbox{server};
    QNetworkAccessManager network;
    HTTP http{&network};
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    std::unique_ptr<AppModel> model;
    std::unique_ptr<UploadHistoryView> view;
};

TEST_F(UploadHistoryViewTest, TheFilterListsRecordsInHistoryOrderAndTheEmptyViewShowsWhenNoneIsListed)
{
    record(QStringLiteral("forever"), QStringLiteral("dropbox"), QStringLiteral("https://example.com/a"));
    // Expires at this very moment, the edge between active and expired.
    record(QStringLiteral("ends now"), QStringLiteral("dropbox"), QStringLiteral("https://example.com/b"), at(0));
    record(QStringLiteral("next week"), QStringLiteral("s3"), QStringLiteral("https://example.com/c"), at(24 * 7));
    show();

    struct Case
    {
        ShareHistory::Filter filter;
        QStringList titles;
    };
    // The records were added in the opposite order, and the newest is listed first.
    for (const Case &c : {Case{ShareHistory::Filter::all, {"next week", "ends now", "forever"}},
                          Case{ShareHistory::Filter::active, {"next week", "forever"}},
                          Case{ShareHistory::Filter::expired, {"ends now"}}}) {
        SCOPED_TRACE(UploadHistoryView::filterTitle(c.filter).toStdString());
        view->setFilter(c.filter);
        EXPECT_EQ(rowTitles(), c.titles);
        EXPECT_EQ(view->filterButton()->text(), UploadHistoryView::filterTitle(c.filter));
        EXPECT_TRUE(view->emptyView()->isHidden());
    }
    // A link whose expiry is now counts as expired and says so.
    view->setFilter(ShareHistory::Filter::all);
    // This role of the description cell tells whether the row counts as expired. The row that ends
    // next week does not.
    EXPECT_FALSE(row(0)->data(UploadHistoryView::descriptionColumn, Qt::UserRole + 1).toBool());
    EXPECT_TRUE(row(1)->data(UploadHistoryView::descriptionColumn, Qt::UserRole + 1).toBool());
    EXPECT_EQ(row(2)->text(UploadHistoryView::expiresColumn), QStringLiteral("Never"));

    // Clearing the expired links leaves "Expired" with nothing to list, the history not empty.
    view->setFilter(ShareHistory::Filter::expired);
    // Takes away "ends now" alone. The filter stays on "Expired", so the table has no rows
    // although two records remain.
    view->clearExpired();
    EXPECT_EQ(historyTitles(), (QStringList{"next week", "forever"}));
    EXPECT_FALSE(view->emptyView()->isHidden());
    EXPECT_TRUE(view->table()->isHidden());
}

TEST_F(UploadHistoryViewTest, CopyLinkCopiesTheMenuRecordsAndAMenuOutsideTheRowsLeavesTheClipboardAlone)
{
    const ShareRecord older = record(QStringLiteral("older"), QStringLiteral("dropbox"), QStringLiteral("https://example.com/1"));
    // A name with a space and "#" stays one link: the decoded form breaks at both.
    const ShareRecord newer = record(QStringLiteral("newer"), QStringLiteral("dropbox"),
                                     QStringLiteral("https://example.com/Q3%20Report%20%232.txt?k=a%2Bb"));
    show();

    // The empty set stands for a menu opened beside the rows.
    choose({}, QStringLiteral("Copy Link"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));

    // A set has no order, so the order of the copied lines has to come from the history: the
    // newest first.
    view->setSelection({older.id, newer.id});
    choose(view->selection(), QStringLiteral("Copy Link"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("https://example.com/Q3%20Report%20%232.txt?k=a%2Bb\nhttps://example.com/1"));
    // The mark for secrets belongs to passwords. An ordinary link goes without it, so clipboard
    // programs may keep it.
    EXPECT_FALSE(QGuiApplication::clipboard()->mimeData()->hasFormat(QStringLiteral("x-kde-passwordManagerHint")));
}

TEST_F(UploadHistoryViewTest, APasswordIsMaskedUntilRevealedAndCopiedMarkedAsASecret)
{
    const ShareRecord plain = record(QStringLiteral("plain"), QStringLiteral("dropbox"), QStringLiteral("https://example.com/p"));
    const ShareRecord locked = record(QStringLiteral("locked"), QStringLiteral("dropbox"), QStringLiteral("https://example.com/l"));
    storePassword(locked, QStringLiteral("hunter2"));
    show();
    // The password is fetched in the background after the view is shown, and the cell has nothing
    // to reveal until it is there.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->password(locked.id).has_value(); }, 5000));

    // "locked" was added last and is therefore row 0.
    auto *cell = qobject_cast<PasswordCell *>(view->table()->itemWidget(row(0), UploadHistoryView::passwordColumn));
    ASSERT_TRUE(cell);
    // Six dots for a password of seven characters, so the mask does not give its length away.
    EXPECT_EQ(cell->text(), QStringLiteral("••••••"));
    cell->revealButton()->click();
    EXPECT_EQ(cell->text(), QStringLiteral("hunter2"));
    EXPECT_EQ(row(1)->text(UploadHistoryView::passwordColumn), QStringLiteral("—"));

    std::unique_ptr<QMenu> without(view->contextMenu({plain.id}));
    // The entry is missing altogether, not merely switched off.
    EXPECT_FALSE(action(without.get(), QStringLiteral("Copy Password")));
    // The newest of the menu records decides.
    choose({plain.id, locked.id}, QStringLiteral("Copy Password"));
    const QMimeData *copied = QGuiApplication::clipboard()->mimeData();
    EXPECT_EQ(copied->text(), QStringLiteral("hunter2"));
    // Clipboard managers that know this hint do not keep the text in their history.
    EXPECT_EQ(copied->data(QStringLiteral("x-kde-passwordManagerHint")), QByteArray("secret"));
}

TEST_F(UploadHistoryViewTest, OnlyWebLinksReachTheBrowserAndOthersAreRefusedWithAMessage)
{
    const ShareRecord web = record(QStringLiteral("web"), QStringLiteral("s3"), QStringLiteral("https://example.com/w"));
    const ShareRecord plainWeb = record(QStringLiteral("plain web"), QStringLiteral("s3"), QStringLiteral("http://example.com/h"));
    const ShareRecord local = record(QStringLiteral("local"), QStringLiteral("s3"), QStringLiteral("file:///usr/bin/xterm"));
    show();
    // Nothing is selected yet.
    EXPECT_FALSE(view->openButton()->isEnabled());
    view->setSelection({web.id, plainWeb.id, local.id});
    EXPECT_TRUE(view->openButton()->isEnabled());
    view->openButton()->click();
    // The newest comes first here too: "plain web" was recorded after "web". The local file was
    // recorded last of the three, and it is missing because it is refused.
    EXPECT_EQ(desktop->calls,
              (QList<RecordingDesktop::Call>{{QStringLiteral("open"), {QStringLiteral("http://example.com/h")}},
                                             {QStringLiteral("open"), {QStringLiteral("https://example.com/w")}}}));
    // One message for the one refused link, and the two web links were opened all the same.
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().message, QStringLiteral("This link can't be opened"));
    EXPECT_TRUE(alerts->shown.first().informativeText.contains(QStringLiteral("file:///usr/bin/xterm")));

    // A web link that no browser takes was dropped without a word.
    desktop->error = QStringLiteral("no application is set up to open it");
    view->setSelection({web.id});
    view->openButton()->click();
    // The earlier refusal is still in the list, so the new message is the second.
    ASSERT_EQ(alerts->shown.size(), 2);
    EXPECT_EQ(alerts->shown.last().message, QStringLiteral("The link couldn't be opened"));
    EXPECT_EQ(alerts->shown.last().informativeText, QStringLiteral("no application is set up to open it"));
}

TEST_F(UploadHistoryViewTest, DeleteTakesTheUploadOffTheServiceThenTheEntryAndItsPassword)
{
    const ShareRecord holiday = uploaded(QStringLiteral("holiday.txt"));
    ASSERT_EQ(dropbox.files().size(), 1);
    storePassword(holiday, QStringLiteral("s3cret"));
    show();
    view->setSelection({holiday.id});

    // Cancel changes nothing.
    alerts->answers = {1};
    view->deleteButton()->click();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().message, QStringLiteral("Delete this upload?"));
    EXPECT_EQ(alerts->shown.first().informativeText,
              QStringLiteral("The files come off the storage service and \u201c%1\u201d stops working for everyone. "
                             "You can't undo this.")
                  .arg(holiday.url.toString()));
    EXPECT_EQ(alerts->shown.first().buttons, (QStringList{"Delete Upload", "Cancel"}));
    // Gives a deletion started by mistake the chance to show before the history is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(model->history().records.size(), 1);

    // A refusal by the provider keeps the entry and its password.
    dropbox.failNext.insert(QStringLiteral("/2/files/delete_v2"),
                            FakeResponse::json(409, R"({"error_summary": "path_lookup/not_found/..", "error": {".tag": "path_lookup", "path_lookup": {".tag": "not_found"}}})"));
    alerts->answers = {0};
    view->deleteButton()->click();
    // The third alert is the failure message, after the cancelled question and the confirmed one.
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts->shown.size() == 3; }, 10000));
    // Refers into the list of alerts, so it may only be used until another alert is added.
    const Alert &failure = alerts->shown.last();
    EXPECT_EQ(failure.message, QStringLiteral("The upload couldn't be deleted"));
    EXPECT_TRUE(failure.informativeText.endsWith(QStringLiteral("\nThe entry was kept so you can try again.")))
        << failure.informativeText.toStdString();
    EXPECT_EQ(failure.buttons.size(), 1);
    // Entry, file and password are all still there, which is what makes a second try possible.
    EXPECT_EQ(model->history().records.size(), 1);
    EXPECT_EQ(dropbox.files().size(), 1);
    EXPECT_TRUE(hasPassword(holiday));

    // Confirmed and accepted: off the service, then out of the history and the keyring.
    alerts->answers = {0};
    view->deleteButton()->click();
    // The entry goes after the service has answered, so an empty history means that the deletion
    // is through.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->history().records.isEmpty(); }, 10000));
    EXPECT_TRUE(dropbox.files().isEmpty());
    EXPECT_FALSE(hasPassword(holiday));
    // Three questions and the one failure from before.
    EXPECT_EQ(alerts->shown.size(), 4) << "no message on success";
}

// A presigned link is one word no line break splits: it pushed the question's last line out of
// the alert.
TEST_F(UploadHistoryViewTest, TheDeleteQuestionShortensALongLinkInItsMiddle)
{
    const QString link = QStringLiteral("https://bucket.s3.example.com/Q3%20Report.txt?X-Amz-Algorithm=AWS4-HMAC-SHA256"
                                        "&X-Amz-Credential=AKIA%2F20261217%2Fus-east-1%2Fs3%2Faws4_request"
                                        "&X-Amz-Date=20261217T060000Z&X-Amz-Expires=604800&X-Amz-Signature=0123456789abcdef");
    // Named with an underscore because "long" is a keyword.
    const ShareRecord long_ = record(QStringLiteral("long"), QStringLiteral("dropbox"), link);
    show();
    view->setSelection({long_.id});
    alerts->answers = {1};
    view->deleteButton()->click();
    ASSERT_EQ(alerts->shown.size(), 1);
    EXPECT_EQ(alerts->shown.first().informativeText,
              QStringLiteral("The files come off the storage service and \u201c%1\u2026%2\u201d stops working for "
                             "everyone. You can't undo this.")
                  .arg(link.left(39), link.right(17)));
    // The whole link is still there to select and copy.
    EXPECT_TRUE(alerts->shown.first().detailedText.contains(link));
}

TEST_F(UploadHistoryViewTest, EachSelectedRecordIsAskedAboutInHistoryOrderAndARecordWithoutItsServiceStays)
{
    // No remote id: nothing on any service, so it goes at once, even without its service.
    const ShareRecord local = record(QStringLiteral("no handle"), QStringLiteral("onedrive"), QStringLiteral("https://example.com/n"));
    // Its service is not in this copy: the files cannot be reached, so the entry stays.
    const ShareRecord stranded = record(QStringLiteral("stranded"), QStringLiteral("box"), QStringLiteral("https://example.com/s"),
                                        std::nullopt, QStringLiteral("/box/stranded.txt"));
    const ShareRecord kept = record(QStringLiteral("kept"), QStringLiteral("dropbox"), QStringLiteral("https://example.com/k"),
                                    std::nullopt, QStringLiteral("/Pondry/kept.txt"));
    storePassword(stranded, QStringLiteral("pw"));
    show();
    view->setSelection({local.id, stranded.id, kept.id});
    // The answers are taken in history order, not in the order of the selection: "kept" is
    // confirmed, "stranded" cancelled and "no handle" confirmed.
    alerts->answers = {0, 1, 0};
    view->deleteButton()->click();
    // At least three, since the failure of the first deletion may already have been reported.
    ASSERT_GE(alerts->shown.size(), 3);
    QStringList asked;
    // Cuts out the link between the curly quotes, which tells which record the question was about.
    for (qsizetype i = 0; i < 3; ++i)
        asked.append(alerts->shown.at(i).informativeText.section(u'\u201c', 1).section(u'\u201d', 0, 0));
    EXPECT_EQ(asked, (QStringList{"https://example.com/k", "https://example.com/s", "https://example.com/n"}));
    // The newest was confirmed but the provider has no such file; "stranded" was cancelled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !historyTitles().contains(QStringLiteral("no handle")); }, 10000));
    // Three questions and the failure for "kept".
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts->shown.size() == 4; }, 10000));
    EXPECT_EQ(alerts->shown.last().message, QStringLiteral("The upload couldn't be deleted")) << "kept is not on the fake";

    // Asked again, the stranded record fails the same way and keeps its password.
    alerts->answers = {0};
    // Called without going through the view. It adds a question and a failure message, which makes
    // six alerts.
    UploadHistoryView::confirmDelete(stranded, *model);
    ASSERT_TRUE(QTest::qWaitFor([&] { return alerts->shown.size() == 6; }, 10000));
    EXPECT_EQ(alerts->shown.last().informativeText,
              UploadDeletion::notRemoved(QStringLiteral("box")).errorDescription()
                  + QStringLiteral("\nThe entry was kept so you can try again."));
    // Neither failure cost an entry: only the record without a remote id is gone.
    EXPECT_EQ(historyTitles(), (QStringList{"kept", "stranded"}));
    EXPECT_TRUE(hasPassword(stranded));
}

TEST_F(UploadHistoryViewTest, RemoveFromHistoryForgetsTheLinksPasswordsButLeavesTheUploads)
{
    const ShareRecord holiday = uploaded(QStringLiteral("holiday.txt"));
    // Not chosen in the menu, so it has to be left over at the end.
    const ShareRecord other = record(QStringLiteral("other"), QStringLiteral("s3"), QStringLiteral("https://example.com/o"));
    storePassword(holiday, QStringLiteral("s3cret"));
    show();
    choose({holiday.id}, QStringLiteral("Remove from History"));
    EXPECT_EQ(historyTitles(), QStringList{QStringLiteral("other")});
    EXPECT_FALSE(hasPassword(holiday));
    EXPECT_EQ(dropbox.files().size(), 1) << "the upload stays on the service";

    // A menu outside the rows acts on nothing.
    choose({}, QStringLiteral("Remove from History"));
    choose({}, QStringLiteral("Delete…"));
    EXPECT_EQ(historyTitles(), QStringList{QStringLiteral("other")});
    // Even "Delete…" asks nothing when it has no record to ask about.
    EXPECT_TRUE(alerts->shown.isEmpty());
    Q_UNUSED(other);
}

} // namespace

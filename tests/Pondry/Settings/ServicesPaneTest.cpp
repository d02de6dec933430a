/*
 * Drives the services pane as a user would, on top of a real service registry and settings model,
 * with the keyring, token store, scheduler and provider server replaced by local doubles. A test
 * first writes any services.json it needs, then calls make(), which builds the registry and the
 * pane over it. It then clicks or types in widgets found by object name, and checks both what the
 * pane shows and what the registry, model or keyring now holds. Sign-in and secret storage finish
 * later, so tests run the event loop through spinUntil before they look at such results.
 */
#include "Settings/S3Form.h"
#include "Settings/ServicesPane.h"

#include "Common/AppModel.h"
#include "Sharing/SecretStore.h"
#include "Sharing/ServiceRegistry.h"

#include "support/ManualScheduler.h"
#include "support/MemoryKeyring.h"
#include "support/MotoServer.h"
#include "support/TempDataDir.h"
#include "support/fakes/FakeDropbox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace pondry;
using namespace pondry::test;

namespace {

// Runs the event loop until the condition holds or the time is up. The condition is tested before
// the deadline, so one that already holds succeeds without processing events, and one met in the
// last round still counts.
bool spinUntil(const std::function<bool()> &done, int limitMs = 10000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Each wait ends after 20 ms even if no event arrives, so a condition changed by a worker
        // thread that posts nothing is still noticed.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// Holds one complete set-up per test. The pane refers to the registry and the model, and the
// registry's callbacks reach back into this fixture, so the order of building and tearing down
// matters throughout.
class ServicesPaneTest : public ::testing::Test
{
protected:
    ServicesPaneTest()
    {
        // The keyring is set through a static call, not per registry, so it has to be in place
        // before make() creates one.
        SecretStore::setKeyring(keyring);
        EXPECT_TRUE(server.listen());
    }
    // Takes things down from the top: the pane before the registry it refers to, then the thread
    // pool is drained so that running jobs finish while the test keyring is still installed, and
    // only then is the keyring removed.
    ~ServicesPaneTest() override
    {
        pane.reset();
        registry.reset();
        QThreadPool::globalInstance()->waitForDone();
        SecretStore::setKeyring(nullptr);
    }

    // Builds the registry and the pane from what is on disk now. The default ids leave out Google
    // Drive, so "gdrive" stays hidden from the list even when the order names it. A second call
    // replaces both objects, and the reference returned earlier then dangles.
    ServicesPane &make(QMap<QString, QVariant> ids = {{ClientIDs::dropboxKey, QLatin1String(FakeDropbox::clientID)},
                                                      {ClientIDs::oneDriveKey, QStringLiteral("od")}})
    {
        ServiceRegistry::Environment env;
        env.dataFolder = data.path();
        // Reads and writes go to the same model the pane is given, so a change made by one side is
        // visible to the other.
        env.settings = [this] { return model->settings(); };
        env.setSettings = [this](const AppSettings &s) { model->setSettings(s); };
        env.clientIDs = ClientIDs::fromMap(ids);
        env.tokens = tokens;
        env.network = &network;
        env.scheduler = scheduler;
        // Starts from the provider's own description and replaces just the addresses, so sign-in
        // and API requests go to the local server. An id without a description stays empty.
        env.endpoints = [this](const QString &id, const QString &client, const std::optional<QString> &secret) {
            std::optional<ProviderEndpoints> e = ProviderEndpoints::forProvider(id, client, secret);
            if (e) {
                e->authorize = server.url(QStringLiteral("/oauth2/authorize"));
                e->token = server.url(QStringLiteral("/oauth2/token"));
                e->api = e->content = server.url();
            }
            return e;
        };
        // Records the address instead of opening it and reports success. The test plays the user's
        // part afterwards by passing the address to browse().
        env.openBrowser = [this](const QUrl &url) {
            opened = url;
            return true;
        };
        // The old pane must go first, because the next line destroys the registry it refers to.
        pane.reset();
        registry = std::make_unique<ServiceRegistry>(env);
        // Waits until the registry reports the stored secret as settled, so the pane starts from a
        // known state and later keyring counts do not include that start-up work.
        EXPECT_TRUE(spinUntil([this] { return registry->isSecretSettled(); }));
        pane = std::make_unique<ServicesPane>(*registry, *model);
        pane->resize(760, 540);
        return *pane;
    }

    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < pane->serviceList()->count(); ++i)
            out.append(pane->serviceList()->item(i)->text());
        return out;
    }
    // Reads the dot from the row's item data, not from pixels. With repeated titles the first row
    // answers.
    bool dotLit(const QString &title) const
    {
        for (int i = 0; i < pane->serviceList()->count(); ++i) {
            if (pane->serviceList()->item(i)->text() == title)
                return pane->serviceList()->item(i)->data(Qt::UserRole + 2).toBool();
        }
        // Returning false alone would let EXPECT_FALSE(dotLit(...)) pass for a missing row, so the
        // failure is recorded here as well.
        ADD_FAILURE() << "no row " << title.toStdString();
        return false;
    }
    // Returns the first widget of that name that is not hidden inside the pane, or null, which
    // tests use to prove that something is not shown. isVisibleTo asks whether the widget would
    // appear if the pane were shown, so the pane itself need not be on screen.
    template <class W>
    W *find(const char *name) const
    {
        for (W *w : pane->findChildren<W *>(QLatin1String(name))) {
            if (w->isVisibleTo(pane.get()))
                return w;
        }
        return nullptr;
    }
    QStringList visibleTexts() const
    {
        QStringList out;
        for (QLabel *label : pane->findChildren<QLabel *>()) {
            if (label->isVisibleTo(pane.get()) && !label->text().isEmpty())
                out.append(label->text());
        }
        return out;
    }

    // The browser: follows the authorization page's redirect into the listener.
    void browse(const QUrl &url)
    {
        QNetworkRequest request(url);
        // Redirects are taken one at a time: a reply with a Location header leads to another call
        // of browse(), and one without ends the chain.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = browser.get(request);
        // A failed ASSERT in a helper returns from the helper only; the calling test carries on.
        ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
        // Deletion is deferred to the event loop, so the header can still be read on the next
        // line.
        reply->deleteLater();
        const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
        if (location.isValid())
            browse(location);
    }

    TempDataDir data;
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::unique_ptr<AppModel> model = std::make_unique<AppModel>(data.path(), scheduler);
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    // Declared before the fake that is constructed from it, so it also outlives the fake.
    LoopbackServer server;
    FakeDropbox fake{server};
    // The registry's requests and those of the pretend browser go through separate managers, as
    // they would with a real browser.
    QNetworkAccessManager network, browser;
    QUrl opened;
    std::unique_ptr<ServiceRegistry> registry;
    std::unique_ptr<ServicesPane> pane;
};

} // namespace

TEST_F(ServicesPaneTest, ListsTheOfferedServicesInTheUsersOrder)
{
    // Written before make(), as the registry is built over this folder. Of the five ids in the
    // order, two have no client id in this test, gdrive and dropbox, and so three rows remain.
    data.write(QStringLiteral("services.json"), R"({"s3": {}, "order": ["s3", "gdrive", "icloud", "onedrive", "dropbox"]})");
    ServicesPane &p = make({{ClientIDs::oneDriveKey, QStringLiteral("od")}});
    EXPECT_EQ(rows(), (QStringList{"Amazon S3", "iCloud Drive", "OneDrive"}));
    // The first selection names Dropbox, which this copy cannot offer.
    EXPECT_EQ(p.selected(), QStringLiteral("dropbox"));
    EXPECT_TRUE(visibleTexts().contains(QStringLiteral("Select a service")));

    p.serviceList()->setCurrentRow(1);
    EXPECT_EQ(p.selected(), QStringLiteral("icloud"));
    EXPECT_TRUE(visibleTexts().contains(QStringLiteral("iCloud Drive is not available on this computer")));
    EXPECT_TRUE(visibleTexts().contains(QStringLiteral("Puts files in iCloud Drive and copies a link anyone can open.")));
    EXPECT_TRUE(visibleTexts().contains(ServicesPane::header()));
    EXPECT_TRUE(visibleTexts().contains(ServicesPane::footer()));
}

// A drop names rows; the registry's order also holds hidden (unavailable) and repeated ids.
TEST_F(ServicesPaneTest, DraggingRowsMovesThemInTheWholeOrder)
{
    // Six entries give five rows: gdrive is hidden, and the second s3 stays as a row of its own.
    data.write(QStringLiteral("services.json"),
               R"({"s3": {}, "order": ["dropbox", "gdrive", "s3", "onedrive", "icloud", "s3"]})");
    ServicesPane &p = make();
    ASSERT_EQ(rows(), (QStringList{"Dropbox", "Amazon S3", "OneDrive", "iCloud Drive", "Amazon S3"}));
    // Row numbers differ from positions in the order: row 3 is iCloud Drive, but it sits at index
    // 4 because of the hidden gdrive, which must keep its place after dropbox.
    p.moveRows({3}, 0); // iCloud Drive to the top
    EXPECT_EQ(registry->config().order, (QStringList{"icloud", "dropbox", "gdrive", "s3", "onedrive", "s3"}));
    // The target is a gap between rows counted before the move, so with five rows 5 means after
    // the last one.
    p.moveRows({0}, 5); // and to the end
    EXPECT_EQ(registry->config().order, (QStringList{"dropbox", "gdrive", "s3", "onedrive", "s3", "icloud"}));
    EXPECT_EQ(rows(), (QStringList{"Dropbox", "Amazon S3", "OneDrive", "Amazon S3", "iCloud Drive"}));
    // Forces the pending write, so the file can be read straight away. Finding the closing bracket
    // right after "icloud" shows it is stored last.
    registry->flush();
    EXPECT_TRUE(data.read(QStringLiteral("services.json")).contains("\"icloud\"\n    ]"));
}

// Walks one service through its whole life in the pane: waiting, cancelled, signed in, hidden,
// shown again and disconnected. Each stage relies on the state the one before it left behind.
TEST_F(ServicesPaneTest, SignInWaitsCanBeCancelledAndEndsSignedIn)
{
    make();
    QPushButton *connect = find<QPushButton>("connect");
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->text(), QStringLiteral("Connect Dropbox"));
    EXPECT_TRUE(visibleTexts().contains(QStringLiteral("Sign in to Dropbox to upload from your shelves.")));
    EXPECT_FALSE(dotLit(QStringLiteral("Dropbox")));

    connect->click();
    // Looked up again after the click, so the check is on the button shown now, whether or not the
    // pane kept the same widget.
    connect = find<QPushButton>("connect");
    ASSERT_TRUE(connect);
    EXPECT_EQ(connect->text(), QStringLiteral("Connecting…"));
    EXPECT_FALSE(connect->isEnabled());
    ASSERT_TRUE(find<QPushButton>("cancelSignIn"));
    // One sign-in runs at a time: while Dropbox is connecting, OneDrive keeps its normal label but
    // its button is disabled.
    pane->serviceList()->setCurrentRow(1); // OneDrive waits its turn
    ASSERT_EQ(pane->selected(), QStringLiteral("onedrive"));
    EXPECT_EQ(find<QPushButton>("connect")->text(), QStringLiteral("Connect OneDrive"));
    EXPECT_FALSE(find<QPushButton>("connect")->isEnabled());
    pane->serviceList()->setCurrentRow(0);

    find<QPushButton>("cancelSignIn")->click();
    ASSERT_TRUE(spinUntil([&] { return !registry->connecting(); }));
    EXPECT_EQ(find<QPushButton>("connect")->text(), QStringLiteral("Connect Dropbox"));
    EXPECT_TRUE(find<QPushButton>("connect")->isEnabled());
    // Cancelling is the user's own choice, so it must not leave an error message behind.
    EXPECT_FALSE(find<QLabel>("signInError"));

    find<QPushButton>("connect")->click();
    browse(opened);
    // The redirects are finished at this point, but the registry still has to complete the sign-in
    // on the event loop.
    ASSERT_TRUE(spinUntil([&] { return !registry->connecting(); }));
    ASSERT_TRUE(find<QLabel>("accountName"));
    EXPECT_EQ(find<QLabel>("accountName")->text(), QStringLiteral("ada@example.com"));
    EXPECT_TRUE(visibleTexts().contains(QStringLiteral("Signed in as")));
    EXPECT_TRUE(visibleTexts().contains(QStringLiteral("Pondry can see just one folder in your Dropbox, named “Pondry”.")));
    EXPECT_TRUE(find<QCheckBox>("showInShelfActions")->isChecked());
    EXPECT_TRUE(dotLit(QStringLiteral("Dropbox")));

    // Hidden from the shelf actions: still signed in, the dot dims; shown again: last in the list.
    find<QCheckBox>("showInShelfActions")->click();
    EXPECT_FALSE(dotLit(QStringLiteral("Dropbox")));
    EXPECT_TRUE(find<QLabel>("accountName"));
    AppSettings s = model->settings();
    // Added while Dropbox is hidden, to make the position visible: the list goes from icloud to
    // icloud, s3, and ticking the box again must put dropbox after s3 and not back in its earlier
    // place.
    s.enabledServices.append(QStringLiteral("s3"));
    model->setSettings(s);
    find<QCheckBox>("showInShelfActions")->click();
    EXPECT_EQ(model->settings().enabledServices, (QStringList{"icloud", "s3", "dropbox"}));
    EXPECT_TRUE(dotLit(QStringLiteral("Dropbox")));

    ASSERT_TRUE(find<QPushButton>("disconnect"));
    EXPECT_EQ(find<QPushButton>("disconnect")->text(), QStringLiteral("Disconnect Dropbox"));
    find<QPushButton>("disconnect")->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(find<QLabel>("accountName"));
    EXPECT_EQ(find<QPushButton>("connect")->text(), QStringLiteral("Connect Dropbox"));
    EXPECT_FALSE(find<QCheckBox>("showInShelfActions")->isChecked());
    EXPECT_FALSE(dotLit(QStringLiteral("Dropbox")));
}

TEST_F(ServicesPaneTest, AFailedSignInShowsItsMessageUnderTheService)
{
    make();
    // Set before the click, as it applies to the next authorization request only.
    fake.oauth().denyNext(QStringLiteral("access_denied"));
    find<QPushButton>("connect")->click();
    // No events are processed between the click and this line, so the address must already have
    // been passed to openBrowser during the click.
    browse(opened);
    ASSERT_TRUE(spinUntil([&] { return !registry->connecting(); }));
    QLabel *error = find<QLabel>("signInError");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), *registry->lastError());
    // It stays whichever service is selected, until the next attempt.
    pane->serviceList()->setCurrentRow(3);
    EXPECT_TRUE(find<QLabel>("signInError"));
}

TEST_F(ServicesPaneTest, TheS3FormWritesEachFieldAsTypedAndTheSecretOnlyWhenFinished)
{
    make();
    pane->select(QStringLiteral("s3"));
    auto *form = pane->findChild<S3Form *>();
    ASSERT_TRUE(form);
    EXPECT_EQ(find<QLineEdit>("endpoint")->text(), S3Config::defaults().endpoint);
    EXPECT_EQ(find<QLineEdit>("bucket")->placeholderText(), QStringLiteral("my-bucket"));
    EXPECT_TRUE(find<QLineEdit>("customDomain")->placeholderText().startsWith(QLatin1String("Optional, e.g. https://")));

    // The leading space must survive: the form stores the text as typed and does not trim it.
    QTest::keyClicks(find<QLineEdit>("bucket"), QStringLiteral(" photos"));
    EXPECT_EQ(registry->config().s3.bucket, QStringLiteral(" photos"));
    // Sends the signal without moving the combo box, so the handler has to use the index it is
    // given. The checks after it show that changing the provider leaves endpoint and region alone.
    find<QComboBox>("provider")->activated(1);
    EXPECT_EQ(registry->config().s3.provider, S3Config::Provider::compatible);
    EXPECT_EQ(registry->config().s3.endpoint, S3Config::defaults().endpoint);
    EXPECT_EQ(registry->config().s3.region, QStringLiteral("us-east-1"));
    const QStringList acls{QString(), QStringLiteral("private"), QStringLiteral("public-read")};
    for (int i = 0; i < 3; ++i) {
        find<QComboBox>("acl")->activated(i);
        EXPECT_EQ(registry->config().s3.acl, acls[i]);
    }

    // The baseline for showing that typing does not touch the keyring.
    const int calls = keyring->calls();
    QLineEdit *secret = find<QLineEdit>("secretKey");
    EXPECT_EQ(secret->echoMode(), QLineEdit::Password);
    QTest::keyClicks(secret, QStringLiteral("abc"));
    EXPECT_EQ(registry->config().s3.secretKey, QStringLiteral("abc"));
    // Keyring work may be running on a pool thread; draining the pool first keeps a late call from
    // escaping the count.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(keyring->calls(), calls);
    // Return makes the line edit report that editing is finished, which is the point where the
    // secret is stored. The write completes later, hence the wait.
    QTest::keyClick(secret, Qt::Key_Return);
    ASSERT_TRUE(spinUntil([&] { return keyring->item(QStringLiteral("s3.secret")) == QByteArray("abc"); }));
}

// moto_server: a real S3-compatible store that checks the request signatures.
TEST_F(ServicesPaneTest, TestCredentialsReportsWhatTheStoreAnswers)
{
    if (MotoServer::executable().isEmpty())
        GTEST_SKIP() << "moto_server (Python package moto) is not installed";
    MotoServer moto;
    QString error;
    // The && keeps prepare() from running against a server that did not start, and error then
    // holds the message of the step that failed.
    ASSERT_TRUE(moto.start(&error) && moto.prepare(QStringLiteral("pondry-form"), &error)) << error.toStdString();
    make();
    pane->select(QStringLiteral("s3"));
    auto *form = pane->findChild<S3Form *>();
    ASSERT_TRUE(form);
    find<QComboBox>("provider")->activated(1);
    const auto type = [&](const char *field, const QString &text) {
        QLineEdit *edit = find<QLineEdit>(field);
        // Typing replaces the selection; without it the new endpoint would be appended to the
        // default one already in the field.
        edit->selectAll();
        QTest::keyClicks(edit, text);
    };
    type("endpoint", moto.endpoint().toString());
    type("accessKey", moto.accessKey());
    type("secretKey", moto.secretKey());

    // No bucket: the test runs anyway and says why it failed.
    QPushButton *test = find<QPushButton>("testCredentials");
    test->click();
    EXPECT_EQ(test->text(), QStringLiteral("Testing…"));
    EXPECT_FALSE(test->isEnabled());
    // A minute instead of the default ten seconds, as this talks to a separate server process.
    ASSERT_TRUE(spinUntil([&] { return !form->isTesting(); }, 60000));
    ASSERT_TRUE(form->result());
    EXPECT_FALSE(form->result()->ok);
    EXPECT_TRUE(find<QLabel>("testResult"));
    EXPECT_FALSE(form->result()->message.isEmpty());

    type("bucket", QStringLiteral("pondry-form"));
    test->click();
    // The click must clear the failed result at once. Otherwise the checks below could pass or
    // fail on the first run's answer.
    EXPECT_FALSE(form->result());
    ASSERT_TRUE(spinUntil([&] { return !form->isTesting(); }, 60000));
    ASSERT_TRUE(form->result());
    EXPECT_TRUE(form->result()->ok) << form->result()->message.toStdString();
    EXPECT_EQ(find<QLabel>("testResult")->text(), QStringLiteral("Test passed. Uploading and deleting both work."));
    EXPECT_EQ(test->text(), QStringLiteral("Test Credentials"));
    // Set up at last: it becomes the link service in place of the drive this computer lacks.
    EXPECT_EQ(model->settings().linkService, QStringLiteral("s3"));
}

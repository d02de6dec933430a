/*
 * Checks how the registry of upload services loads, reorders, saves and signs in to services, with
 * an in-memory keyring and token store, a hand-driven scheduler and a temporary data folder. A
 * test first sets the fixture's members and writes any file it needs, then calls make(), which
 * hands them to a new registry and waits until its secret has settled. The settings stay in the
 * fixture and are reached through callbacks, so a test sees at once what the registry changed. The
 * sign-in tests add a local HTTP server that plays the provider and a small client that follows
 * redirects like a browser. Where a result arrives later, the tests wait with spinUntil, which
 * keeps the event loop running.
 */
#include "Sharing/ServiceRegistry.h"
#include "Sharing/SecretStore.h"

#include "PondryServices/S3Service.h"
#include "support/ManualScheduler.h"
#include "support/MemoryKeyring.h"
#include "support/TempDataDir.h"
#include "support/fakes/FakeDropbox.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace pondry;
using namespace pondry::test;

namespace {

// Runs the event loop until done() holds and returns false once limitMs has passed. The condition
// is tested before the deadline, so one that already holds returns without handling an event, and
// one that came true in the last round still counts.
bool spinUntil(const std::function<bool()> &done, int limitMs = 10000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // The 20 ms bound brings control back to done() and the deadline even while new events
        // keep arriving.
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

// A file that can't be opened, or whose text isn't a JSON object, gives an empty object. Lookups
// in it then compare unequal instead of failing hard, so a test can poll for a file that isn't
// written yet.
QJsonObject readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

class ServiceRegistryTest : public ::testing::Test
{
protected:
    // The keyring is set by a static call and isn't part of the Environment, so it has to be in
    // place before make(). A test that swaps the member later must call setKeyring again, as
    // assigning the pointer alone changes nothing in SecretStore.
    ServiceRegistryTest() { SecretStore::setKeyring(keyring); }
    ~ServiceRegistryTest() override
    {
        // The order matters: the registry goes first because its callbacks capture this fixture
        // and it holds a pointer to `network`; then work still in the thread pool ends; and then
        // the keyring is taken away, so the next test doesn't inherit it.
        registry.reset();
        QThreadPool::globalInstance()->waitForDone();
        SecretStore::setKeyring(nullptr);
    }

    // Builds a registry from the fixture's present members and returns it once its secret has
    // settled. A second call plays a new start of the program on the same data folder, keyring and
    // tokens; it destroys the earlier registry, so references from earlier calls must not be used
    // afterwards. By default Dropbox alone has a client ID.
    ServiceRegistry &make(QMap<QString, QVariant> clientIDs = {{ClientIDs::dropboxKey, QStringLiteral("app-key")}})
    {
        ServiceRegistry::Environment env;
        env.dataFolder = data.path();
        env.settings = [this] { return settings; };
        // Counts a write when it differs from the present settings, so saving equal settings again
        // leaves settingsChanges as it was. The comparison must come before the assignment.
        env.setSettings = [this](const AppSettings &s) {
            if (s != settings)
                ++settingsChanges;
            settings = s;
        };
        env.clientIDs = ClientIDs::fromMap(clientIDs);
        env.tokens = tokens;
        env.network = &network;
        env.scheduler = scheduler;
        // `endpoints` and `icloud` are copied here, so a test has to set them before make().
        // `tokens` and `scheduler` are shared pointers, so later changes to those objects do reach
        // a running registry.
        env.endpoints = endpoints;
        env.icloud = icloud;
        // Records the address instead of opening anything. A test can then follow it itself, or
        // check that it's still invalid to prove that no page was opened.
        env.openBrowser = [this](const QUrl &url) {
            opened = url;
            return true;
        };
        registry = std::make_unique<ServiceRegistry>(env);
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and can't
        // be used in a function that returns a reference.
        EXPECT_TRUE(spinUntil([this] { return registry->isSecretSettled(); }));
        return *registry;
    }

    // Replaces the whole file, both the S3 block and the order. It's called before make(), so that
    // the new registry loads it.
    void writeServices(const QJsonObject &s3, const QJsonArray &order)
    {
        data.write(QStringLiteral("services.json"),
                   QJsonDocument(QJsonObject{{QStringLiteral("s3"), s3}, {QStringLiteral("order"), order}}).toJson());
    }

    // Flushes first, because a change is otherwise saved after a delay that runs on the manual
    // scheduler; without it the file could still hold the previous state. Needs a registry from
    // make().
    QJsonObject storedServices()
    {
        registry->flush();
        return readJson(data.filePath(QStringLiteral("services.json")));
    }

    TempDataDir data;
    std::shared_ptr<MemoryKeyring> keyring = std::make_shared<MemoryKeyring>();
    std::shared_ptr<MemoryTokenStore> tokens = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // Left empty, there is no iCloud Drive to link through; a test that wants one sets this before
    // make().
    std::optional<ICloudService::Platform> icloud;
    QNetworkAccessManager network;
    ServiceRegistry::EndpointsFor endpoints;
    AppSettings settings;
    int settingsChanges = 0;
    QUrl opened;
    std::unique_ptr<ServiceRegistry> registry;
};

// The defaults plus the four values that make S3 ready for use. Tests clear the secret key of a
// copy to get settings that are not ready.
S3Config completeS3()
{
    S3Config s3 = S3Config::defaults();
    s3.endpoint = QStringLiteral("http://127.0.0.1:9/");
    s3.bucket = QStringLiteral("shelf");
    s3.accessKey = QStringLiteral("AKID");
    s3.secretKey = QStringLiteral("s3cr3t");
    return s3;
}

} // namespace

// Every source of a client identifier goes through the same rules.
TEST(ClientIDsTest, RawValuesAreTrimmedAndUnexpandedOrForeignValuesRefused)
{
    // Blanks are trimmed before the value is judged, so " \tabc123\t " passes as "abc123" while "
    // \t " ends up empty. A "$(" spoils the whole value wherever it stands, and the number 42 is
    // refused rather than converted to text.
    const struct
    {
        const char *name;
        QVariant raw;
        QString expected;
    } cases[] = {
        {"plain", QStringLiteral("abc123"), QStringLiteral("abc123")},
        {"blanks and tabs around", QStringLiteral(" \tabc123\t "), QStringLiteral("abc123")},
        {"unexpanded build variable", QStringLiteral("$(PONDRY_DROPBOX_KEY)"), QString()},
        {"unexpanded inside", QStringLiteral("abc$(X)"), QString()},
        {"not text", QVariant(42), QString()},
        {"missing", QVariant(), QString()},
        {"only blanks", QStringLiteral(" \t "), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ClientIDs::usable(c.raw), c.expected) << c.name;
}

// A lookup asks the file first and the built values second. A key that is present in the file wins
// even with an empty value; a key that is absent, or a file that doesn't exist, falls through to
// the build.
TEST(ClientIDsTest, TheUsersFileOverridesTheBuildsValues)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("client-ids.conf"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The text packs the edge cases of the format together: a comment line, mixed line endings,
    // blanks around the equals sign, an empty value, and a value with a second equals sign. The
    // last must be split at the first sign only, giving "abc=def.apps.googleusercontent.com".
    file.write("# my own app\r\nPondryDropboxAppKey =  mine \r\nPondryOneDriveClientID=\n"
               "PondryGoogleClientID=abc=def.apps.googleusercontent.com\n");
    // Closing writes out the buffered text before fromFile opens the same path.
    file.close();
    const ClientIDs::Source built = ClientIDs::fromMap({{ClientIDs::dropboxKey, QStringLiteral("built")},
                                                        {ClientIDs::oneDriveKey, QStringLiteral("built-od")},
                                                        {ClientIDs::googleSecretKey, QStringLiteral("built-secret")}});
    const ClientIDs::Source source = ClientIDs::fromFile(path, built);
    EXPECT_EQ(ClientIDs::usable(source(ClientIDs::dropboxKey)), QStringLiteral("mine"));
    // Given empty in the file: the user switched the service off.
    EXPECT_EQ(ClientIDs::usable(source(ClientIDs::oneDriveKey)), QString());
    EXPECT_EQ(ClientIDs::usable(source(ClientIDs::googleKey)), QStringLiteral("abc=def.apps.googleusercontent.com"));
    EXPECT_EQ(ClientIDs::usable(source(ClientIDs::googleSecretKey)), QStringLiteral("built-secret"));
    EXPECT_EQ(ClientIDs::usable(ClientIDs::fromFile(dir.filePath(QStringLiteral("none")), built)(ClientIDs::dropboxKey)),
              QStringLiteral("built"));
}

TEST_F(ServiceRegistryTest, OnlyOAuthServicesWithAClientIDAreOffered)
{
    // " key " is trimmed and usable, the unexpanded variable and the number are not. So of the
    // three OAuth services Dropbox remains, while iCloud and S3 need no client ID and stay on
    // offer.
    ServiceRegistry &reg = make({{ClientIDs::dropboxKey, QStringLiteral(" key ")},
                                 {ClientIDs::googleKey, QStringLiteral("$(GOOGLE_ID)")},
                                 {ClientIDs::oneDriveKey, QVariant(7)}});
    QStringList offered;
    for (const KnownService &s : reg.availableServices())
        offered.append(s.id);
    EXPECT_EQ(offered, (QStringList{"dropbox", "icloud", "s3"}));
    // No synced drive folder on this desktop: "Link via iCloud" could only fail.
    EXPECT_EQ(reg.unavailableServiceActions(), (QStringList{"service.gdrive", "service.onedrive", "service.icloud"}));
    EXPECT_EQ(reg.clientID(QStringLiteral("dropbox")), QStringLiteral("key"));
    // True even for the unknown id "box", for which service() returns nothing below. A true answer
    // here therefore doesn't promise that there is a service object.
    for (const char *id : {"icloud", "s3", "box"})
        EXPECT_TRUE(reg.isConfigured(QLatin1String(id))) << id;
    EXPECT_FALSE(reg.service(QStringLiteral("gdrive")));
    EXPECT_FALSE(reg.service(QStringLiteral("box")));
    ASSERT_TRUE(reg.service(QStringLiteral("dropbox")));
    EXPECT_EQ(reg.service(QStringLiteral("dropbox"))->id(), QStringLiteral("dropbox"));
    // Two calls give two different objects, so callers can't rely on the identity of a service.
    EXPECT_NE(reg.service(QStringLiteral("s3")), reg.service(QStringLiteral("s3")));

    // Connecting a service without a usable client ID fails on the spot: the message is set, no
    // sign-in is left pending and no page is opened.
    reg.connectService(QStringLiteral("gdrive"));
    EXPECT_EQ(reg.lastError(), QStringLiteral("This service isn't available in this copy of Pondry."));
    EXPECT_FALSE(reg.connecting());
    EXPECT_FALSE(opened.isValid());

    // With one, iCloud Drive links are offered like the others.
    icloud = ICloudService::Platform{[] { return std::optional<QString>(QStringLiteral("/tmp")); }, nullptr, {}};
    // This make() replaces the registry that `reg` refers to, so `reg` must not be used from here
    // on.
    EXPECT_EQ(make({{ClientIDs::dropboxKey, QStringLiteral("key")}}).unavailableServiceActions(),
              (QStringList{"service.gdrive", "service.onedrive"}));
}

TEST_F(ServiceRegistryTest, ALoadedConfigurationIsNormalisedButNotSaved)
{
    QJsonObject fake{{"provider", "compatible"}, {"endpoint", "http://localhost:1/__fake/s3"}, {"region", "x"},
                     {"bucket", "b"}, {"accessKey", "A"}, {"secretKey", ""}, {"customDomain", ""}, {"acl", ""},
                     {"prefix", "p"}};
    writeServices(fake, QJsonArray{"s3", "foo", "dropbox", "s3"});
    const QByteArray before = data.read(QStringLiteral("services.json"));
    ServiceRegistry &reg = make();
    // From "s3, foo, dropbox, s3" the unknown "foo" is dropped, both "s3" entries stay, and the
    // missing ids are appended: gdrive, onedrive, icloud.
    EXPECT_EQ(reg.config().order, (QStringList{"s3", "dropbox", "s3", "gdrive", "onedrive", "icloud"}));
    // The S3 block is replaced as a whole; the bucket "b" and the prefix "p" from the file don't
    // survive either.
    EXPECT_EQ(reg.config().s3, S3Config::defaults());
    EXPECT_EQ(reg.serviceOrder(), reg.config().order);
    // Far longer than the delay of a save, so a save started by loading would have run by now. The
    // file must still match byte for byte, although the configuration in memory differs from it.
    scheduler->advance(std::chrono::seconds(5));
    EXPECT_EQ(data.read(QStringLiteral("services.json")), before);

    // The test build's placeholder key resets the S3 settings the same way.
    fake[QStringLiteral("endpoint")] = QStringLiteral("https://s3.example.com");
    fake[QStringLiteral("accessKey")] = QStringLiteral("PONDRYDUMMYIDVALUEXQTZ");
    writeServices(fake, QJsonArray{});
    EXPECT_EQ(make().config().s3, S3Config::defaults());
    // An empty order in the file is filled up to the default order. The check uses `registry`,
    // because `reg` belongs to the earlier make().
    EXPECT_EQ(registry->config().order, ServicesConfig::defaultOrder());
}

TEST_F(ServiceRegistryTest, EnablingMovesAServiceToTheEndAndDisablingRemovesIt)
{
    // Dropbox is already enabled and stands first, so enabling it again shows the move: "dropbox,
    // icloud" becomes "icloud, dropbox" without a second entry.
    settings.enabledServices = {QStringLiteral("dropbox"), QStringLiteral("icloud")};
    ServiceRegistry &reg = make();
    reg.setServiceEnabled(QStringLiteral("dropbox"), true);
    EXPECT_EQ(settings.enabledServices, (QStringList{"icloud", "dropbox"}));
    // Writes of equal settings aren't counted, so this pins the number of real changes up to here
    // at two.
    EXPECT_EQ(settingsChanges, 2);
    reg.setServiceEnabled(QStringLiteral("dropbox"), false);
    EXPECT_EQ(settings.enabledServices, (QStringList{"icloud"}));
}

// Rows may hide ids (an unavailable service) and repeat them: a drag moves positions of the
// whole order list.
TEST_F(ServiceRegistryTest, MovingRowsMovesPositionsOfTheWholeOrder)
{
    writeServices(QJsonObject{}, QJsonArray{"dropbox", "gdrive", "s3", "onedrive", "icloud", "s3"});
    ServiceRegistry &reg = make();
    // Position 5 is the second "s3". It goes to the front and the first "s3" stays where it was,
    // which a move by id could not tell apart.
    reg.moveServices({5}, 0);
    EXPECT_EQ(reg.config().order, (QStringList{"s3", "dropbox", "gdrive", "s3", "onedrive", "icloud"}));
    // The target counts positions before the move. Taking out 0 ("s3") and 2 ("gdrive") leaves
    // dropbox, s3, onedrive, icloud; target 6 lies behind both, so it becomes 6 - 2 = 4, and the
    // two are inserted at the end in their old order.
    reg.moveServices({0, 2}, 6);
    EXPECT_EQ(reg.config().order, (QStringList{"dropbox", "s3", "onedrive", "icloud", "s3", "gdrive"}));
    EXPECT_EQ(storedServices().value(QStringLiteral("order")).toArray(),
              (QJsonArray{"dropbox", "s3", "onedrive", "icloud", "s3", "gdrive"}));
}

TEST_F(ServiceRegistryTest, TheSecretKeyReachesOnlyTheKeyringAndOnlyWhenCommittedChanged)
{
    ServiceRegistry &reg = make();
    // Building the registry may already have used the keyring, so later counts are compared with
    // this one rather than with zero.
    const int callsAtStart = keyring->calls();
    reg.setS3(completeS3());
    S3Config s3 = completeS3();
    s3.bucket = QStringLiteral("other");
    reg.setS3(s3);
    // Lets the delayed save of both edits start. The file is then polled until it shows the bucket
    // "other", the value of the second edit.
    scheduler->advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(spinUntil([&] {
        return readJson(data.filePath(QStringLiteral("services.json")))["s3"].toObject()["bucket"] == QStringLiteral("other");
    }));
    const QJsonObject stored = readJson(data.filePath(QStringLiteral("services.json")));
    EXPECT_EQ(stored["s3"].toObject()["secretKey"], QStringLiteral(""));
    EXPECT_EQ(keyring->calls(), callsAtStart) << "typing and saving never reach the keyring";

    reg.commitSecretKey();
    ASSERT_TRUE(spinUntil([&] { return reg.isSecretSettled(); }));
    EXPECT_EQ(keyring->item(QStringLiteral("s3.secret")), QByteArray("s3cr3t"));
    // Committing the same key again and changing the order must both leave this count alone.
    const int callsAfterCommit = keyring->calls();
    reg.commitSecretKey();
    reg.moveServices({4}, 0);
    // Handling events and then waiting for the pool gives a stray keyring call the chance to
    // happen; comparing the counts at once could miss it.
    QCoreApplication::processEvents();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EQ(keyring->calls(), callsAfterCommit);
    EXPECT_FALSE(storedServices()["s3"].toObject()["secretKey"].toString().contains(QLatin1String("s3cr3t")));

    // The next start reads the key back from the keyring.
    EXPECT_EQ(make().config().s3.secretKey, QStringLiteral("s3cr3t"));
    // Uses `registry`, since the make() above destroyed the object behind `reg`.
    EXPECT_TRUE(registry->isReady(QStringLiteral("s3")));
}

TEST_F(ServiceRegistryTest, AnOldFilesSecretMovesToTheKeyringBeforeTheFileLosesIt)
{
    // A complete configuration with the secret in plain text. It has to be one that loading
    // accepts, or the S3 settings would be reset and there would be no secret to move.
    QJsonObject s3{{"provider", "aws"}, {"endpoint", "https://s3.us-east-1.amazonaws.com"}, {"region", "us-east-1"},
                   {"bucket", "b"}, {"accessKey", "AKID"}, {"secretKey", "from-the-file"}, {"customDomain", ""},
                   {"acl", ""}, {"prefix", "pondry"}};
    writeServices(s3, QJsonArray{"dropbox", "gdrive", "onedrive", "icloud", "s3"});

    // A keyring that refuses: the secret stays in the file and in use, and the failure is shown.
    keyring = std::make_shared<MemoryKeyring>(MemoryKeyring::Mode::refusesWrites);
    SecretStore::setKeyring(keyring);
    ServiceRegistry &refused = make();
    // Fatal, because the next line reads the value of the optional.
    ASSERT_TRUE(refused.secretError());
    EXPECT_TRUE(refused.secretError()->contains(QLatin1String("keyring")));
    EXPECT_EQ(refused.config().s3.secretKey, QStringLiteral("from-the-file"));
    refused.moveServices({0}, 5); // any save keeps it
    EXPECT_EQ(storedServices()["s3"].toObject()["secretKey"], QStringLiteral("from-the-file"));

    // A working keyring takes it, and then the file is written without it.
    keyring = std::make_shared<MemoryKeyring>();
    SecretStore::setKeyring(keyring);
    ServiceRegistry &moved = make();
    EXPECT_EQ(keyring->item(QStringLiteral("s3.secret")), QByteArray("from-the-file"));
    EXPECT_EQ(storedServices()["s3"].toObject()["secretKey"], QStringLiteral(""));
    EXPECT_EQ(moved.config().s3.secretKey, QStringLiteral("from-the-file"));
    EXPECT_FALSE(moved.secretError());
}

// There is no iCloud Drive here: the first service set up becomes the link service, and stays
// so while it can upload.
TEST_F(ServiceRegistryTest, TheFirstServiceSetUpReplacesAnUnavailableLinkService)
{
    // The test rests on iCloud being the link service in fresh settings, so it stops here if that
    // changes.
    ASSERT_EQ(settings.linkService, QStringLiteral("icloud"));
    ServiceRegistry &reg = make();
    EXPECT_FALSE(reg.isReady(QStringLiteral("icloud")));
    // Without its secret key S3 can't upload, so setting it must not yet take over the link
    // service.
    S3Config partial = completeS3();
    partial.secretKey.clear();
    reg.setS3(partial);
    EXPECT_EQ(settings.linkService, QStringLiteral("icloud"));
    reg.setS3(completeS3());
    EXPECT_EQ(settings.linkService, QStringLiteral("s3"));
    EXPECT_TRUE(reg.isReady(QStringLiteral("s3")));

    // The registry reads the settings through a callback, so this direct change reaches it.
    // Setting the partial configuration first makes S3 not ready again, so that the complete one
    // counts as setting it up anew and replaces Dropbox, which has a client ID but no tokens.
    settings.linkService = QStringLiteral("dropbox"); // chosen, not signed in
    reg.setS3(partial);
    reg.setS3(completeS3());
    EXPECT_EQ(settings.linkService, QStringLiteral("s3"));
}

// Sends the sign-in and account requests of the providers to a local server, so the whole exchange
// runs without the internet. The base fixture still builds the registry.
class RegistrySignInTest : public ServiceRegistryTest
{
protected:
    void SetUp() override
    {
        // The server must listen before an address is taken from it; the lambda below asks for the
        // addresses when the registry calls it.
        ASSERT_TRUE(server.listen());
        endpoints = [this](const QString &id, const QString &client, const std::optional<QString> &secret) {
            // Starts from the provider's own endpoints and swaps the addresses, so the rest of
            // their values stay in use. An id without endpoints gives nothing and is passed on as
            // such.
            std::optional<ProviderEndpoints> e = ProviderEndpoints::forProvider(id, client, secret);
            if (e) {
                e->authorize = server.url(QStringLiteral("/oauth2/authorize"));
                e->token = server.url(QStringLiteral("/oauth2/token"));
                e->api = e->content = server.url();
            }
            return e;
        };
    }

    ServiceRegistry &makeDropbox()
    {
        return make({{ClientIDs::dropboxKey, QLatin1String(FakeDropbox::clientID)}});
    }

    // The browser: opens the page and follows its redirects, into the registry's listener.
    void browse(const QUrl &url)
    {
        QNetworkRequest request(url);
        // Redirects are left to this method, which reads the Location header and calls itself for
        // the next page. A reply without a valid Location ends the chain.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = browser.get(request);
        ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); }));
        // The reply is deleted once control is back in the event loop, so its header can still be
        // read on the next line.
        reply->deleteLater();
        const QUrl location = reply->header(QNetworkRequest::LocationHeader).toUrl();
        if (location.isValid())
            browse(location);
    }

    LoopbackServer server;
    // Declared after `server`, because members are initialised in that order and the fake takes
    // the server on construction.
    FakeDropbox fake{server};
    QNetworkAccessManager browser;
};

TEST_F(RegistrySignInTest, SignsInThroughTheBrowserThenShowsTheAccountAndDisconnects)
{
    ServiceRegistry &reg = makeDropbox();
    EXPECT_FALSE(reg.isReady(QStringLiteral("dropbox")));
    reg.connectService(QStringLiteral("dropbox"));
    // Checked without waiting: connectService has already marked the service, started its listener
    // and opened the page when it returns.
    EXPECT_EQ(reg.connecting(), QStringLiteral("dropbox"));
    ASSERT_TRUE(opened.isValid());
    // The provider sends the browser to the address in the query, so it must be the very one the
    // registry listens on. It's percent-encoded there, hence the full decoding.
    EXPECT_EQ(QUrlQuery(opened).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), reg.signInRedirect());
    EXPECT_TRUE(reg.signInRedirect().startsWith(QLatin1String("http://127.0.0.1:")));

    browse(opened);
    ASSERT_TRUE(spinUntil([&] { return !reg.connecting(); }));
    EXPECT_FALSE(reg.lastError());
    EXPECT_EQ(reg.accountName(QStringLiteral("dropbox")), QStringLiteral("ada@example.com"));
    EXPECT_TRUE(reg.isReady(QStringLiteral("dropbox")));
    // Signing in also enables the service, at the end of the list, and takes over the link
    // service, since iCloud Drive can't be used here.
    EXPECT_EQ(settings.enabledServices, (QStringList{"icloud", "dropbox"}));
    EXPECT_EQ(settings.linkService, QStringLiteral("dropbox"));
    // Kept in a local copy, because disconnecting removes the tokens from the store and the last
    // part of the test puts them back.
    const auto kept = tokens->load(QStringLiteral("dropbox")).result();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->accessToken, fake.oauth().lastIssuedAccessToken());
    EXPECT_TRUE(reg.service(QStringLiteral("dropbox"))->isConfigured().result());

    reg.disconnectService(QStringLiteral("dropbox"));
    EXPECT_FALSE(tokens->load(QStringLiteral("dropbox")).result());
    EXPECT_EQ(reg.accountName(QStringLiteral("dropbox")), QString());
    EXPECT_FALSE(reg.isReady(QStringLiteral("dropbox")));
    EXPECT_EQ(settings.enabledServices, (QStringList{"icloud"}));

    // A later start finds the tokens by itself and asks for the name again.
    tokens->save(*kept, QStringLiteral("dropbox"));
    ServiceRegistry &again = makeDropbox();
    // The new registry looks for tokens on its own after make() has returned, so readiness has to
    // be waited for.
    ASSERT_TRUE(spinUntil([&] { return again.isReady(QStringLiteral("dropbox")); }));
    bool fetched = false;
    again.fetchAccountName(QStringLiteral("dropbox"), [&] { fetched = true; });
    ASSERT_TRUE(spinUntil([&] { return fetched; }));
    EXPECT_EQ(again.accountName(QStringLiteral("dropbox")), QStringLiteral("ada@example.com"));
}

TEST_F(RegistrySignInTest, ACancelledSignInShowsNothingAndClosesTheListener)
{
    ServiceRegistry &reg = makeDropbox();
    reg.connectService(QStringLiteral("dropbox"));
    // Taken before cancelling, while the sign-in and its listener still exist; the port is needed
    // afterwards to show that nobody answers on it.
    const QUrl redirect(reg.signInRedirect());
    reg.cancelSignIn();
    ASSERT_TRUE(spinUntil([&] { return !reg.connecting(); }));
    EXPECT_FALSE(reg.lastError());
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(redirect.port()));
    EXPECT_FALSE(socket.waitForConnected(2000));
    EXPECT_TRUE(settings.enabledServices == QStringList{QStringLiteral("icloud")});
}

TEST_F(RegistrySignInTest, AFailedExchangeShowsItsMessageAndKeepsTheSettings)
{
    ServiceRegistry &reg = makeDropbox();
    // Set before the sign-in starts, since it applies to the next request that the fake's OAuth
    // side handles.
    fake.oauth().denyNext(QStringLiteral("access_denied"));
    reg.connectService(QStringLiteral("dropbox"));
    browse(opened);
    ASSERT_TRUE(spinUntil([&] { return !reg.connecting(); }));
    ASSERT_TRUE(reg.lastError());
    EXPECT_FALSE(reg.lastError()->isEmpty());
    EXPECT_FALSE(tokens->load(QStringLiteral("dropbox")).result());
    EXPECT_EQ(settings.enabledServices, (QStringList{"icloud"}));
    EXPECT_EQ(settingsChanges, 0);

    // The next attempt clears the message.
    reg.connectService(QStringLiteral("dropbox"));
    EXPECT_FALSE(reg.lastError());
    // Ends the second attempt, whose page is never visited, so that no sign-in is pending when the
    // fixture is torn down.
    reg.cancelSignIn();
}

// What the three providers answer about the account, and answers that are not one.
TEST_F(RegistrySignInTest, TheAccountNameComesFromTheFirstUsableMember)
{
    QByteArray answer;
    int status = 200;
    // Answers whatever path is asked. It captures `answer` and `status` by reference, so the loop
    // below changes the next reply by assigning to them.
    server.setHandler([&](const FakeRequest &) { return FakeResponse::json(status, answer); });
    ServiceRegistry &reg = make({{ClientIDs::dropboxKey, QStringLiteral("a")},
                                 {ClientIDs::googleKey, QStringLiteral("g")},
                                 {ClientIDs::oneDriveKey, QStringLiteral("o")}});
    OAuthTokens t;
    t.accessToken = QStringLiteral("tok");
    for (const char *id : {"dropbox", "gdrive", "onedrive"})
        tokens->save(t, QLatin1String(id));

    const struct
    {
        const char *name;
        QByteArray body;
        int status;
        std::optional<QString> expected; // nothing: the entry is gone
    } cases[] = {
        {"email", R"({"email": "a@x.org"})", 200, QStringLiteral("a@x.org")},
        {"drive user", R"({"user": {"emailAddress": "g@x.org"}})", 200, QStringLiteral("g@x.org")},
        {"graph", R"({"userPrincipalName": "o@x.org"})", 200, QStringLiteral("o@x.org")},
        {"email wins", R"({"userPrincipalName": "o@x.org", "user": {"emailAddress": "g@x.org"}, "email": "a@x.org"})",
         200, QStringLiteral("a@x.org")},
        {"status is not looked at", R"({"email": "e@x.org"})", 401, QStringLiteral("e@x.org")},
        {"not JSON keeps the name", "<html>", 200, QStringLiteral("e@x.org")},
        {"an array keeps the name", "[1]", 200, QStringLiteral("e@x.org")},
        {"no usable member removes it", R"({"email": 5})", 200, std::nullopt},
    };
    for (const auto &c : cases) {
        answer = c.body;
        status = c.status;
        bool done = false;
        // OneDrive is asked in all cases, even for the members of the other providers, so the
        // choice of the member depends on the answer and not on the service.
        reg.fetchAccountName(QStringLiteral("onedrive"), [&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; })) << c.name;
        if (c.expected)
            EXPECT_EQ(reg.accountName(QStringLiteral("onedrive")), *c.expected) << c.name;
        else
            EXPECT_TRUE(reg.accountName(QStringLiteral("onedrive")).isEmpty()) << c.name;
    }

    // The three requests as the providers document them, with the stored token.
    server.clearRequests();
    // Each fetch is waited for before the next starts, so the recorded requests are in this order
    // and can be checked by index.
    for (const char *id : {"dropbox", "gdrive", "onedrive"}) {
        bool done = false;
        reg.fetchAccountName(QLatin1String(id), [&] { done = true; });
        ASSERT_TRUE(spinUntil([&] { return done; }));
    }
    ASSERT_EQ(server.requests().size(), 3);
    EXPECT_EQ(server.requests()[0].method + " " + server.requests()[0].target, "POST /2/users/get_current_account");
    EXPECT_EQ(server.requests()[1].method + " " + server.requests()[1].target, "GET /drive/v3/about?fields=user");
    EXPECT_EQ(server.requests()[2].method + " " + server.requests()[2].target, "GET /v1.0/me");
    for (const FakeRequest &r : server.requests())
        EXPECT_EQ(r.header("Authorization"), "Bearer tok");

    // Without tokens nothing is asked, and `done` still runs.
    tokens->save(std::nullopt, QStringLiteral("gdrive"));
    server.clearRequests();
    bool done = false;
    reg.fetchAccountName(QStringLiteral("gdrive"), [&] { done = true; });
    ASSERT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(server.requests().isEmpty());
}

// The kept state follows what the services find: tokens gone from the store (another copy
// signed out, the keyring was cleared) show as signed out once a service has looked.
TEST_F(RegistrySignInTest, TokensThatVanishAreNoticedWhenAServiceLooksForThem)
{
    OAuthTokens t;
    t.accessToken = QStringLiteral("tok");
    tokens->save(t, QStringLiteral("dropbox"));
    ServiceRegistry &reg = makeDropbox();
    ASSERT_TRUE(spinUntil([&] { return reg.isReady(QStringLiteral("dropbox")); }));
    int changes = 0;
    // Registered after the service became ready, so the change at start-up isn't part of the
    // count.
    reg.onChange(&reg, [&] { ++changes; });

    // Changes the store behind the registry's back, which by itself tells the registry nothing.
    tokens->save(std::nullopt, QStringLiteral("dropbox"));
    EXPECT_TRUE(reg.isReady(QStringLiteral("dropbox"))) << "nothing looked yet";
    // This look into the store finds no tokens, and the finding travels back to the registry. It
    // may arrive after the result, hence the wait before readiness is checked, and it must notify
    // listeners exactly once.
    EXPECT_FALSE(reg.service(QStringLiteral("dropbox"))->isConfigured().result());
    ASSERT_TRUE(spinUntil([&] { return !reg.isReady(QStringLiteral("dropbox")); }));
    EXPECT_EQ(changes, 1);
}

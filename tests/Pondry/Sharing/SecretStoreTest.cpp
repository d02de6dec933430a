/*
 * Tests SecretStore, which keeps secrets in a keyring and still reads an older "secrets.json". A
 * read asks the keyring first and falls back to the file; a write goes to the keyring and, once it
 * succeeds, takes the key out of the file; a removal covers both places. One group of tests uses
 * the session's real keyring, the other a MemoryKeyring in a chosen mode, such as refusing or
 * hanging. Keyring and timeout belong to the store as a whole, not to a test, so both groups set
 * the defaults back. KeychainTokenStore and DropboxService are tested on top of it.
 */
#include "Sharing/KeychainTokenStore.h"
#include "Sharing/SecretStore.h"

#include "PondryServices/DropboxService.h"

#include "platform/SystemKeyring.h"
#include "support/MemoryKeyring.h"
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFuture>
#include <QTemporaryDir>
#include <QTest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <future>

using pondry::Keyring;
using pondry::SecretStore;
using pondry::SystemKeyring;
using pondry::test::MemoryKeyring;
using pondry::test::TempDataDir;

namespace {

// A missing or malformed file also gives an empty object, so an empty result says that no key can
// be read, not that the file is gone.
QJsonObject secretsFile(const TempDataDir &dir)
{
    return QJsonDocument::fromJson(dir.read(QStringLiteral("secrets.json"))).object();
}

// Qt reports the owner's rights twice, as Owner and as User, when the file belongs to the current
// user, so both pairs are listed. The comparison is exact: an added group or other bit fails it,
// and so does a file that does not exist.
bool ownerOnly(const QString &path)
{
    return QFileInfo(path).permissions()
           == (QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// Reads an item straight from the desktop keyring, past the store.
std::optional<QByteArray> keyringItem(const QString &service, const QString &key)
{
    SystemKeyring keyring(service);
    // The reply comes through a callback; the promise turns that into a blocking call, and keyring
    // stays alive until the answer is in.
    std::promise<Keyring::Reply> promise;
    keyring.read(key, [&](Keyring::Reply reply) { promise.set_value(std::move(reply)); });
    const Keyring::Reply reply = promise.get_future().get();
    // A missing item and a keyring that cannot answer both end as nullopt here.
    if (reply.status != Keyring::Status::ok)
        return std::nullopt;
    return reply.secret;
}

} // namespace

// Against the real keyring of the test session: gnome-keyring on a private bus.
class SecretStoreKeyring : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip leaves out the test body, but TearDown still runs; m_keys is empty then, so it
        // removes nothing.
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            GTEST_SKIP() << "no session bus: run through scripts/test, which starts one with an unlocked keyring";
        // Null puts the store back on the session's own keyring, in case a double is still
        // installed.
        SecretStore::setKeyring(nullptr);
        SecretStore::setTimeout(SecretStore::defaultTimeout);
    }
    // The keyring outlives the test, unlike the temporary folder, so each key handed out is
    // removed again.
    void TearDown() override
    {
        for (const QString &key : std::as_const(m_keys))
            SecretStore::removeNow(key);
    }
    // The key is noted before the caller uses it, so it is cleaned up even if an ASSERT leaves the
    // test early. The random part keeps runs from meeting each other's items.
    QString newKey()
    {
        m_keys << QStringLiteral("test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        return m_keys.back();
    }

    TempDataDir m_dir;
    QStringList m_keys;
};

TEST_F(SecretStoreKeyring, StoresReplacesAndRemovesUnderPondrysService)
{
    const QString key = newKey();
    EXPECT_EQ(SecretStore::getNow(key), std::nullopt);

    ASSERT_TRUE(SecretStore::setNow(QStringLiteral("pässwörd ✓"), key));
    EXPECT_EQ(SecretStore::getNow(key), QStringLiteral("pässwörd ✓"));
    // Reads past the store. The service name is spelled out here, not taken from the constant, so
    // a changed constant fails: items kept under the former name would no longer be found.
    EXPECT_EQ(keyringItem(QStringLiteral("org.pondry.Pondry.links"), key), QStringLiteral("pässwörd ✓").toUtf8());

    ASSERT_TRUE(SecretStore::setNow(QStringLiteral("second"), key));
    EXPECT_EQ(SecretStore::getNow(key), QStringLiteral("second"));

    // An empty secret is a value, not the absence of one.
    ASSERT_TRUE(SecretStore::setNow(QString(), key));
    EXPECT_EQ(SecretStore::getNow(key), QString());

    EXPECT_TRUE(SecretStore::removeNow(key));
    EXPECT_EQ(SecretStore::getNow(key), std::nullopt);
    EXPECT_EQ(keyringItem(SecretStore::keyringService, key), std::nullopt);
    EXPECT_TRUE(SecretStore::removeNow(key)) << "removing what is not there is no failure";
}

TEST_F(SecretStoreKeyring, OldSecretsFileIsReadThenDrainedButNeverWritten)
{
    const QString inBoth = newKey();
    const QString onlyInFile = newKey();
    const QString other = newKey();
    m_dir.write(QStringLiteral("secrets.json"),
                QJsonDocument(QJsonObject{{inBoth, QStringLiteral("file value")},
                                          {onlyInFile, QStringLiteral("from file")},
                                          {other, QStringLiteral("untouched")}})
                    .toJson());
    // inBoth needs a value in both places to show that the keyring wins. setNow would not do,
    // because it takes the key out of the file, as onlyInFile shows below.
    ASSERT_TRUE(SecretStore::setInKeychainNow(QStringLiteral("keyring value"), inBoth));

    EXPECT_EQ(SecretStore::getNow(inBoth), QStringLiteral("keyring value"));
    EXPECT_EQ(SecretStore::getNow(onlyInFile), QStringLiteral("from file"));

    // The write moves the secret: into the keyring, out of the file. Only this key goes; other
    // stays, and the rewritten file is open to its owner alone.
    ASSERT_TRUE(SecretStore::setNow(QStringLiteral("now in keyring"), onlyInFile));
    QJsonObject file = secretsFile(m_dir);
    EXPECT_FALSE(file.contains(onlyInFile));
    EXPECT_FALSE(file.contains(QStringLiteral("now in keyring")));
    EXPECT_EQ(file.value(other).toString(), QStringLiteral("untouched"));
    EXPECT_TRUE(ownerOnly(m_dir.filePath(QStringLiteral("secrets.json"))));
    EXPECT_EQ(SecretStore::getNow(onlyInFile), QStringLiteral("now in keyring"));

    EXPECT_TRUE(SecretStore::removeNow(other));
    file = secretsFile(m_dir);
    EXPECT_FALSE(file.contains(other));
    EXPECT_EQ(SecretStore::getNow(other), std::nullopt);
}

TEST_F(SecretStoreKeyring, CallsFromManyThreadsAtOnce)
{
    // Keys are made here on the test's own thread, because newKey() changes m_keys without a lock.
    QStringList keys;
    for (int i = 0; i < 8; ++i)
        keys << newKey();
    // All eight writes are started before the first result is waited for, so they can overlap.
    // Each secret contains its own key, so an answer that went to the wrong caller would not
    // match.
    QList<QFuture<bool>> writes;
    for (const QString &key : keys)
        writes << QtConcurrent::run([key] { return SecretStore::setNow(key + QStringLiteral(" secret"), key); });
    for (auto &write : writes)
        EXPECT_TRUE(write.result());
    QList<QFuture<std::optional<QString>>> reads;
    for (const QString &key : keys)
        reads << QtConcurrent::run([key] { return SecretStore::getNow(key); });
    for (int i = 0; i < keys.size(); ++i)
        EXPECT_EQ(reads[i].result(), keys[i] + QStringLiteral(" secret"));
    EXPECT_TRUE(secretsFile(m_dir).isEmpty());
}

// The file and failure behaviour, with keyrings that misbehave on purpose.
class SecretStoreFailures : public ::testing::Test
{
protected:
    void TearDown() override
    {
        SecretStore::setKeyring(nullptr);
        SecretStore::setTimeout(SecretStore::defaultTimeout);
    }
    // The store and the test share the double, so a test can plant items, count calls or release a
    // stuck one after installing it.
    std::shared_ptr<MemoryKeyring> use(MemoryKeyring::Mode mode)
    {
        auto keyring = std::make_shared<MemoryKeyring>(mode);
        SecretStore::setKeyring(keyring);
        return keyring;
    }

    TempDataDir m_dir;
};

TEST_F(SecretStoreFailures, RefusedWriteFailsAndWritesNothingAnywhere)
{
    use(MemoryKeyring::Mode::refusesWrites);
    EXPECT_FALSE(SecretStore::setNow(QStringLiteral("s3cret"), QStringLiteral("s3.secret")));
    // A refused write must not fall back to keeping the secret in the plain file.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("secrets.json"))));
    EXPECT_EQ(SecretStore::getNow(QStringLiteral("s3.secret")), std::nullopt);

    // An older value in the file stays readable.
    m_dir.write(QStringLiteral("secrets.json"), R"({"s3.secret":"old"})");
    EXPECT_FALSE(SecretStore::setNow(QStringLiteral("new"), QStringLiteral("s3.secret")));
    EXPECT_EQ(SecretStore::getNow(QStringLiteral("s3.secret")), QStringLiteral("old"));
    // Compared byte for byte: the file's entry may go only after the keyring has taken the new
    // value, or a refusal would lose the old one.
    EXPECT_EQ(m_dir.read(QStringLiteral("secrets.json")), R"({"s3.secret":"old"})");
}

TEST_F(SecretStoreFailures, MissingKeyringFallsBackToTheFileAndFailsWrites)
{
    use(MemoryKeyring::Mode::unavailable);
    // The value is itself JSON kept as a string; unescaped it is {"accessToken":"a"}.
    m_dir.write(QStringLiteral("secrets.json"), R"({"oauth.dropbox":"{\"accessToken\":\"a\"}"})");
    EXPECT_EQ(SecretStore::getNow(QStringLiteral("oauth.dropbox")), QStringLiteral(R"({"accessToken":"a"})"));
    EXPECT_FALSE(SecretStore::setNow(QStringLiteral("x"), QStringLiteral("oauth.dropbox")));
    // Taking a key out of the file still works; the keyring part reports its failure.
    EXPECT_FALSE(SecretStore::removeNow(QStringLiteral("oauth.dropbox")));
    // Gone from the file even though the call above returned false.
    EXPECT_EQ(SecretStore::getNow(QStringLiteral("oauth.dropbox")), std::nullopt);
}

TEST_F(SecretStoreFailures, KeyringDataThatIsNotUtf8ReadsAsMissing)
{
    auto keyring = use(MemoryKeyring::Mode::working);
    // 0xff never occurs in UTF-8, so these bytes cannot be decoded and the read goes on to the
    // file.
    keyring->plant(QStringLiteral("k"), QByteArray("\xff\xfe", 2));
    m_dir.write(QStringLiteral("secrets.json"), R"({"k":"from file"})");
    EXPECT_EQ(SecretStore::getNow(QStringLiteral("k")), QStringLiteral("from file"));
}

TEST_F(SecretStoreFailures, HangingKeyringTimesOutAndLaterCallsFailAtOnce)
{
    auto keyring = use(MemoryKeyring::Mode::hangs);
    SecretStore::setTimeout(std::chrono::milliseconds(1));
    m_dir.write(QStringLiteral("secrets.json"), R"({"k":"from file"})");

    EXPECT_FALSE(SecretStore::setNow(QStringLiteral("v"), QStringLiteral("k")));
    EXPECT_EQ(keyring->calls(), 1);
    // The stuck call still holds the keyring: the next ones do not queue behind it.
    EXPECT_EQ(SecretStore::getNow(QStringLiteral("k")), QStringLiteral("from file"));
    EXPECT_FALSE(SecretStore::setInKeychainNow(QStringLiteral("v"), QStringLiteral("k")));
    // Still one: the read and the write both gave up without reaching the keyring.
    EXPECT_EQ(keyring->calls(), 1);

    // Once the prompt is dismissed the keyring is asked again.
    keyring->release();
    // Back to the normal limit, since 1 ms could cut off a keyring that works.
    SecretStore::setTimeout(SecretStore::defaultTimeout);
    EXPECT_TRUE(SecretStore::setNow(QStringLiteral("v"), QStringLiteral("k")));
    EXPECT_EQ(SecretStore::getNow(QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(keyring->item(QStringLiteral("k")), QByteArray("v"));
}

// A first start removes keys that were never there: that used to leave a "secrets.json" of "{}".
TEST_F(SecretStoreFailures, RemovingLeavesNoEmptyFileAndAFileLosingItsLastKeyGoes)
{
    use(MemoryKeyring::Mode::working);
    const QString nested = m_dir.filePath(QStringLiteral("not/yet/there"));
    // The store looks for its file in the folder this variable names, so a path that does not
    // exist yet stands for a first start.
    qputenv("PONDRY_DATA_DIR", nested.toUtf8());
    EXPECT_TRUE(SecretStore::removeNow(QStringLiteral("absent")));
    EXPECT_FALSE(QFileInfo::exists(nested + QStringLiteral("/secrets.json")));

    m_dir.write(QStringLiteral("secrets.json"), R"({"a":"1","b":"2"})");
    qputenv("PONDRY_DATA_DIR", m_dir.path().toUtf8());
    EXPECT_TRUE(SecretStore::removeNow(QStringLiteral("a")));
    EXPECT_EQ(m_dir.read(QStringLiteral("secrets.json")), R"({"b":"2"})");
    EXPECT_TRUE(ownerOnly(m_dir.filePath(QStringLiteral("secrets.json"))));
    // b is the last key: the file is deleted, not rewritten as an empty map.
    EXPECT_TRUE(SecretStore::removeNow(QStringLiteral("b")));
    EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("secrets.json"))));
}

// A file that is not a map of strings reads as empty, but it may still hold secrets: it is set
// aside whole before the file is written again, never replaced by the little that was read.
TEST_F(SecretStoreFailures, UnreadableFileReadsAsEmptyAndIsSetAsideBeforeTheNextWrite)
{
    use(MemoryKeyring::Mode::working);
    // Text that is not JSON, an array, a number as value, and a good string beside a number: one
    // wrong value makes the whole file count as unreadable.
    const QByteArray contents[] = {"not json", R"(["a"])", R"({"a":1})", R"({"oauth.dropbox":"token","s3.secret":5})"};
    for (const QByteArray &content : contents) {
        SCOPED_TRACE(content.constData());
        m_dir.write(QStringLiteral("secrets.json"), content);
        EXPECT_TRUE(SecretStore::readFile().isEmpty());
        // Both ways of changing the file are covered: the first content meets a removal, the other
        // three a write.
        EXPECT_TRUE(content.startsWith("not") ? SecretStore::removeNow(QStringLiteral("k"))
                                              : SecretStore::setNow(QStringLiteral("v"), QStringLiteral("k")));
        EXPECT_FALSE(QFileInfo::exists(m_dir.filePath(QStringLiteral("secrets.json")))) << "nothing left to keep";
        const QStringList aside =
            QDir(m_dir.path()).entryList({QStringLiteral("secrets.json.unreadable-*")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        EXPECT_EQ(m_dir.read(aside.first()), content);
        // Taken away so that the next round again finds exactly one file set aside.
        ASSERT_TRUE(QFile::remove(m_dir.filePath(aside.first())));
    }
}

TEST_F(SecretStoreKeyring, TokensRoundTripThroughTheKeyring)
{
    const QString service = newKey();
    // The token store keeps its text under keyFor(service), not under service, so that key is
    // listed for the clean-up as well.
    m_keys << pondry::KeychainTokenStore::keyFor(service);
    pondry::KeychainTokenStore store;
    EXPECT_EQ(store.load(service).result(), std::nullopt);

    pondry::OAuthTokens full{QStringLiteral("access"), QStringLiteral("refresh"),
                             QDateTime(QDate(2025, 5, 6), QTime(7, 8, 9), Qt::UTC), QStringLiteral("me@example.com")};
    ASSERT_TRUE(store.save(full, service).result());
    EXPECT_EQ(store.load(service).result(), full);
    EXPECT_TRUE(secretsFile(m_dir).isEmpty());

    // Absent members stay absent.
    const pondry::OAuthTokens bare{QStringLiteral("only access"), std::nullopt, std::nullopt, std::nullopt};
    ASSERT_TRUE(store.save(bare, service).result());
    EXPECT_EQ(store.load(service).result(), bare);

    ASSERT_TRUE(store.save(std::nullopt, service).result());
    EXPECT_EQ(store.load(service).result(), std::nullopt);

    // Text that is not tokens reads as no tokens.
    ASSERT_TRUE(SecretStore::setNow(QStringLiteral("{not json"), pondry::KeychainTokenStore::keyFor(service)));
    EXPECT_EQ(store.load(service).result(), std::nullopt);
}

TEST_F(SecretStoreFailures, TokensThatCannotBeKeptAreReported)
{
    use(MemoryKeyring::Mode::refusesWrites);
    pondry::KeychainTokenStore store;
    // save() passes the keyring's refusal on as false, so a caller can tell that the tokens were
    // not kept.
    EXPECT_FALSE(store.save(pondry::OAuthTokens{QStringLiteral("a"), {}, {}, {}}, QStringLiteral("dropbox")).result());
    EXPECT_EQ(store.load(QStringLiteral("dropbox")).result(), std::nullopt);
}

// A keyring call can wait seconds on a prompt. The forms the GUI thread uses hand back a future
// at once and run the calls, in order, on the store's own thread.
TEST_F(SecretStoreFailures, TheFutureFormsNeverWaitOnTheCallersThread)
{
    auto keyring = use(MemoryKeyring::Mode::hangs);
    m_dir.write(QStringLiteral("secrets.json"), R"({"k":"from file"})");
    const QFuture<std::optional<QString>> got = SecretStore::get(QStringLiteral("k"));
    const QFuture<bool> stored = SecretStore::set(QStringLiteral("v"), QStringLiteral("k2"));
    EXPECT_FALSE(got.isFinished());
    EXPECT_FALSE(stored.isFinished());
    // Waits until the worker is inside the keyring call; before that, an unfinished future could
    // just mean that it had not begun.
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->calls() == 1; }));
    EXPECT_FALSE(got.isFinished());
    EXPECT_FALSE(stored.isFinished()); // queued behind the stuck one

    keyring->release(); // the prompt is dismissed: that call fails, the later one is answered
    // The released call failed, so the value comes from the file, just as with a keyring that is
    // not there.
    EXPECT_EQ(got.result(), QStringLiteral("from file"));
    EXPECT_TRUE(stored.result());
    EXPECT_EQ(keyring->item(QStringLiteral("k2")), QByteArray("v"));
    EXPECT_TRUE(SecretStore::remove(QStringLiteral("k2")).result());
    EXPECT_EQ(keyring->item(QStringLiteral("k2")), std::nullopt);
}

// Whether a service is signed in, and its token for an upload, come from the keyring without
// the caller's thread waiting for it.
TEST_F(SecretStoreFailures, ServicesAskTheKeyringWithoutWaitingForIt)
{
    auto keyring = use(MemoryKeyring::Mode::hangs);
    // Planted from the start, so the first false below comes from the failed call and not from
    // missing tokens.
    keyring->plant(pondry::KeychainTokenStore::keyFor(QStringLiteral("dropbox")), R"({"accessToken":"a"})");
    QTemporaryDir dir;
    auto endpoints = *pondry::ProviderEndpoints::forProvider(QStringLiteral("dropbox"), QStringLiteral("client"));
    auto service = std::make_shared<pondry::DropboxService>(endpoints, std::make_shared<pondry::KeychainTokenStore>(),
                                                            dir.path(), pondry::HTTP());
    const QFuture<bool> first = service->isConfigured();
    EXPECT_FALSE(first.isFinished());
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyring->calls() == 1; }));
    EXPECT_FALSE(first.isFinished());
    keyring->release();
    EXPECT_FALSE(first.result()); // the dismissed prompt gave nothing
    EXPECT_TRUE(service->isConfigured().result());
}

TEST_F(SecretStoreFailures, LookupTellsAMissingKeyFromAKeyringThatCannotBeAsked)
{
    // One row for each situation. With the key in both places the keyring's value wins. A value in
    // the file counts as found even if the keyring cannot be asked; without one, a keyring that
    // answered gives missing and one that could not gives failed, so a caller need not take a
    // keyring fault for a missing secret.
    struct Case
    {
        const char *what;
        MemoryKeyring::Mode mode;
        bool inKeyring;
        bool inFile;
        SecretStore::Lookup::Status status;
        const char *value;
    };
    for (const Case &c : {
             Case{"keyring", MemoryKeyring::Mode::working, true, true, SecretStore::Lookup::Status::found, "keyring"},
             Case{"old file", MemoryKeyring::Mode::working, false, true, SecretStore::Lookup::Status::found, "file"},
             Case{"nowhere", MemoryKeyring::Mode::working, false, false, SecretStore::Lookup::Status::missing, ""},
             Case{"no keyring, file", MemoryKeyring::Mode::unavailable, false, true, SecretStore::Lookup::Status::found, "file"},
             Case{"no keyring", MemoryKeyring::Mode::unavailable, false, false, SecretStore::Lookup::Status::failed, ""},
         }) {
        SCOPED_TRACE(c.what);
        // A new double each round, so nothing planted earlier carries over; the folder is shared
        // by all rounds, so the file is removed by hand.
        auto keyring = use(c.mode);
        if (c.inKeyring)
            keyring->plant(QStringLiteral("k"), "keyring");
        QFile::remove(m_dir.filePath(QStringLiteral("secrets.json")));
        if (c.inFile)
            m_dir.write(QStringLiteral("secrets.json"), R"({"k":"file"})");
        const SecretStore::Lookup found = SecretStore::lookup(QStringLiteral("k")).result();
        EXPECT_EQ(found.status, c.status);
        EXPECT_EQ(found.value, QString::fromUtf8(c.value));
    }
}

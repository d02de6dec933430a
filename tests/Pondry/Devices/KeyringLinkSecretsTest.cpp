/*
 * Runs the link's secrets through the secret store against a keyring double that works, refuses,
 * hangs or is unavailable, and then pairs two devices with them. The keyring and the timeout are
 * static state of the store, shared by the whole process, so a test installs its double before the
 * first request and the state is put back afterwards. Answers come through callbacks delivered by
 * the event loop, so a test has to run the loop to see one.
 */
#include "Pondry/Devices/DeviceTestFixture.h"

#include "Devices/KeyringLinkSecrets.h"
#include "Sharing/SecretStore.h"

#include "support/MemoryKeyring.h"
#include "support/TempDataDir.h"

#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <optional>

using namespace pondry;
using pondry::test::LinkedDevices;
using pondry::test::MemoryKeyring;
using pondry::test::TempDataDir;

namespace {

class KeyringLinkSecretsTest : public ::testing::Test
{
protected:
    // Without this, a hanging double or a timeout of a few milliseconds would carry over into the
    // next test.
    void TearDown() override
    {
        SecretStore::setKeyring(nullptr);
        SecretStore::setTimeout(SecretStore::defaultTimeout);
    }
    // The store and the test share the double, so the test can look at the stored items directly.
    std::shared_ptr<MemoryKeyring> use(MemoryKeyring::Mode mode)
    {
        auto keyring = std::make_shared<MemoryKeyring>(mode);
        SecretStore::setKeyring(keyring);
        return keyring;
    }

    // Waits on the GUI thread's event loop, as the link does, for the answer.
    template <class T>
    static T answer(const std::function<void(std::function<void(T)>)> &call)
    {
        std::optional<T> result;
        call([&](T value) { result = std::move(value); });
        // The callback must not run inside the call itself; callers may rely on having returned
        // first.
        EXPECT_FALSE(result) << "answered before the event loop ran";
        EXPECT_TRUE(QTest::qWaitFor([&] { return result.has_value(); }, 5000));
        // With no answer in time the check above has failed already, and an empty value lets the
        // test go on.
        return result.value_or(T{});
    }

    TempDataDir m_dir;
};

TEST_F(KeyringLinkSecretsTest, WritesReadsAndRemovesUnderTheLinksOwnPrefix)
{
    auto keyring = use(MemoryKeyring::Mode::working);
    KeyringLinkSecrets secrets;
    const QString key = QStringLiteral("7C1D2E3F-0000-4000-8000-000000000001");

    EXPECT_EQ(answer<LinkSecrets::Read>([&](auto done) { secrets.read(key, done); }).status,
              LinkSecrets::Status::missing);
    EXPECT_TRUE(answer<bool>([&](auto done) { secrets.write(key, QStringLiteral("c2VjcmV0"), done); }));
    // The item lies under "direct." and the key, and the bare key stays empty, so the link's
    // secrets cannot collide with an item stored under the same name without the prefix.
    EXPECT_EQ(keyring->item(QStringLiteral("direct.") + key), QByteArray("c2VjcmV0"));
    EXPECT_EQ(keyring->item(key), std::nullopt);

    const LinkSecrets::Read read = answer<LinkSecrets::Read>([&](auto done) { secrets.read(key, done); });
    EXPECT_EQ(read.status, LinkSecrets::Status::found);
    EXPECT_EQ(read.value, QStringLiteral("c2VjcmV0"));

    EXPECT_TRUE(answer<bool>([&](auto done) { secrets.remove(key, done); }));
    EXPECT_EQ(keyring->item(QStringLiteral("direct.") + key), std::nullopt);
    EXPECT_EQ(answer<LinkSecrets::Read>([&](auto done) { secrets.read(key, done); }).status,
              LinkSecrets::Status::missing);
}

// A keyring that cannot be asked must not read as "no secret": the link would drop the pairing.
TEST_F(KeyringLinkSecretsTest, UnreachableKeyringIsAFailureNotAMissingSecret)
{
    struct Case
    {
        MemoryKeyring::Mode mode;
        LinkSecrets::Status read;
        bool write;
        bool remove;
    };
    // A keyring that refuses writes can still be asked, so its empty answer is a true "missing";
    // the other two never reply usefully and must give "failed". Writing and removing report false
    // in all three.
    for (const Case &c : {Case{MemoryKeyring::Mode::unavailable, LinkSecrets::Status::failed, false, false},
                          Case{MemoryKeyring::Mode::refusesWrites, LinkSecrets::Status::missing, false, false},
                          Case{MemoryKeyring::Mode::hangs, LinkSecrets::Status::failed, false, false}}) {
        SCOPED_TRACE(int(c.mode));
        auto keyring = use(c.mode);
        // The hanging keyring is given up after 20 ms to keep the test short. The others get five
        // seconds, so that a slow machine does not turn their answer into a timeout.
        SecretStore::setTimeout(std::chrono::milliseconds(c.mode == MemoryKeyring::Mode::hangs ? 20 : 5000));
        KeyringLinkSecrets secrets;
        EXPECT_EQ(answer<LinkSecrets::Read>([&](auto done) { secrets.read(QStringLiteral("k"), done); }).status, c.read);
        EXPECT_EQ(answer<bool>([&](auto done) { secrets.write(QStringLiteral("k"), QStringLiteral("v"), done); }), c.write);
        EXPECT_EQ(answer<bool>([&](auto done) { secrets.remove(QStringLiteral("k"), done); }), c.remove);
        keyring->release();
    }
}

TEST_F(KeyringLinkSecretsTest, NoAnswerReachesACallerThatIsGone)
{
    auto keyring = use(MemoryKeyring::Mode::hangs);
    SecretStore::setTimeout(std::chrono::milliseconds(50));
    // Declared outside the block because the callback refers to it and could run after the block
    // ends.
    bool called = false;
    {
        KeyringLinkSecrets secrets;
        // The keyring hangs, so the request is still open when the object is destroyed on the next
        // line.
        secrets.read(QStringLiteral("k"), [&](LinkSecrets::Read) { called = true; });
    }
    // The store runs its calls in order: once a later one is done, the first one is too.
    SecretStore::lookup(QStringLiteral("later")).waitForFinished();
    // Delivers whatever was posted to this thread; without it the flag would be false even if an
    // answer were on its way.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    keyring->release();
}

// The keyring answers later than at once, as a real one does: the other side's greeting may
// arrive before this side's secret is stored.
TEST_F(LinkedDevices, PairingKeepsItsSecretsInTheKeyring)
{
    auto keyring = std::make_shared<MemoryKeyring>();
    SecretStore::setKeyring(keyring);
    auto desk = device(QStringLiteral("Desk"), {}, std::make_unique<KeyringLinkSecrets>());
    auto laptop = device(QStringLiteral("Laptop"), {}, std::make_unique<KeyringLinkSecrets>());
    EXPECT_TRUE(pair(*desk, *laptop));
    // One keyring serves both devices, and the pairing has to leave an item under each one's id.
    EXPECT_TRUE(keyring->item(QStringLiteral("direct.") + laptop->link.ownId()));
    EXPECT_TRUE(keyring->item(QStringLiteral("direct.") + desk->link.ownId()));
    // The devices go before the keyring is taken away, so neither can ask the store for a secret
    // after that. This fixture does not reset the store, so the test does it itself.
    desk.reset();
    laptop.reset();
    SecretStore::setKeyring(nullptr);
}

} // namespace

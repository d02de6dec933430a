#include "MemorySecrets.h"

#include "Pondry/DeviceLink/DeviceCertificate.h"

#include <QCryptographicHash>
#include <QFile>
#include <QObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace pondry {
namespace {

using test::MemorySecrets;

const QString kKey = QStringLiteral("device-key");

struct CertificateFolder : ::testing::Test
{
    QTemporaryDir dir;
    QString certPath() const { return dir.filePath(QStringLiteral("device.pem")); }
    QObject context;
    MemorySecrets secrets;

    std::optional<DeviceCertificate> load()
    {
        std::optional<DeviceCertificate> result;
        bool called = false;
        DeviceCertificate::loadOrCreate(certPath(), secrets, kKey, &context, [&](std::optional<DeviceCertificate> c) {
            called = true;
            result = std::move(c);
        });
        EXPECT_TRUE(called);
        return result;
    }
    QByteArray fileBytes() const
    {
        QFile file(certPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

TEST(DeviceCertificateTest, MakesASelfSignedP256CertificateWhoseDigestIsTheDerHash)
{
    auto made = DeviceCertificate::generate();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->digest(), QCryptographicHash::hash(made->certificate().toDer(), QCryptographicHash::Sha256));
    EXPECT_TRUE(made->certificate().isSelfSigned());
    EXPECT_EQ(made->privateKey().algorithm(), QSsl::Ec);
    EXPECT_EQ(made->privateKey().length(), 256);

    const QByteArray der = made->certificate().toDer();
    const unsigned char *p = reinterpret_cast<const unsigned char *>(der.constData());
    X509 *x509 = d2i_X509(nullptr, &p, der.size());
    ASSERT_NE(x509, nullptr);
    EVP_PKEY *key = X509_get0_pubkey(x509);
    char group[32] = {};
    size_t length = 0;
    EXPECT_EQ(EVP_PKEY_get_group_name(key, group, sizeof group, &length), 1);
    EXPECT_STREQ(group, "prime256v1");
    X509_free(x509);

    auto other = DeviceCertificate::generate();
    ASSERT_TRUE(other);
    EXPECT_NE(other->digest(), made->digest());
    // A key only belongs with its own certificate.
    EXPECT_FALSE(DeviceCertificate::fromPem(made->certificatePem(), other->privateKeyPem()));
    EXPECT_TRUE(DeviceCertificate::fromPem(made->certificatePem(), made->privateKeyPem()));
}

TEST_F(CertificateFolder, FirstStartKeepsTheKeyAsASecretAndTheCertificateAsAPrivateFile)
{
    auto first = load();
    ASSERT_TRUE(first);
    EXPECT_EQ(secrets.values.value(kKey).toLatin1(), first->privateKeyPem());
    EXPECT_TRUE(secrets.values.value(kKey).startsWith(QStringLiteral("-----BEGIN PRIVATE KEY-----")));
    EXPECT_EQ(fileBytes(), first->certificatePem());
    EXPECT_FALSE(fileBytes().contains("PRIVATE"));
    const auto othersMay = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
                           | QFile::WriteOther | QFile::ExeOther;
    EXPECT_EQ(QFile::permissions(certPath()) & othersMay, QFileDevice::Permissions());

    auto again = load();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->digest(), first->digest());
    EXPECT_EQ(secrets.writes, 1);
}

TEST_F(CertificateFolder, AMissingOrForeignPartMakesANewPair)
{
    auto first = load();
    ASSERT_TRUE(first);

    secrets.values.remove(kKey); // the keyring was reset; the certificate alone is useless
    auto afterLostKey = load();
    ASSERT_TRUE(afterLostKey);
    EXPECT_NE(afterLostKey->digest(), first->digest());
    EXPECT_EQ(fileBytes(), afterLostKey->certificatePem());

    // A certificate of another key (say, restored from a backup) is replaced as well.
    QFile file(certPath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(first->certificatePem());
    file.close();
    auto afterForeign = load();
    ASSERT_TRUE(afterForeign);
    EXPECT_NE(afterForeign->digest(), first->digest());
    EXPECT_EQ(secrets.values.value(kKey).toLatin1(), afterForeign->privateKeyPem());

    QFile::remove(certPath());
    auto afterLostFile = load();
    ASSERT_TRUE(afterLostFile);
    EXPECT_TRUE(QFile::exists(certPath()));
}

TEST_F(CertificateFolder, AStoreThatCannotBeReadOrWrittenGivesNothingAndKeepsWhatIsThere)
{
    auto first = load();
    ASSERT_TRUE(first);
    const QString key = secrets.values.value(kKey);

    secrets.readFails = true;
    EXPECT_FALSE(load());
    EXPECT_EQ(secrets.values.value(kKey), key);
    EXPECT_EQ(fileBytes(), first->certificatePem());

    secrets.readFails = false;
    secrets.values.clear();
    secrets.writeFails = true;
    EXPECT_FALSE(load());
    // The old certificate is not replaced by one whose key went nowhere.
    EXPECT_EQ(fileBytes(), first->certificatePem());
}

TEST_F(CertificateFolder, NothingIsReportedToAContextThatIsGone)
{
    auto *gone = new QObject;
    bool called = false;
    struct LateSecrets : MemorySecrets
    {
        std::function<void()> pending;
        void read(const QString &, std::function<void(Read)> done) override
        {
            pending = [done] { done({Status::missing, {}}); };
        }
    } late;
    DeviceCertificate::loadOrCreate(certPath(), late, kKey, gone, [&](auto) { called = true; });
    delete gone;
    late.pending();
    EXPECT_FALSE(called);
    EXPECT_FALSE(QFile::exists(certPath()));
}

} // namespace
} // namespace pondry

/*
 * Makes, checks, stores and reloads the self-signed certificate and key that identify a device.
 * generate builds the pair with OpenSSL and writes both as PEM; fromPem turns PEM into the Qt
 * objects, so fresh and reloaded pairs pass the same checks. loadOrCreate joins the two: it reads
 * the key from the secret store and the certificate from its file, and otherwise makes a new pair.
 * Its steps run in callbacks, so `secrets` has to outlive them.
 */
#include "Pondry/DeviceLink/DeviceCertificate.h"

#include "Pondry/DeviceLink/LinkSecrets.h"
#include "storage/PrivateFiles.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QPointer>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <memory>

namespace pondry {

namespace {

// Makes an OpenSSL free function part of the pointer's type, so each early return below releases
// what it holds. The function must return void: BIO_free_all fits, while BIO_free, which returns
// int, would not.
template <typename T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T *p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using PKey = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

// Copies the text out: `data` points into the BIO's own buffer, which goes when the BIO is freed.
QByteArray bioBytes(BIO *bio)
{
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return size > 0 ? QByteArray(data, size) : QByteArray();
}

// The BIO reads `bytes` in place without copying, so the array must outlive it.
Bio readBio(const QByteArray &bytes)
{
    return Bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// The peers pin the certificate itself, so its lifetime only has to outlast the device.
constexpr long kValidSeconds = 100L * 365 * 24 * 3600;

} // namespace

QByteArray DeviceCertificate::digest() const
{
    return QCryptographicHash::hash(m_certificate.toDer(), QCryptographicHash::Sha256);
}

QByteArray DeviceCertificate::certificatePem() const
{
    return m_certificate.toPem();
}

QByteArray DeviceCertificate::privateKeyPem() const
{
    return m_keyPem;
}

std::optional<DeviceCertificate> DeviceCertificate::generate()
{
    PKey key(EVP_EC_gen("P-256"));
    X509Ptr cert(X509_new());
    if (!key || !cert)
        return std::nullopt;

    unsigned char serial[16];
    if (RAND_bytes(serial, sizeof serial) != 1)
        return std::nullopt;
    serial[0] &= 0x7f; // a positive serial number, as RFC 5280 asks
    // BN_bin2bn takes the highest byte first, so the mask above clears the top bit: 0x9c becomes
    // 0x1c, and the number stays within 127 bits.
    std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>> serialNumber(BN_bin2bn(serial, sizeof serial, nullptr));
    // `name` belongs to the certificate, so it is filled in place and not freed. Below, the
    // version counts from zero (2 means v3), the issuer is copied from the subject once CN is in
    // it, and signing comes last because the signature covers the other fields.
    X509_NAME *name = X509_get_subject_name(cert.get());
    const bool built = serialNumber && X509_set_version(cert.get(), 2) == 1
                       && BN_to_ASN1_INTEGER(serialNumber.get(), X509_get_serialNumber(cert.get()))
                       // An hour back, for peers whose clocks run a little behind.
                       && X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600)
                       && X509_gmtime_adj(X509_getm_notAfter(cert.get()), kValidSeconds)
                       && X509_set_pubkey(cert.get(), key.get()) == 1
                       && X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                                     reinterpret_cast<const unsigned char *>("Pondry device"), -1, -1, 0)
                              == 1
                       && X509_set_issuer_name(cert.get(), name) == 1
                       && X509_sign(cert.get(), key.get(), EVP_sha256()) > 0;
    if (!built)
        return std::nullopt;

    Bio certOut(BIO_new(BIO_s_mem()));
    Bio keyOut(BIO_new(BIO_s_mem()));
    // No cipher is given, so the key's PEM is plain text; loadOrCreate hands it to the secret
    // store alone.
    if (!certOut || !keyOut || PEM_write_bio_X509(certOut.get(), cert.get()) != 1
        || PEM_write_bio_PrivateKey(keyOut.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return std::nullopt;
    return fromPem(bioBytes(certOut.get()), bioBytes(keyOut.get()));
}

std::optional<DeviceCertificate> DeviceCertificate::fromPem(const QByteArray &certificatePem, const QByteArray &keyPem)
{
    Bio certIn = readBio(certificatePem);
    Bio keyIn = readBio(keyPem);
    if (!certIn || !keyIn)
        return std::nullopt;
    X509Ptr cert(PEM_read_bio_X509(certIn.get(), nullptr, nullptr, nullptr));
    PKey key(PEM_read_bio_PrivateKey(keyIn.get(), nullptr, nullptr, nullptr));
    // A certificate left over from another key would make every channel fail its handshake.
    if (!cert || !key || EVP_PKEY_is_a(key.get(), "EC") != 1 || X509_check_private_key(cert.get(), key.get()) != 1)
        return std::nullopt;

    // OpenSSL has checked that the two match; Qt parses them once more for its own types and
    // reports a bad parse as a null object.
    DeviceCertificate result;
    result.m_certificate = QSslCertificate(certificatePem, QSsl::Pem);
    result.m_key = QSslKey(keyPem, QSsl::Ec, QSsl::Pem, QSsl::PrivateKey);
    result.m_keyPem = keyPem;
    if (result.m_certificate.isNull() || result.m_key.isNull())
        return std::nullopt;
    return result;
}

void DeviceCertificate::loadOrCreate(const QString &certificatePath, LinkSecrets &secrets, const QString &keyName,
                                     QObject *context, Done done)
{
    QPointer<QObject> guard(context);
    // A pointer, because [=] on a reference would copy the store itself.
    LinkSecrets *store = &secrets;
    auto finish = [guard, done](std::optional<DeviceCertificate> result) {
        if (guard)
            done(std::move(result));
    };
    secrets.read(keyName, [=](LinkSecrets::Read read) {
        if (!guard)
            return;
        if (read.status == LinkSecrets::Status::failed) {
            qWarning("device link: the device key could not be read from the secret store");
            finish(std::nullopt);
            return;
        }
        if (read.status == LinkSecrets::Status::found) {
            const PrivateFiles::Contents file = PrivateFiles::readRegularFile(certificatePath);
            if (file.bytes) {
                if (auto loaded = fromPem(*file.bytes, read.value.toLatin1())) {
                    finish(std::move(loaded));
                    return;
                }
            }
        }
        // Reached when no key is stored, the file gives no bytes or fromPem rejects the pair.
        auto made = generate();
        if (!made) {
            qWarning("device link: OpenSSL could not make a device certificate");
            finish(std::nullopt);
            return;
        }
        // The key first: a certificate on disk without its key is replaced at the next start,
        // while a key without its certificate could never be used.
        store->write(keyName, QString::fromLatin1(made->privateKeyPem()), [=](bool ok) {
            if (!guard)
                return;
            if (!ok) {
                qWarning("device link: the device key could not be kept in the secret store");
                finish(std::nullopt);
                return;
            }
            // If this fails, the new key is already stored; the next call finds no certificate
            // that matches it and makes another pair.
            if (auto error = PrivateFiles::writeAtomically(certificatePath, made->certificatePem())) {
                qWarning() << "device link: the device certificate could not be written:" << error->path
                           << error->message;
                finish(std::nullopt);
                return;
            }
            finish(made);
        });
    });
}

} // namespace pondry

#pragma once

#include <QByteArray>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>

#include <functional>
#include <optional>

class QObject;

namespace pondry {

class LinkSecrets;

// This device's identity on the link's secure channels: a self-signed ECDSA P-256 certificate
// and its private key. The key lives only in the secret store; the certificate, which is
// public, is a file in the data folder.
class DeviceCertificate
{
public:
    QSslCertificate certificate() const { return m_certificate; }
    QSslKey privateKey() const { return m_key; }
    // SHA-256 of the certificate's DER form, as the other side of a channel sees it.
    QByteArray digest() const;

    // A new key pair and its certificate, or nothing when OpenSSL fails.
    static std::optional<DeviceCertificate> generate();
    // Both PEM texts, when they parse and the key belongs to the certificate.
    static std::optional<DeviceCertificate> fromPem(const QByteArray &certificatePem, const QByteArray &keyPem);
    QByteArray certificatePem() const;
    QByteArray privateKeyPem() const;

    // Loads the certificate at `certificatePath` with its key under `keyName` in `secrets`, or
    // makes and keeps a new pair when either is missing or they do not belong together. Reports
    // once, through `done`, on `context`'s thread (nothing when `context` is gone by then). A
    // secret store that cannot be read gives nothing: a key that may still exist is never
    // replaced on a guess.
    using Done = std::function<void(std::optional<DeviceCertificate>)>;
    static void loadOrCreate(const QString &certificatePath, LinkSecrets &secrets, const QString &keyName,
                             QObject *context, Done done);

private:
    QSslCertificate m_certificate;
    QSslKey m_key;
    QByteArray m_keyPem;
};

} // namespace pondry

/*
 * Wraps OpenSSL and Qt primitives for the link's engine and checks or escapes text that comes from
 * other devices.
 */
#include "Pondry/DeviceLink/LinkBasics.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QUuid>

#include <openssl/crypto.h>
#include <openssl/rand.h>

Q_LOGGING_CATEGORY(lcDeviceLink, "pondry.devices")

namespace pondry::directlink {

QByteArray randomBytes(qsizetype count)
{
    QByteArray bytes(count, '\0');
    // Anything but 1 means failure; the process ends rather than hand out the zero-filled buffer
    // as random.
    if (RAND_bytes(reinterpret_cast<unsigned char *>(bytes.data()), int(count)) != 1)
        qFatal("The system's random generator failed");
    return bytes;
}

bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    // Sizes are compared first because `CRYPTO_memcmp` reads the same count from both buffers;
    // only the contents are compared in constant time.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), size_t(a.size())) == 0;
}

QByteArray hmac(const QByteArray &key, const QByteArray &data)
{
    return QMessageAuthenticationCode::hash(data, key, QCryptographicHash::Sha256);
}

bool isDeviceId(const QString &text)
{
    const QUuid uuid = QUuid::fromString(text);
    // `fromString` also takes braces and lower case, so the text must equal its own canonical
    // form.
    return text.size() == 36 && !uuid.isNull() && uuid.toString(QUuid::WithoutBraces).toUpper() == text;
}

QString escapedForLog(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

} // namespace pondry::directlink

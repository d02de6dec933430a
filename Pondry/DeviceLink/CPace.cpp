/*
 * Computes one side of the key exchange. The constructor does this side's half: it hashes the
 * code, channel and session id to a group point, multiplies that by the secret scalar and packs
 * the result with the associated data as the message. finish() multiplies the other side's point
 * by the same scalar and hashes the product with the session id and both messages into the key.
 * Failures show as an empty optional or as isValid() being false.
 */
#include "Pondry/DeviceLink/CPace.h"

#include <QCryptographicHash>

#include <sodium.h>

namespace pondry {

namespace {

// Enters the generator hash as it is and the key hash with "_ISK" added, which keeps the two
// apart. Both sides must use the same bytes.
const QByteArray dsi = QByteArrayLiteral("CPaceRistretto255");
constexpr int sha512BlockBytes = 128;

bool sodiumReady()
{
    // sodium_init() returns 1 when the library was already initialised, so only negative values
    // are failures.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// Reads one LEB128 length at `at`, advancing it; nothing when it runs past the end.
std::optional<quint64> readLength(const QByteArray &bytes, qsizetype &at)
{
    quint64 value = 0;
    int shift = 0;
    // At most nine bytes of seven bits are read, so the value fits in 63 bits; a longer encoding
    // is refused.
    while (at < bytes.size() && shift < 63) {
        const auto byte = quint8(bytes[at++]);
        value |= quint64(byte & 0x7f) << shift;
        if (!(byte & 0x80))
            return value;
        shift += 7;
    }
    return std::nullopt;
}

} // namespace

// Seven bits per byte, lowest first, the high bit meaning more follow: 300 becomes ac 02. Zero
// still yields one byte.
QByteArray CPace::leb128(quint64 length)
{
    QByteArray out;
    do {
        quint8 byte = length & 0x7f;
        length >>= 7;
        if (length)
            byte |= 0x80;
        out.append(char(byte));
    } while (length);
    return out;
}

// The lengths keep different splits distinct: "ab", "c" gives 02 61 62 01 63, while "a", "bc"
// gives 01 61 02 62 63.
QByteArray CPace::prefixFreeCat(const QList<QByteArray> &parts)
{
    QByteArray out;
    for (const QByteArray &part : parts)
        out += leb128(quint64(part.size())) + part;
    return out;
}

QByteArray CPace::generatorString(const QByteArray &prs, const QByteArray &ci, const QByteArray &sid)
{
    // Pads so that the tag, the code and the padding fill the first SHA-512 block. A 6-byte code
    // uses 7 bytes, the 17-byte tag 18 and the padding's own length 1, so 102 zeros complete the
    // 128. A code too long for the block gets no padding.
    const qsizetype used = leb128(quint64(prs.size())).size() + prs.size() + leb128(quint64(dsi.size())).size()
                           + dsi.size() + 1;
    const qsizetype zpad = std::max<qsizetype>(0, sha512BlockBytes - used);
    return prefixFreeCat({dsi, prs, QByteArray(zpad, '\0'), ci, sid});
}

std::optional<QByteArray> CPace::calculateGenerator(const QByteArray &prs, const QByteArray &ci, const QByteArray &sid)
{
    if (!sodiumReady())
        return std::nullopt;
    // SHA-512 yields the 64 bytes that the mapping to a point takes as input.
    const QByteArray hash = QCryptographicHash::hash(generatorString(prs, ci, sid), QCryptographicHash::Sha512);
    QByteArray point(pointBytes, '\0');
    crypto_core_ristretto255_from_hash(reinterpret_cast<unsigned char *>(point.data()),
                                       reinterpret_cast<const unsigned char *>(hash.constData()));
    return point;
}

std::optional<QByteArray> CPace::scalarMultVfy(const QByteArray &scalar, const QByteArray &point)
{
    // The sizes are checked first because libsodium reads fixed lengths through the raw pointers.
    if (!sodiumReady() || scalar.size() != scalarBytes || point.size() != pointBytes)
        return std::nullopt;
    if (!crypto_core_ristretto255_is_valid_point(reinterpret_cast<const unsigned char *>(point.constData())))
        return std::nullopt;
    QByteArray result(pointBytes, '\0');
    // Fails when the product is the identity, which is exactly the abort the draft asks for.
    if (crypto_scalarmult_ristretto255(reinterpret_cast<unsigned char *>(result.data()),
                                       reinterpret_cast<const unsigned char *>(scalar.constData()),
                                       reinterpret_cast<const unsigned char *>(point.constData()))
        != 0)
        return std::nullopt;
    return result;
}

std::optional<std::pair<QByteArray, QByteArray>> CPace::parseMessage(const QByteArray &message)
{
    qsizetype at = 0;
    QByteArray parts[2];
    for (QByteArray &part : parts) {
        const auto length = readLength(message, at);
        // Compared with the bytes left before it is cast, so a huge length can neither turn
        // negative nor reach past the end.
        if (!length || *length > quint64(message.size() - at))
            return std::nullopt;
        part = message.mid(at, qsizetype(*length));
        at += qsizetype(*length);
    }
    // Trailing bytes make the message invalid.
    if (at != message.size())
        return std::nullopt;
    return std::pair{parts[0], parts[1]};
}

CPace::CPace(Role role, const QByteArray &prs, const QByteArray &ci, const QByteArray &sid, const QByteArray &ad)
    : CPace(role, prs, ci, sid, ad, [] {
        QByteArray scalar(scalarBytes, '\0');
        // If the library cannot start, the scalar is not drawn and the constructor below stops at
        // the generator, leaving the run invalid.
        if (sodiumReady())
            crypto_core_ristretto255_scalar_random(reinterpret_cast<unsigned char *>(scalar.data()));
        return scalar;
    }())
{}

CPace::CPace(Role role, const QByteArray &prs, const QByteArray &ci, const QByteArray &sid, const QByteArray &ad,
             const QByteArray &scalar)
    : m_role(role)
    , m_sid(sid)
    , m_scalar(scalar)
{
    const auto generator = calculateGenerator(prs, ci, sid);
    if (!generator)
        return;
    const auto share = scalarMultVfy(m_scalar, *generator);
    if (!share)
        return;
    // The associated data is not stored separately; it reaches the key through the messages hashed
    // in finish().
    m_message = prefixFreeCat({*share, ad});
    m_valid = true;
}

CPace::~CPace()
{
    // finish() needs the scalar, so it is kept until here. Unlike a plain fill, sodium_memzero is
    // not optimised away.
    sodium_memzero(m_scalar.data(), size_t(m_scalar.size()));
}

bool CPace::isValid() const
{
    return m_valid;
}

QByteArray CPace::message() const
{
    return m_message;
}

std::optional<QByteArray> CPace::finish(const QByteArray &otherMessage) const
{
    if (!m_valid)
        return std::nullopt;
    const auto parsed = parseMessage(otherMessage);
    if (!parsed)
        return std::nullopt;
    // Both sides reach the same point, since a·(b·G) equals b·(a·G).
    const auto k = scalarMultVfy(m_scalar, parsed->first);
    if (!k)
        return std::nullopt;
    // The initiator's message comes first on both sides, so both hash the same bytes.
    const QByteArray transcript = m_role == Role::initiator ? m_message + otherMessage : otherMessage + m_message;
    return QCryptographicHash::hash(prefixFreeCat({dsi + QByteArrayLiteral("_ISK"), m_sid, *k}) + transcript,
                                    QCryptographicHash::Sha512);
}

} // namespace pondry

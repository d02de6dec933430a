#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

namespace pondry {

// CPace, the balanced password-authenticated key exchange of the CFRG draft, on ristretto255
// with SHA-512, in its initiator/responder form. Each side makes its message from the shared
// low-entropy code (PRS), the channel identifier (CI), the session id and its associated data,
// sends it, and derives the intermediate session key (ISK) from the other side's message. The
// keys agree exactly when both used the same code, CI and session id; a wrong guess gives the
// guesser nothing to test other codes against.
class CPace
{
public:
    enum class Role { initiator, responder };

    static constexpr int pointBytes = 32;
    static constexpr int scalarBytes = 32;
    static constexpr int keyBytes = 64;

    // A run with a fresh random scalar.
    CPace(Role role, const QByteArray &prs, const QByteArray &ci, const QByteArray &sid, const QByteArray &ad);
    // A run with a given scalar (32 bytes, little-endian), for known-answer tests.
    CPace(Role role, const QByteArray &prs, const QByteArray &ci, const QByteArray &sid, const QByteArray &ad,
          const QByteArray &scalar);
    ~CPace();
    CPace(const CPace &) = delete;
    CPace &operator=(const CPace &) = delete;

    // False when no generator could be made (never for sound inputs).
    bool isValid() const;
    // This side's message: prefix_free_cat(Y, AD).
    QByteArray message() const;
    // The ISK from the other side's message; nothing when that message does not parse, holds
    // no valid point, or yields the identity: the exchange must then be abandoned.
    std::optional<QByteArray> finish(const QByteArray &otherMessage) const;

    // The draft's building blocks, exposed for the known-answer tests.
    static QByteArray leb128(quint64 length);
    static QByteArray prefixFreeCat(const QList<QByteArray> &parts);
    static QByteArray generatorString(const QByteArray &prs, const QByteArray &ci, const QByteArray &sid);
    static std::optional<QByteArray> calculateGenerator(const QByteArray &prs, const QByteArray &ci,
                                                        const QByteArray &sid);
    // scalar · point; nothing for an invalid encoding or an identity result.
    static std::optional<QByteArray> scalarMultVfy(const QByteArray &scalar, const QByteArray &point);
    // Splits prefix_free_cat(a, b) back into its two parts; nothing unless the lengths add up.
    static std::optional<std::pair<QByteArray, QByteArray>> parseMessage(const QByteArray &message);

private:
    Role m_role;
    QByteArray m_sid;
    QByteArray m_scalar;
    QByteArray m_message;
    bool m_valid = false;
};

} // namespace pondry

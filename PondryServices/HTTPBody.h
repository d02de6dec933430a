#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

// What a request sends. A file or a stream is read while the request goes out, never held
// whole in memory. Every kind can be opened again, so a redirect that keeps the method can
// send the same bytes once more.
// A body device that makes its bytes in blocks of its own can hand those blocks out whole: the
// sender passes them to the socket as they are, where a read() would copy each one first.
class HTTPBlockSource
{
public:
    virtual ~HTTPBlockSource() = default;
    // The next block, empty at the end of the body, or nothing when reading failed (the
    // device's errorString() says why).
    virtual std::optional<QByteArray> readBlock() = 0;
};

class HTTPBody
{
public:
    using Opener = std::function<std::unique_ptr<QIODevice>()>;

    enum class Kind { none, data, file, stream };

    HTTPBody() = default;
    static HTTPBody data(QByteArray bytes);
    static HTTPBody file(QString path);
    // A device made anew by `open` for every sending, yielding exactly `size` bytes, read from
    // the file named `fileName` (for messages) when there is one.
    static HTTPBody stream(Opener open, qint64 size, QString fileName = {});

    Kind kind() const { return m_kind; }
    const QByteArray &bytes() const { return m_bytes; }
    const QString &path() const { return m_path; }
    qint64 size() const { return m_size; }
    // What the user knows the body as: its file's name, or empty.
    const QString &fileName() const { return m_fileName; }
    // Why a body could not be read, as the user reads it, for the file `fileName` (if any).
    static QString readFailure(const QString &fileName, const QString &reason);

    // A device positioned at the start of the body, or nothing with the reason in `error`.
    std::unique_ptr<QIODevice> open(QString *error) const;

private:
    Kind m_kind = Kind::none;
    QByteArray m_bytes;
    QString m_path;
    QString m_fileName;
    Opener m_opener;
    qint64 m_size = 0;
};

} // namespace pondry

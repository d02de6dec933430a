#pragma once

#include <QByteArray>
#include <QFile>
#include <QIODevice>
#include <QString>

#include <memory>

namespace pondry {

// A multipart body read straight from its parts: the text before the file, the file's bytes
// from disk, the text after; the file is never held in memory. It can seek, so the network
// layer may read it in its own time and start it over when a connection has to be retried.
class MultipartBody : public QIODevice
{
    Q_OBJECT
public:
    MultipartBody(QByteArray head, const QString &filePath, QByteArray tail, QObject *parent = nullptr);

    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_size; }
    bool seek(qint64 pos) override;

    // Head, file and tail together; -1 when the file cannot be measured.
    qint64 totalSize() const;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_head;
    QFile m_file;
    QByteArray m_tail;
    qint64 m_fileSize = 0;
    qint64 m_size = 0;
    qint64 m_offset = 0;
};

} // namespace pondry

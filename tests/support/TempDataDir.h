#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace pondry::test {

// A private data folder for one test: PONDRY_DATA_DIR points at it while the object lives,
// and the previous value comes back afterwards.
class TempDataDir
{
public:
    TempDataDir();
    ~TempDataDir();
    TempDataDir(const TempDataDir &) = delete;
    TempDataDir &operator=(const TempDataDir &) = delete;

    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

    // Writes bytes to a file below the folder, creating parent folders.
    void write(const QString &relative, const QByteArray &bytes) const;
    QByteArray read(const QString &relative) const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    bool m_hadPrevious = false;
};

} // namespace pondry::test

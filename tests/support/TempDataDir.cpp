/*
 * Points PONDRY_DATA_DIR at a temporary folder from construction to destruction, and reads and
 * writes files below that folder for the test.
 */
#include "support/TempDataDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace pondry::test {

TempDataDir::TempDataDir()
{
    // Kept apart from the value, because a variable set to nothing and one not set both read as
    // empty, yet must be restored differently.
    m_hadPrevious = qEnvironmentVariableIsSet("PONDRY_DATA_DIR");
    m_previous = qgetenv("PONDRY_DATA_DIR");
    qputenv("PONDRY_DATA_DIR", m_dir.path().toUtf8());
}

TempDataDir::~TempDataDir()
{
    if (m_hadPrevious)
        qputenv("PONDRY_DATA_DIR", m_previous);
    else
        qunsetenv("PONDRY_DATA_DIR");
}

void TempDataDir::write(const QString &relative, const QByteArray &bytes) const
{
    const QString full = m_dir.filePath(relative);
    QDir().mkpath(QFileInfo(full).absolutePath());
    QFile f(full);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

QByteArray TempDataDir::read(const QString &relative) const
{
    QFile f(m_dir.filePath(relative));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

} // namespace pondry::test

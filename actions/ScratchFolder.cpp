/*
 * Ties a uniquely named folder on disk to one owning object, where create makes it, a move hands
 * it on and the destructor deletes it through FileTree::remove.
 */
#include "actions/ScratchFolder.h"

#include "actions/FileTree.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace pondry {

Expected<ScratchFolder, QString> ScratchFolder::create(const QString &parent, const QString &prefix)
{
    if (!QDir().mkpath(parent))
        return QStringLiteral("The folder “%1” could not be created.").arg(parent);
    const QString path = QDir(parent).filePath(
        prefix + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
    // mkdir fails on anything already there, so nobody can plant the folder beforehand.
    if (::mkdir(QFile::encodeName(path).constData(), S_IRWXU) != 0)
        return QStringLiteral("The folder “%1” could not be created: %2")
            .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return ScratchFolder(path);
}

// Leaves the other object with an empty path, so its destructor deletes nothing.
ScratchFolder::ScratchFolder(ScratchFolder &&other) noexcept : m_path(std::exchange(other.m_path, {}))
{}

ScratchFolder &ScratchFolder::operator=(ScratchFolder &&other) noexcept
{
    // A self-move would otherwise delete the folder it should keep.
    if (this != &other) {
        // The folder held so far goes first, since its path is about to be overwritten.
        clear();
        m_path = std::exchange(other.m_path, {});
    }
    return *this;
}

ScratchFolder::~ScratchFolder()
{
    clear();
}

void ScratchFolder::clear()
{
    if (!m_path.isEmpty())
        FileTree::remove(m_path);
    m_path.clear();
}

} // namespace pondry

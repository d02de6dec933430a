#pragma once

#include "model/Expected.h"

#include <QString>

namespace pondry {

// A private folder (0700, unguessable name) for intermediate files, removed with everything in
// it when the last owner lets go, whatever happened in between.
class ScratchFolder
{
public:
    // Makes "<prefix><UUID>" inside `parent` (created when missing); the error is the reason.
    static Expected<ScratchFolder, QString> create(const QString &parent, const QString &prefix);

    ScratchFolder(ScratchFolder &&other) noexcept;
    ScratchFolder &operator=(ScratchFolder &&other) noexcept;
    ScratchFolder(const ScratchFolder &) = delete;
    ScratchFolder &operator=(const ScratchFolder &) = delete;
    ~ScratchFolder();

    const QString &path() const { return m_path; }
    QString filePath(const QString &name) const { return m_path + u'/' + name; }

private:
    explicit ScratchFolder(const QString &path) : m_path(path) {}
    void clear();

    QString m_path;
};

} // namespace pondry

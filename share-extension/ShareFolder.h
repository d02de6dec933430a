#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

#include <optional>

namespace pondry {

// The folder one share writes its links, images and texts into: a new folder named by a fresh
// upper-case UUID under "Temporary" in Pondry's data folder, made for the owner alone (0700).
// Shelves keep the paths long after the share, so it is never the runtime folder (emptied at
// logout) nor a guessable name in /tmp.
class ShareFolder
{
public:
    // PONDRY_DATA_DIR when it holds an absolute path, else $XDG_DATA_HOME/Pondry.
    static QString dataRoot();

    // Makes a new share folder under `dataRoot`, creating the missing folders above it (0700).
    // Empty on failure, with the reason in `error`.
    static std::optional<ShareFolder> create(const QString &dataRoot, QString *error);

    const QString &path() const { return m_path; }

    // Writes the bytes as "<base><extension>" or, when this share already wrote that name,
    // "<base> 2<extension>", "<base> 3<extension>", … The file is new, the owner's alone
    // (0600) and complete once written. Returns the file's path, or empty with the reason in
    // `error`.
    QString write(const QString &base, const QString &extension, const QByteArray &bytes, QString *error);

    // The name `write` would use next for base and extension.
    QString nextName(const QString &base, const QString &extension) const;

private:
    explicit ShareFolder(const QString &path);

    QString m_path;
    QSet<QString> m_used;
};

} // namespace pondry

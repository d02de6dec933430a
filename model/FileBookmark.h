#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>

namespace pondry {

// The file-identity record kept in an item's `bookmark`: where the file was and which file it
// was (device and inode), so a file renamed inside its folder can still be found.
struct FileBookmark
{
    QString path;
    quint64 device = 0;
    quint64 inode = 0;

    bool operator==(const FileBookmark &) const = default;

    // The record for what is at the path now (links followed), or nothing when it is missing.
    static std::optional<FileBookmark> ofPath(const QString &path);
    static std::optional<FileBookmark> ofUrl(const QUrl &url);

    // The bytes stored in `bookmark`, and back; bytes that are not a record give nothing.
    QByteArray toData() const;
    static std::optional<FileBookmark> fromData(const QByteArray &data);

    struct Resolved
    {
        QString path;
        bool moved = false; // found by identity under another name: the stored record is stale
    };
    // Finds the file: at the recorded path when anything is there, else the entry of the old
    // folder with the same device and inode. Nothing when neither exists.
    std::optional<Resolved> resolve() const;
    static std::optional<Resolved> resolve(const QByteArray &data);
};

} // namespace pondry

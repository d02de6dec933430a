#pragma once

#include "model/Hashing.h"
#include "model/Json.h"
#include "monitoring/FileFacts.h"
#include "monitoring/FolderRule.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace pondry {

// One folder whose new files go onto shelves, with the rules they must pass. "watched.json"
// holds a list of these.
struct WatchedFolder
{
    QUuid id;
    std::optional<QByteArray> bookmark; // file identity of the folder, when one was made
    QString path;
    bool enabled = true;
    QList<FolderRule> rules;
    bool matchAll = true;          // off: one matching rule is enough
    bool caseSensitive = false;
    bool delayProcessing = false;  // hold new files back until files stop arriving
    bool newShelfPerFile = false;
    bool includeSubfolders = false;
    bool isScreenshotFolder = false;

    WatchedFolder() = default;
    WatchedFolder(QUuid id, QString path, std::optional<QByteArray> bookmark, bool enabled,
                  QList<FolderRule> rules, bool matchAll, bool caseSensitive,
                  bool delayProcessing, bool newShelfPerFile, bool includeSubfolders,
                  bool isScreenshotFolder);

    // The folder's own name; a trailing "/" is ignored.
    QString displayName() const;

    // Whether a new file in this folder passes its rules; a folder without rules passes all.
    bool matches(const FileFacts &file) const;

    friend bool operator==(const WatchedFolder &, const WatchedFolder &) = default;

    static auto jsonFields()
    {
        using json::field;
        using json::Presence;
        using W = WatchedFolder;
        return std::tuple{field("id", &W::id),
                          field("bookmark", &W::bookmark, Presence::Optional),
                          field("path", &W::path),
                          field("enabled", &W::enabled),
                          field("rules", &W::rules),
                          field("matchAll", &W::matchAll),
                          field("caseSensitive", &W::caseSensitive),
                          field("delayProcessing", &W::delayProcessing),
                          field("newShelfPerFile", &W::newShelfPerFile),
                          field("includeSubfolders", &W::includeSubfolders),
                          field("isScreenshotFolder", &W::isScreenshotFolder)};
    }
};

inline size_t qHash(const WatchedFolder &w, size_t seed = 0) noexcept
{
    return HashBuilder(seed)
        .addAll(w.id, w.bookmark, w.path, w.enabled, w.rules, w.matchAll, w.caseSensitive,
                w.delayProcessing, w.newShelfPerFile, w.includeSubfolders, w.isScreenshotFolder)
        .value();
}

} // namespace pondry

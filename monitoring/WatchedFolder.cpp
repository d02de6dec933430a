/*
 * Carries one watched folder's settings and answers two questions from them: what to call the
 * folder, worked out from the path text without touching the disk, and whether a file's facts
 * satisfy its rules.
 */
#include "monitoring/WatchedFolder.h"

#include <algorithm>

namespace pondry {

WatchedFolder::WatchedFolder(QUuid id, QString path, std::optional<QByteArray> bookmark,
                             bool enabled, QList<FolderRule> rules, bool matchAll,
                             bool caseSensitive, bool delayProcessing, bool newShelfPerFile,
                             bool includeSubfolders, bool isScreenshotFolder)
    : id(id)
    , bookmark(std::move(bookmark))
    , path(std::move(path))
    , enabled(enabled)
    , rules(std::move(rules))
    , matchAll(matchAll)
    , caseSensitive(caseSensitive)
    , delayProcessing(delayProcessing)
    , newShelfPerFile(newShelfPerFile)
    , includeSubfolders(includeSubfolders)
    , isScreenshotFolder(isScreenshotFolder)
{}

QString WatchedFolder::displayName() const
{
    QStringView trimmed = path;
    // Stops at one character so that "/" survives: "/data/Shots//" becomes "/data/Shots", while
    // "//" becomes "/".
    while (trimmed.size() > 1 && trimmed.endsWith(u'/'))
        trimmed.chop(1);
    if (trimmed == u"/")
        return QStringLiteral("/");
    return trimmed.mid(trimmed.lastIndexOf(u'/') + 1).toString();
}

bool WatchedFolder::matches(const FileFacts &file) const
{
    // Needed when one matching rule is enough: std::any_of over an empty list is false and would
    // turn every file away.
    if (rules.isEmpty())
        return true;
    const auto passes = [&](const FolderRule &rule) { return rule.matches(file, caseSensitive); };
    return matchAll ? std::all_of(rules.cbegin(), rules.cend(), passes)
                    : std::any_of(rules.cbegin(), rules.cend(), passes);
}

} // namespace pondry

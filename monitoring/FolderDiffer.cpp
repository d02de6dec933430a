#include "monitoring/FolderDiffer.h"

#include "model/FileKind.h"
#include "monitoring/FileFacts.h"
#include "monitoring/FileNameText.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <utility>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

namespace pondry {

const QStringList FolderDiffer::skippedExtensions{QStringLiteral("download"),
                                                  QStringLiteral("crdownload"),
                                                  QStringLiteral("part"), QStringLiteral("tmp")};

namespace {

bool isUnfinished(QStringView name)
{
    return FolderDiffer::skippedExtensions.contains(FileFacts::extensionOf(name));
}

bool isHidden(QStringView name)
{
    return name.startsWith(u'.');
}

std::optional<QByteArray> resolved(const QByteArray &path)
{
    char buffer[PATH_MAX];
    if (!::realpath(path.constData(), buffer))
        return std::nullopt;
    return QByteArray(buffer);
}

struct Entry
{
    QByteArray name;
    bool isDirectory = false;
    bool isLink = false;
};

// Every entry of one folder but "." and "..", or nothing when the folder cannot be read to the
// end: a partial listing would look like deleted files.
std::optional<std::vector<Entry>> readFolder(const QByteArray &path)
{
    DIR *dir = ::opendir(path.constData());
    if (!dir)
        return std::nullopt;
    std::vector<Entry> entries;
    errno = 0;
    while (const dirent *e = ::readdir(dir)) {
        const QByteArray name(e->d_name);
        if (name == "." || name == "..") {
            errno = 0;
            continue;
        }
        Entry entry{name};
        unsigned char type = e->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st{};
            if (::lstat((path + '/' + name).constData(), &st) == 0)
                type = S_ISLNK(st.st_mode) ? DT_LNK : S_ISDIR(st.st_mode) ? DT_DIR : DT_REG;
        }
        entry.isDirectory = type == DT_DIR;
        entry.isLink = type == DT_LNK;
        entries.push_back(std::move(entry));
        errno = 0;
    }
    const bool failed = errno != 0;
    ::closedir(dir);
    if (failed)
        return std::nullopt;
    return entries;
}

std::optional<FolderListing> listOneLevel(const QByteArray &folder)
{
    const auto entries = readFolder(folder);
    if (!entries)
        return std::nullopt;
    FolderListing listing;
    for (const Entry &entry : *entries) {
        const std::optional<QString> name = fileNameText(entry.name);
        if (!name) {
            if (!entry.name.startsWith('.') && !isUnfinished(fileNameForLog(entry.name)))
                listing.skipped.insert(entry.name);
            continue;
        }
        if (!isHidden(*name) && !isUnfinished(*name))
            listing.names.insert(*name);
    }
    return listing;
}

std::optional<FolderListing> listAllLevels(const QByteArray &folder)
{
    const auto base = resolved(folder);
    if (!base)
        return std::nullopt;
    const QByteArray prefix = base->endsWith('/') ? *base : *base + '/';

    FolderListing listing;
    // Folders still to read: their path as reached from the watched folder (links are never
    // descended into) and their name relative to it.
    std::vector<std::pair<QByteArray, QByteArray>> folders{{folder, {}}};
    bool first = true;
    while (!folders.empty()) {
        auto [path, relative] = std::move(folders.back());
        folders.pop_back();
        const auto entries = readFolder(path);
        if (!entries) {
            if (first)
                return std::nullopt;
            // Only folders with text names are walked.
            listing.unreadable.append(*fileNameText(relative));
            continue;
        }
        first = false;
        for (const Entry &entry : *entries) {
            if (entry.name.startsWith('.'))
                continue; // and everything inside it
            const QByteArray entryPath = path + '/' + entry.name;
            const QByteArray entryRelative = relative.isEmpty() ? entry.name
                                                                : relative + '/' + entry.name;
            // Nothing inside a folder of such a name can be named either.
            const std::optional<QString> name = fileNameText(entry.name);
            if (!name) {
                if (entry.isDirectory || !isUnfinished(fileNameForLog(entry.name)))
                    listing.skipped.insert(entryRelative);
                continue;
            }
            if (entry.isDirectory && fileKindOfPath(QFile::decodeName(entryPath)) != FileKind::application)
                folders.emplace_back(entryPath, entryRelative);
            if (isUnfinished(*name))
                continue;
            if (!entry.isLink) {
                listing.names.insert(*fileNameText(entryRelative));
                continue;
            }
            // A link counts by where it leads, and only while that stays inside the folder. A
            // dangling link leads nowhere else, so it stays under its own name.
            const QByteArray target = resolved(entryPath).value_or(prefix + entryRelative);
            if (!target.startsWith(prefix))
                continue;
            const QByteArray inside = target.mid(prefix.size());
            if (const std::optional<QString> targetName = fileNameText(inside))
                listing.names.insert(*targetName);
            else
                listing.skipped.insert(inside);
        }
    }
    return listing;
}

// Unicode code-point order of the composed forms, so that upper-case letters come first and
// characters beyond the basic plane sort after it.
void sortNames(QStringList &names)
{
    std::vector<std::pair<QList<uint>, QString>> keyed;
    keyed.reserve(names.size());
    for (QString &name : names)
        keyed.emplace_back(name.normalized(QString::NormalizationForm_C).toUcs4(), std::move(name));
    std::sort(keyed.begin(), keyed.end());
    names.clear();
    for (auto &entry : keyed)
        names.append(std::move(entry.second));
}

bool lastComponentIsHidden(const QString &name)
{
    return name.mid(name.lastIndexOf(u'/') + 1).startsWith(u'.');
}

} // namespace

FolderDiffer::FolderDiffer(QSet<QString> known)
    : m_known(std::move(known))
{}

std::optional<FolderListing> FolderDiffer::listing(const QString &folderPath,
                                                   bool includeSubfolders)
{
    if (folderPath.isEmpty())
        return std::nullopt;
    const QByteArray folder = QFile::encodeName(folderPath);
    return includeSubfolders ? listAllLevels(folder) : listOneLevel(folder);
}

void FolderDiffer::restartSettling(const QDateTime &now)
{
    if (!m_pending.isEmpty())
        m_lastChange = now;
}

QStringList FolderDiffer::update(const std::optional<FolderListing> &listing,
                                 const QDateTime &now, double settleSeconds)
{
    if (!listing)
        return {};
    QSet<QString> names = listing->names;
    // What was inside a subfolder that could not be read this time is still there as far as
    // anyone knows.
    for (const QString &folder : listing->unreadable) {
        const QString inside = folder + u'/';
        for (const QString &name : std::as_const(m_known)) {
            if (name.startsWith(inside))
                names.insert(name);
        }
    }

    QStringList fresh;
    for (const QString &name : std::as_const(names)) {
        if (!m_known.contains(name) && !lastComponentIsHidden(name))
            fresh.append(name);
    }
    m_known = std::move(names);
    if (!fresh.isEmpty()) {
        sortNames(fresh);
        m_pending.append(fresh);
        m_lastChange = now;
    }
    m_pending.removeIf([this](const QString &name) { return !m_known.contains(name); });
    if (m_pending.isEmpty()) {
        m_lastChange.reset();
        return {};
    }
    if (!m_lastChange || m_lastChange->msecsTo(now) < qint64(settleSeconds * 1000))
        return {};
    m_lastChange.reset();
    return std::exchange(m_pending, {});
}

} // namespace pondry

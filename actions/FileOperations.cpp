/*
 * Renames, copies, moves, compresses and deletes files and runs outside tools, giving failures as
 * FileOperationError. The functions ending in Now work on the thread that calls them; copyOrMove,
 * compress and run queue them on the ActionWorkers pool. To avoid replacing a file,
 * uniqueDestination looks for a free name and a step that reports EEXIST then claims it; if
 * another program got there first, place and compressNow look again, up to maxNameAttempts times.
 * rename differs: it reports a taken name instead of numbering around it.
 */
#include "actions/FileOperations.h"

#include "actions/ActionWorkers.h"
#include "actions/FileTree.h"
#include "actions/ScratchFolder.h"
#include "storage/AppFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>

namespace pondry::FileOperations {

namespace {

// Retries when another program takes a free name between our look and our write.
constexpr int maxNameAttempts = 100;

QString reason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString quoted(const QString &name)
{
    return QStringLiteral("“%1”").arg(name);
}

bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// rename(2) that fails with EEXIST instead of replacing what is at `target`. Returns 0 or errno.
int renameNoReplace(const QString &source, const QString &target)
{
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(target);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL also comes back for a folder moved into itself; unless the target exists, the plain
    // rename below then fails the same way and the caller still gets that error.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // Some network and FUSE file systems lack the flag: look first, which is the best they allow.
    if (FileTree::exists(target))
        return EEXIST;
    if (::rename(from.constData(), to.constData()) == 0)
        return 0;
    return errno;
}

QString cleanAbsolute(const QString &path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

// Whether `folder` is `item` or lies inside it (following links, as the copy would).
bool isInside(const QString &folder, const QString &item)
{
    const QString itemPath = QFileInfo(item).canonicalFilePath();
    const QString folderPath = QFileInfo(folder).canonicalFilePath();
    // canonicalFilePath is empty for something that does not exist; without this check an empty
    // item would turn into the prefix “/” and match every folder.
    if (itemPath.isEmpty() || folderPath.isEmpty())
        return false;
    // The slash keeps siblings apart: “/a/bc” starts with “/a/b” but not with “/a/b/”.
    return folderPath == itemPath || folderPath.startsWith(itemPath + u'/');
}

// Puts `source` at a free name for `wanted`, by moving or copying; the path it got.
Expected<QString, FileOperationError> place(const QString &source, const QString &wanted, bool move)
{
    const QString name = QFileInfo(source).fileName();
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        // Asked anew from wanted on each round, so a lost race for “a 2.txt” leads to “a 3.txt”
        // and not “a 2 2.txt”.
        const QString target = uniqueDestination(wanted);
        if (move) {
            const int error = renameNoReplace(source, target);
            if (error == 0)
                return target;
            if (error == EEXIST)
                continue;
            if (error != EXDEV)
                return FileOperationError::moveFailed(quoted(name) + QStringLiteral(": ") + reason(error));
            // Another file system: copy, and let go of the original only once the copy is whole.
        }
        int copyError = 0;
        // Serves plain copies and moves that met EXDEV. A lost race for the name shows as EEXIST
        // and starts the next round; other errors end the placement.
        if (const auto failure = FileTree::copy(source, target, &copyError)) {
            if (copyError == EEXIST)
                continue;
            return FileOperationError::moveFailed(*failure);
        }
        if (move) {
            // The copy is kept when the original cannot be removed, so the call reports a failure
            // although the item now exists at target; the message gives its name there.
            if (const auto failure = FileTree::remove(source))
                return FileOperationError::moveFailed(
                    QStringLiteral("%1 was copied to “%2” but the original could not be removed: %3")
                        .arg(quoted(name), QFileInfo(target).fileName(), *failure));
        }
        return target;
    }
    return FileOperationError::moveFailed(quoted(name) + QStringLiteral(": ") + reason(EEXIST));
}

QString zipTool()
{
    return QStandardPaths::findExecutable(QStringLiteral("zip"));
}

} // namespace

QString pathExtension(const QString &fileName)
{
    // “a.tar.gz” gives “gz”; “.bashrc” and “notes.” give none, so their numbered names become
    // “.bashrc 2” and “notes. 2”.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    if (dot <= 0 || dot == fileName.size() - 1)
        return {};
    return fileName.mid(dot + 1);
}

Expected<QString, FileOperationError> rename(const QString &path, const QString &newName)
{
    if (const auto problem = FileNameValidator::validate(newName))
        return FileOperationError::invalidName(*problem);

    const QString source = QDir::cleanPath(path);
    const QString oldName = QFileInfo(source).fileName();
    struct stat sourceStat{};
    // lstat looks at a link itself, so one whose target is gone can still be renamed. The result
    // is kept for the same-file check below.
    if (::lstat(QFile::encodeName(source).constData(), &sourceStat) != 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return FileOperationError::missingFile(oldName);
        return FileOperationError::moveFailed(quoted(oldName) + QStringLiteral(": ") + reason(errno));
    }

    const QString target = QFileInfo(source).path() + u'/' + newName;
    if (target == source)
        return path;

    const int error = renameNoReplace(source, target);
    if (error == 0)
        return target;
    if (error != EEXIST)
        return FileOperationError::moveFailed(quoted(oldName) + QStringLiteral(": ") + reason(error));

    // The name is taken. That is fine only when it is this very file under other letter case, as
    // a case-insensitive file system reports it; any other file there is never replaced.
    struct stat targetStat{};
    // Both tests are needed: hard links with unrelated names share an inode, and on a
    // case-sensitive file system “a.txt” and “A.txt” can be two files.
    const bool caseOnly = source.toLower() == target.toLower();
    if (caseOnly && ::lstat(QFile::encodeName(target).constData(), &targetStat) == 0
        && sameFile(sourceStat, targetStat)) {
        if (::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) == 0)
            return target;
        return FileOperationError::moveFailed(quoted(oldName) + QStringLiteral(": ") + reason(errno));
    }
    return FileOperationError::fileExists(newName);
}

Placement copyOrMoveNow(const QStringList &paths, const QString &folder, bool move)
{
    Placement result;
    const QString destination = cleanAbsolute(folder);
    // Goes in order and stops at the first failure. The result then holds the error as well as the
    // items already placed, which are not undone.
    for (const QString &path : paths) {
        const QFileInfo item(cleanAbsolute(path));
        const QString name = item.fileName();
        if (!FileTree::exists(item.filePath())) {
            result.error = FileOperationError::missingFile(name);
            return result;
        }
        // An item already in the folder counts as placed under its present path: no numbered
        // duplicate is made, even for a copy.
        if (item.path() == destination) {
            result.placed.append(path);
            continue;
        }
        // Checked before place, so that copying “/a” into “/a/b” does not write into the tree it
        // is reading. Links to folders are exempt.
        if (item.isDir() && !item.isSymLink() && isInside(folder, item.filePath())) {
            result.error = FileOperationError::moveFailed(
                QStringLiteral("%1 can't be put inside itself.").arg(quoted(name)));
            return result;
        }
        const auto placed = place(item.filePath(), destination + u'/' + name, move);
        if (!placed) {
            result.error = placed.error();
            return result;
        }
        result.placed.append(placed.value());
    }
    return result;
}

Expected<QString, FileOperationError> copyToFreeNameNow(const QString &path, const QString &folder)
{
    const QFileInfo item(cleanAbsolute(path));
    if (!FileTree::exists(item.filePath()))
        return FileOperationError::missingFile(item.fileName());
    // Unlike copyOrMoveNow, there is no check for the item's own folder, so copying “a.txt” where
    // it already lies gives “a 2.txt”.
    return place(item.filePath(), cleanAbsolute(folder) + u'/' + item.fileName(), false);
}

QFuture<Placement> copyOrMove(const QStringList &paths, const QString &folder, bool move)
{
    return ActionWorkers::run([=] { return copyOrMoveNow(paths, folder, move); });
}

QString uniqueDestination(const QString &path)
{
    if (!FileTree::exists(path))
        return path;
    const QFileInfo info(path);
    const QString folder = info.path();
    const QString name = info.fileName();
    const QString extension = pathExtension(name);
    const QString base = extension.isEmpty() ? name : name.left(name.size() - extension.size() - 1);
    // Numbering starts at 2, the original counting as 1: with “photo.jpg” and “photo 2.jpg” there,
    // “photo 3.jpg” comes back. The name is free only at this moment, so the caller must claim it
    // with a step that fails on EEXIST.
    for (int n = 2;; ++n) {
        QString candidate = folder + u'/' + base + u' ' + QString::number(n);
        if (!extension.isEmpty())
            candidate += u'.' + extension;
        if (!FileTree::exists(candidate))
            return candidate;
    }
}

Expected<QString, FileOperationError> compressNow(const QStringList &items, const QString &folder,
                                                  const AppFolders &folders, const QString &zipProgram)
{
    if (items.isEmpty())
        return FileOperationError::compressFailed(QStringLiteral("nothing to compress"));
    // An item that is a link stands for what it points to: the link alone would reach the
    // recipient as a path to nowhere. Links inside folders stay links.
    QStringList sources;
    // The items are looked at before anything is created, so a missing one ends the job with no
    // folder or archive left behind. sources[i] stays matched to items[i], and linked sends even a
    // lone link down the copying route.
    bool linked = false;
    for (const QString &item : items) {
        const QFileInfo info(QDir::cleanPath(item));
        if (!FileTree::exists(item))
            return FileOperationError::missingFile(info.fileName());
        if (info.isSymLink()) {
            const QString target = info.canonicalFilePath();
            if (target.isEmpty())
                return FileOperationError::missingFile(info.fileName());
            sources.append(target);
            linked = true;
        } else {
            sources.append(item);
        }
    }
    if (!QDir().mkpath(folder))
        return FileOperationError::other(
            QStringLiteral("The folder %1 could not be created.").arg(quoted(folder)));

    // A lone item names the archive, so “report.pdf” gives “report.zip”; several items give
    // “Archive.zip”.
    QString baseName = QStringLiteral("Archive");
    QString workingFolder;
    QStringList names;
    std::optional<ScratchFolder> scratch;
    if (items.size() == 1) {
        const QFileInfo item(QDir::cleanPath(items.first()));
        const QString extension = pathExtension(item.fileName());
        baseName = extension.isEmpty() ? item.fileName()
                                       : item.fileName().left(item.fileName().size() - extension.size() - 1);
        // Run from the parent so the archive keeps the item itself at its top level.
        workingFolder = item.absolutePath();
        names = {item.fileName()};
    }
    // zip runs from a single folder, so items that may come from several are first copied into
    // one. The copy of sources[i] takes the name of items[i], so a link's contents appear under
    // the link's name.
    if (items.size() > 1 || linked) {
        names.clear();
        auto made = ScratchFolder::create(folders.folder(AppFolders::Kind::temporary),
                                          QStringLiteral("pondry-zip-"));
        if (!made)
            return FileOperationError::other(made.error());
        scratch.emplace(std::move(made.value()));
        workingFolder = scratch->filePath(QStringLiteral("Archive"));
        if (::mkdir(QFile::encodeName(workingFolder).constData(), S_IRWXU) != 0)
            return FileOperationError::other(reason(errno));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const QString name = QFileInfo(QDir::cleanPath(items[i])).fileName();
            // Two items called “a.txt” from different folders become “a.txt” and “a 2.txt” here.
            const QString target = uniqueDestination(workingFolder + u'/' + name);
            if (const auto failure = FileTree::copy(sources[i], target))
                return FileOperationError::other(*failure);
            names.append(QFileInfo(target).fileName());
        }
    }

    const QString program = zipProgram.isEmpty() ? zipTool() : zipProgram;
    if (program.isEmpty())
        return FileOperationError::compressFailed(QStringLiteral("the “zip” tool is not installed"));

    // zip writes its own temporary file and renames it at the end; ours lets the final name be
    // claimed without ever replacing an archive that appeared meanwhile.
    const QString pending = QDir(folder).filePath(
        QStringLiteral(".pondry-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".zip"));
    ProcessRunner::Request request;
    request.program = program;
    // -y keeps links as links (nothing from outside the items gets in); -nw and "--" make every
    // name literal, whatever characters it holds, except "-", which zip reads as standard input
    // even after "--": "./" in front keeps each a path, and zip stores it without.
    request.arguments = QStringList{QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("-y"),
                                    QStringLiteral("-nw"), pending, QStringLiteral("--")};
    for (const QString &name : names)
        request.arguments.append(QStringLiteral("./") + name);
    request.workingDirectory = workingFolder;
    const ProcessRunner::Outcome outcome = ProcessRunner::run(request);
    // The scratch folder has to outlive the zip run, which reads from it; it is let go here,
    // before success or failure is handled.
    scratch.reset();

    if (auto failure = toolFailure(outcome)) {
        // Whatever zip left goes away, here and when the final name cannot be claimed; as a dot
        // file it would otherwise sit unnoticed in the folder.
        FileTree::remove(pending);
        return *failure;
    }
    if (!FileTree::exists(pending))
        return FileOperationError::compressFailed(QStringLiteral("the archive was not written"));
    // pending was written in the same folder as the archive, so the claim is one rename within a
    // file system, and a lost name only means another round.
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        const QString archive = uniqueDestination(QDir(folder).filePath(baseName + QStringLiteral(".zip")));
        const int error = renameNoReplace(pending, archive);
        if (error == 0)
            return archive;
        if (error != EEXIST) {
            FileTree::remove(pending);
            return FileOperationError::compressFailed(reason(error));
        }
    }
    FileTree::remove(pending);
    return FileOperationError::compressFailed(reason(EEXIST));
}

QFuture<Expected<QString, FileOperationError>> compress(const QStringList &items, const QString &folder,
                                                        const AppFolders &folders,
                                                        const QString &zipProgram)
{
    // folders is a reference, but [=] copies the object it refers to, so the task does not depend
    // on the caller's AppFolders living on.
    return ActionWorkers::run([=] { return compressNow(items, folder, folders, zipProgram); });
}

std::optional<FileOperationError> toolFailure(const ProcessRunner::Outcome &outcome)
{
    if (!outcome.started)
        return FileOperationError::compressFailed(outcome.startError);
    if (outcome.status == 0)
        return std::nullopt;
    // The tool's own words are preferred; a silent one with status 12 reads “exit 12”.
    const QString text = QString::fromUtf8(outcome.standardError);
    return FileOperationError::compressFailed(
        text.isEmpty() ? QStringLiteral("exit %1").arg(outcome.status) : text);
}

std::optional<FileOperationError> runNow(const QString &program, const QStringList &arguments)
{
    ProcessRunner::Request request;
    request.program = program;
    request.arguments = arguments;
    return toolFailure(ProcessRunner::run(request));
}

QFuture<std::optional<FileOperationError>> run(const QString &program, const QStringList &arguments)
{
    return ActionWorkers::run([=] { return runNow(program, arguments); });
}

std::optional<FileOperationError> remove(const QString &path)
{
    if (const auto failure = FileTree::remove(path))
        return FileOperationError::other(*failure);
    return std::nullopt;
}

} // namespace pondry::FileOperations

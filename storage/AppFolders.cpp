#include "storage/AppFolders.h"

#include "storage/FileNameValidator.h"
#include "storage/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>

#include <filesystem>
#include <system_error>
#include <vector>

namespace pondry {

namespace fs = std::filesystem;

namespace {

fs::path nativePath(const QString &path)
{
    return fs::path(QFile::encodeName(path).toStdString());
}

QString fromNative(const fs::path &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
}

QString firstLine(const QString &text)
{
    // Every line break Unicode knows, so a text from any platform is split the same way.
    static const QRegularExpression breaks(
        QStringLiteral("[\\n\\r\\x{000B}\\x{000C}\\x{0085}\\x{2028}\\x{2029}]"));
    // Looked for line by line: splitting a large text whole would copy all of it.
    qsizetype from = 0;
    while (from < text.size()) {
        const QRegularExpressionMatch found = breaks.match(text, from);
        const qsizetype end = found.hasMatch() ? found.capturedStart() : text.size();
        if (end > from)
            return text.mid(from, end - from);
        from = found.capturedEnd();
    }
    return QString();
}

// A text file's name made from `base`, sanitised, "Text" when nothing is left of it.
QString textFileName(const QString &base)
{
    QString fileName = FileNameValidator::sanitize(base);
    if (fileName.isEmpty())
        fileName = QStringLiteral("Text");
    return fileName + QStringLiteral(".txt");
}

// A content folder replaced by a link would take measuring and emptying to wherever it points.
bool isLink(const QString &path)
{
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(nativePath(path), ec));
}

WriteResult writeInto(const QString &folder, const QString &name, const QByteArray &bytes)
{
    if (name.isEmpty())
        return {QString(), StorageError{StorageError::Code::write, folder,
                                        QStringLiteral("the file name is empty")}};
    const QString path = QDir(folder).filePath(name);
    if (auto error = PrivateFiles::writeAtomically(path, bytes)) {
        // A disk that is full may not even have taken the folder: its reason is the one to
        // tell, not that the file's folder is missing.
        if (!QFileInfo(folder).isDir()) {
            if (const auto folderError = PrivateFiles::makeFolder(folder))
                error->message = folderError->message;
        }
        // The folder was made for this file alone: a full disk that is tried again and again
        // would otherwise leave one empty folder per try.
        QDir().rmdir(folder);
        return {path, error};
    }
    return {path, std::nullopt};
}

} // namespace

AppFolders::AppFolders(const QString &root)
    : m_root(QDir::cleanPath(root))
{}

QString AppFolders::defaultRoot()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("Pondry"));
}

QString AppFolders::dataRoot()
{
    // A relative value would move the data with the working directory; ignore it.
    const QString fromEnv = qEnvironmentVariable("PONDRY_DATA_DIR");
    if (!fromEnv.isEmpty() && QDir::isAbsolutePath(fromEnv))
        return QDir::cleanPath(fromEnv);
    return defaultRoot();
}

QString AppFolders::file(const QString &name) const
{
    PrivateFiles::makePrivateFolder(m_root);
    return QDir(m_root).filePath(name);
}

QString AppFolders::folder(Kind kind) const
{
    const QString path = QDir(m_root).filePath(json::toString(kind));
    PrivateFiles::makeFolder(path);
    return path;
}

QString AppFolders::uniqueFolder(Kind kind) const
{
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const QString path = QDir(folder(kind)).filePath(name);
    PrivateFiles::makeFolder(path);
    return path;
}

qint64 AppFolders::size(Kind kind) const
{
    const QString path = folder(kind);
    if (isLink(path))
        return 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(nativePath(path),
                                        fs::directory_options::skip_permission_denied, ec);
    qint64 total = 0;
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code itemError;
        // symlink_status: the link itself, so neither a linked file nor a linked folder
        // outside the data folder is counted.
        if (it->symlink_status(itemError).type() != fs::file_type::regular)
            continue;
        const auto bytes = it->file_size(itemError);
        if (!itemError)
            total += static_cast<qint64>(bytes);
    }
    return total;
}

std::optional<StorageError> AppFolders::empty(Kind kind) const
{
    const QString path = folder(kind);
    if (isLink(path))
        return StorageError{StorageError::Code::list, path,
                            QStringLiteral("it is a symbolic link, not a folder of the data folder")};
    std::error_code ec;
    std::vector<fs::path> items;
    for (fs::directory_iterator it(nativePath(path), ec), end; !ec && it != end; it.increment(ec))
        items.push_back(it->path());
    if (ec)
        return StorageError{StorageError::Code::list, path, QString::fromStdString(ec.message())};

    for (const fs::path &item : items) {
        // remove_all removes a symbolic link itself and never descends through one.
        fs::remove_all(item, ec);
        if (ec)
            return StorageError{StorageError::Code::remove, fromNative(item),
                                QString::fromStdString(ec.message())};
    }
    return std::nullopt;
}

WriteResult AppFolders::saveText(const QString &text, const std::optional<QString> &name) const
{
    const QString base = name ? *name : FileNameValidator::leadingCharacters(firstLine(text), 40);
    return writeInto(uniqueFolder(Kind::textFiles), textFileName(base), text.toUtf8());
}

WriteResult AppFolders::saveUtf8Text(const QByteArray &utf8) const
{
    // Empty lines at the start name nothing; past them, the start of the text holds the name.
    qsizetype from = 0;
    while (from < utf8.size() && (utf8.at(from) == '\n' || utf8.at(from) == '\r' || utf8.at(from) == '\v'
                                  || utf8.at(from) == '\f'))
        ++from;
    const QString start = FileNameValidator::leadingText(QByteArrayView(utf8).sliced(from));
    return writeInto(uniqueFolder(Kind::textFiles), textFileName(FileNameValidator::leadingCharacters(firstLine(start), 40)),
                     utf8);
}

WriteResult AppFolders::saveWebloc(const QUrl &url, const std::optional<QString> &name) const
{
    const QString link = QString::fromUtf8(url.toEncoded());
    const QByteArray plist =
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                       "<plist version=\"1.0\">\n"
                       "<dict>\n"
                       "\t<key>URL</key>\n"
                       "\t<string>%1</string>\n"
                       "</dict>\n"
                       "</plist>\n")
            .arg(link.toHtmlEscaped())
            .toUtf8();

    QString fileName = FileNameValidator::sanitize(name ? *name : url.host());
    if (fileName.isEmpty())
        fileName = QStringLiteral("Link");
    return writeInto(uniqueFolder(Kind::temporary), fileName + QStringLiteral(".webloc"), plist);
}

WriteResult AppFolders::saveData(const QByteArray &bytes, const QString &name, Kind kind) const
{
    return writeInto(uniqueFolder(kind), FileNameValidator::sanitize(name), bytes);
}

QString AppFolders::title(Kind kind)
{
    switch (kind) {
    case Kind::temporary: return QStringLiteral("Temporary");
    case Kind::archives: return QStringLiteral("Archives");
    case Kind::textFiles: return QStringLiteral("Dropped Text");
    case Kind::clipboardImages: return QStringLiteral("Pasted Images");
    case Kind::promises: return QStringLiteral("Files from Apps");
    case Kind::shortcuts: return QStringLiteral("Shortcuts");
    case Kind::actionsOutput: return QStringLiteral("Script Results");
    case Kind::logs: return QStringLiteral("Logs");
    case Kind::screenshots: return QStringLiteral("Screenshots");
    case Kind::deviceInbox: return QStringLiteral("Received from Devices");
    }
    return {};
}

QString AppFolders::description(Kind kind)
{
    switch (kind) {
    case Kind::temporary:
        return QStringLiteral("Files created for shelves (text, links, clipboard content). Recent "
                              "shelves may still use them.");
    case Kind::archives: return QStringLiteral("Archives created by the Compress action.");
    case Kind::textFiles: return QStringLiteral("Text dropped onto shelves, saved as files.");
    case Kind::clipboardImages: return QStringLiteral("Images pasted or dropped from the clipboard.");
    case Kind::promises:
        return QStringLiteral("Files received from apps that deliver files on demand.");
    case Kind::shortcuts: return QStringLiteral("Files produced by Shortcuts actions.");
    case Kind::actionsOutput: return QStringLiteral("Files your scripts and actions wrote.");
    case Kind::logs: return QStringLiteral("Diagnostic log files.");
    case Kind::screenshots: return QStringLiteral("Default screenshot destination.");
    case Kind::deviceInbox: return QStringLiteral("Files your other devices sent to this computer.");
    }
    return {};
}

} // namespace pondry

#include "model/FileKind.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>
#include <QMimeType>

#include <sys/stat.h>

namespace pondry {

namespace {

// Application bundles from other systems keep their meaning; desktop entries and AppImages are
// how Linux packages a launchable program as one file.
const QString kBundleExtension = QStringLiteral("app");

bool startsWith(const QString &name, const char *prefix)
{
    return name.startsWith(QLatin1String(prefix));
}

bool isApplication(const QString &m)
{
    return m == QLatin1String("application/x-desktop") || m == QLatin1String("application/vnd.appimage")
        || m == QLatin1String("application/x-iso9660-appimage");
}

bool isPresentation(const QString &m)
{
    return startsWith(m, "application/vnd.openxmlformats-officedocument.presentationml.")
        || startsWith(m, "application/vnd.ms-powerpoint")
        || startsWith(m, "application/vnd.oasis.opendocument.presentation")
        || m == QLatin1String("application/vnd.apple.keynote")
        || m == QLatin1String("application/x-iwork-keynote-sffkey")
        || m == QLatin1String("application/vnd.sun.xml.impress")
        || m == QLatin1String("application/vnd.stardivision.impress");
}

bool isArchive(const QString &m)
{
    static const QStringList names{
        QStringLiteral("application/zip"),           QStringLiteral("application/x-tar"),
        QStringLiteral("application/gzip"),          QStringLiteral("application/x-bzip"),
        QStringLiteral("application/x-bzip2"),       QStringLiteral("application/x-xz"),
        QStringLiteral("application/x-lzma"),        QStringLiteral("application/x-lzip"),
        QStringLiteral("application/x-lz4"),         QStringLiteral("application/zstd"),
        QStringLiteral("application/x-compress"),    QStringLiteral("application/x-7z-compressed"),
        QStringLiteral("application/vnd.rar"),       QStringLiteral("application/x-rar"),
        QStringLiteral("application/x-cpio"),        QStringLiteral("application/x-archive"),
        QStringLiteral("application/x-java-archive"), QStringLiteral("application/x-xar"),
        QStringLiteral("application/x-apple-diskimage"), QStringLiteral("application/x-cd-image"),
        QStringLiteral("application/vnd.debian.binary-package"), QStringLiteral("application/x-rpm"),
        QStringLiteral("application/x-stuffit"),     QStringLiteral("application/x-lha"),
        QStringLiteral("application/x-arj"),         QStringLiteral("application/x-ace"),
        QStringLiteral("application/vnd.android.package-archive"),
    };
    return names.contains(m) || m.endsWith(QLatin1String("-compressed-tar"));
}

// Plain text and source code. Everything under text/x- is a program, a script, a log or
// another plain-text format; the structured text formats (HTML, XML, CSV…) are content, which
// makes them documents.
bool isPlainTextOrSource(const QString &m)
{
    static const QStringList names{
        QStringLiteral("text/plain"),            QStringLiteral("text/markdown"),
        QStringLiteral("text/javascript"),       QStringLiteral("text/css"),
        QStringLiteral("text/rust"),             QStringLiteral("text/julia"),
        QStringLiteral("application/javascript"), QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-csh"),     QStringLiteral("application/x-perl"),
        QStringLiteral("application/x-php"),     QStringLiteral("application/x-ruby"),
        QStringLiteral("application/x-python"),  QStringLiteral("application/x-python-code"),
        QStringLiteral("application/sql"),       QStringLiteral("application/x-m4"),
        QStringLiteral("application/x-awk"),     QStringLiteral("application/x-yaml"),
        QStringLiteral("application/yaml"),      QStringLiteral("application/toml"),
        QStringLiteral("application/x-wine-extension-ini"), QStringLiteral("application/x-tex"),
    };
    return names.contains(m) || startsWith(m, "text/x-");
}

// Office and e-book formats. Most of them are ZIP containers underneath, and RTF is declared as
// plain text, so only their own name counts.
bool isOfficeDocument(const QString &m)
{
    static const QStringList names{
        QStringLiteral("application/rtf"),         QStringLiteral("text/rtf"),
        QStringLiteral("application/msword"),      QStringLiteral("application/vnd.ms-excel"),
        QStringLiteral("application/vnd.apple.pages"), QStringLiteral("application/vnd.apple.numbers"),
        QStringLiteral("application/x-iwork-pages-sffpages"),
        QStringLiteral("application/x-iwork-numbers-sffnumbers"),
        QStringLiteral("application/epub+zip"),    QStringLiteral("application/x-mobipocket-ebook"),
        QStringLiteral("application/vnd.comicbook+zip"), QStringLiteral("application/vnd.comicbook-rar"),
        QStringLiteral("application/x-abiword"),   QStringLiteral("application/vnd.wordperfect"),
        QStringLiteral("application/postscript"),
        QStringLiteral("application/vnd.ms-works"), QStringLiteral("application/x-mswrite"),
    };
    return names.contains(m) || startsWith(m, "application/vnd.oasis.opendocument.")
        || startsWith(m, "application/vnd.openxmlformats-officedocument.wordprocessingml.")
        || startsWith(m, "application/vnd.openxmlformats-officedocument.spreadsheetml.")
        || startsWith(m, "application/vnd.ms-word") || startsWith(m, "application/vnd.ms-excel")
        || startsWith(m, "application/vnd.sun.xml.") || startsWith(m, "application/vnd.stardivision.");
}

// Content: what people read, view or lay out, as opposed to programs and raw data. Every text
// format, fonts, 3D models, mail and the structured data formats (JSON, XML and their
// dialects). Whatever is content and no more particular kind is a document.
bool isContent(const QString &m)
{
    static const QStringList names{
        QStringLiteral("application/json"),       QStringLiteral("application/xml"),
        QStringLiteral("application/x-font-ttf"), QStringLiteral("application/x-font-otf"),
        QStringLiteral("application/vnd.ms-fontobject"), QStringLiteral("application/x-subrip"),
        QStringLiteral("message/rfc822"),
    };
    return names.contains(m) || startsWith(m, "text/") || startsWith(m, "font/") || startsWith(m, "model/")
        || startsWith(m, "application/x-font-") || m.endsWith(QLatin1String("+xml"))
        || m.endsWith(QLatin1String("+json"));
}

bool isDocument(const QString &m)
{
    return isOfficeDocument(m) || isContent(m);
}

struct Rule
{
    FileKind kind;
    bool (*matches)(const QString &);
};

// Checked in this order, each against the type's own name only: an ancestor says what a format
// is built from, not what it is (HTML and JSON descend from plain text, office files from ZIP).
// Presentations come before documents because both families share the OpenDocument and Star
// Office prefixes.
constexpr Rule kRules[] = {
    {FileKind::application, isApplication},
    {FileKind::image, [](const QString &m) { return startsWith(m, "image/"); }},
    {FileKind::video, [](const QString &m) { return startsWith(m, "video/"); }},
    {FileKind::audio, [](const QString &m) { return startsWith(m, "audio/"); }},
    {FileKind::pdf, [](const QString &m) { return m == QLatin1String("application/pdf"); }},
    {FileKind::presentation, isPresentation},
    {FileKind::archive, isArchive},
    {FileKind::text, isPlainTextOrSource},
    {FileKind::document, isDocument},
};

std::optional<FileKind> ruleFor(const QString &mimeName)
{
    for (const Rule &rule : kRules) {
        if (rule.matches(mimeName))
            return rule.kind;
    }
    return std::nullopt;
}

// The kind a file name's last extension gives. Looked up once per extension and thread: a shelf
// of thousands of files has a handful of extensions, and the type database takes one lock for
// all threads on every look-up.
std::optional<FileKind> kindOfExtension(const QString &extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    thread_local QHash<QString, std::optional<FileKind>> known;
    const auto found = known.constFind(extension);
    if (found != known.cend())
        return *found;
    const QList<QMimeType> candidates = QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + extension);
    const std::optional<FileKind> kind = candidates.isEmpty() ? std::nullopt : ruleFor(candidates.first().name());
    // Names from anywhere can carry any number of different extensions.
    if (known.size() >= 512)
        known.clear();
    known.insert(extension, kind);
    return kind;
}

} // namespace

std::optional<FileKind> fileKindOfMimeType(const QString &mimeName)
{
    // Through the database, so an alias counts as the type it names.
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeName);
    return ruleFor(type.isValid() ? type.name() : mimeName);
}

FileKind fileKindOfPath(const QString &path)
{
    struct stat st{};
    const QByteArray native = QFile::encodeName(path);
    const bool exists = !path.isEmpty() && ::stat(native.constData(), &st) == 0;
    const bool isDirectory = exists && S_ISDIR(st.st_mode);

    // The last extension alone decides; a whole-name match such as "README" or "Makefile" is
    // not an extension.
    const QString fileName = QFileInfo(path).fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? fileName.mid(dot + 1) : QString();

    if (extension.compare(kBundleExtension, Qt::CaseInsensitive) == 0)
        return FileKind::application;

    const std::optional<FileKind> byType = kindOfExtension(extension);

    if (byType == FileKind::application)
        return FileKind::application;
    if (isDirectory)
        return FileKind::folder;
    return byType.value_or(FileKind::other);
}

FileKind fileKindOf(const QUrl &url)
{
    return fileKindOfPath(url.isLocalFile() ? url.toLocalFile() : url.path());
}

} // namespace pondry

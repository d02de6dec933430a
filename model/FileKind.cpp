#include "model/FileKind.h"

#include <QFileInfo>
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
    };
    return names.contains(m) || m.endsWith(QLatin1String("-compressed-tar"));
}

bool isPlainText(const QString &m)
{
    return m == QLatin1String("text/plain");
}

// Office and e-book formats. Most of them are ZIP containers underneath, and RTF is declared as
// plain text, so they are matched by their own name before any ancestor is looked at.
bool isDocument(const QString &m)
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

struct Rule
{
    FileKind kind;
    bool (*matches)(const QString &);
};

// Checked in this order; presentations come before documents because both families share the
// OpenDocument and Star Office prefixes.
constexpr Rule kRules[] = {
    {FileKind::application, isApplication},
    {FileKind::image, [](const QString &m) { return startsWith(m, "image/"); }},
    {FileKind::video, [](const QString &m) { return startsWith(m, "video/"); }},
    {FileKind::audio, [](const QString &m) { return startsWith(m, "audio/"); }},
    {FileKind::pdf, [](const QString &m) { return m == QLatin1String("application/pdf"); }},
    {FileKind::presentation, isPresentation},
    {FileKind::archive, isArchive},
    {FileKind::text, isPlainText},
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

// The type's own name decides first; only then its ancestors, nearest first. So a .docx is a
// document although it inherits from ZIP, while an unknown ZIP-based type is still an archive.
std::optional<FileKind> kindOfType(const QMimeType &type)
{
    if (auto own = ruleFor(type.name()))
        return own;
    for (const QString &ancestor : type.allAncestors()) {
        if (auto inherited = ruleFor(ancestor))
            return inherited;
    }
    return std::nullopt;
}

} // namespace

std::optional<FileKind> fileKindOfMimeType(const QString &mimeName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeName);
    if (!type.isValid())
        return ruleFor(mimeName);
    return kindOfType(type);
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

    std::optional<QMimeType> type;
    if (!extension.isEmpty()) {
        const QList<QMimeType> candidates =
            QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + extension);
        if (!candidates.isEmpty())
            type = candidates.first();
    }
    const std::optional<FileKind> byType = type ? kindOfType(*type) : std::nullopt;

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

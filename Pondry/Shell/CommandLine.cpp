/*
 * Turns the arguments of one start into a LaunchRequest. The byte overload checks and decodes the
 * arguments and passes them to the string overload, where the first argument settles the form:
 * help, a list of URLs, or a command looked up in a table, whose remaining arguments are then read
 * as options and files. A refusal is also a returned request, of kind invalid with the reason in
 * error, so callers have to look at kind before using the other fields.
 */
#include "Shell/CommandLine.h"

#include "Common/DiagnosticLog.h"
#include "Common/IncomingFiles.h"
#include "platform/FileUri.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

#include <optional>

namespace pondry::CommandLine {

namespace {

// Values are matched whole and case-sensitively. The defaults in LaunchRequest, page and oneWeek,
// do not pass through this check, and helpText() spells the values out again, so a change here has
// to be carried to those places too.
const QStringList linkTypes{QStringLiteral("page"), QStringLiteral("download"), QStringLiteral("direct")};
const QStringList expirations{QStringLiteral("oneHour"),  QStringLiteral("sixHours"),
                              QStringLiteral("oneDay"),   QStringLiteral("threeDays"),
                              QStringLiteral("oneWeek"),  QStringLiteral("twoWeeks"),
                              QStringLiteral("oneMonth"), QStringLiteral("threeMonths"),
                              QStringLiteral("never")};

// Wraps the reason in a fresh request whose other fields keep their defaults, so anything parsed
// up to the refusal is dropped.
LaunchRequest invalid(const QString &why)
{
    LaunchRequest r;
    r.kind = LaunchRequest::Kind::invalid;
    r.error = why;
    return r;
}

// A file as the caller names it: a path, a relative one taken from the caller's folder, or a
// file URL ("file:" in any case) read as a pasted one is. A "#" or "?" in a plain path is part
// of the name.
FileUrlPath absolute(const QString &path, const QString &workingDirectory)
{
    if (path.startsWith(QLatin1String("file:"), Qt::CaseInsensitive))
        return localPathOfFileUrl(QUrl(path));
    if (QFileInfo(path).isAbsolute())
        return {QDir::cleanPath(path), QString()};
    // cleanPath() works on the text alone, without following symbolic links: "../a.txt" from
    // /home/u/docs becomes /home/u/a.txt.
    return {QDir::cleanPath(QDir(workingDirectory).absoluteFilePath(path)), QString()};
}

// One row per command option. takesFiles both admits plain arguments and, except for addFiles,
// demands at least one.
struct Command
{
    const char *flag;
    LaunchRequest::Kind kind;
    bool takesFiles;
};

const Command commands[] = {
    {"--reopen", LaunchRequest::Kind::reopen, false},
    {"--add", LaunchRequest::Kind::addFiles, true},
    {"--quit", LaunchRequest::Kind::quit, false},
    {"--put-files-on-shelf", LaunchRequest::Kind::putFilesOnShelf, true},
    {"--create-share-link", LaunchRequest::Kind::createShareLink, true},
    {"--take-files-from-shelf", LaunchRequest::Kind::takeFilesFromShelf, false},
    {"--new-shelf", LaunchRequest::Kind::newShelf, false},
    {"--paste-into-new-shelf", LaunchRequest::Kind::pasteIntoNewShelf, false},
    {"--bring-back-last-shelf", LaunchRequest::Kind::bringBackLastShelf, false},
};

} // namespace

LaunchRequest parse(const QStringList &arguments, const QString &workingDirectory)
{
    // A default request has kind launch, so a start without arguments is valid rather than an
    // error.
    if (arguments.isEmpty())
        return {};

    const QString first = arguments.first();
    // Help is recognised only as the first argument, and whatever follows it is ignored.
    if (first == QLatin1String("--help") || first == QLatin1String("-h")) {
        LaunchRequest r;
        r.kind = LaunchRequest::Kind::help;
        return r;
    }

    if (!first.startsWith(QLatin1Char('-'))) {
        // URLs only: anything else would be silently dropped by the router anyway, so say so here.
        LaunchRequest r;
        r.kind = LaunchRequest::Kind::openUrls;
        for (const QString &a : arguments) {
            if (a.startsWith(QLatin1Char('-')))
                return invalid(QStringLiteral("options cannot follow URLs: %1").arg(a));
            if (QUrl(a).scheme() != QLatin1String("pondry"))
                return invalid(QStringLiteral("“%1” is not a pondry:// URL; to put files on a shelf, use --add FILE…")
                                   .arg(DiagnosticLog::escaped(a)));
            r.urls.append(a);
        }
        return r;
    }

    const Command *command = nullptr;
    for (const Command &c : commands) {
        if (first == QLatin1String(c.flag))
            command = &c;
    }
    if (!command)
        return invalid(QStringLiteral("unknown option %1").arg(first));

    LaunchRequest r;
    r.kind = command->kind;
    bool filesOnly = false; // after "--", every argument is a file
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString a = arguments.at(i);
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it again as a file. With "--link-title Trip a.txt", i goes from the option to Trip
        // here and on to a.txt by the loop. The value is taken even when it starts with "--".
        const auto value = [&]() -> std::optional<QString> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments.at(++i);
        };
        // Only the first "--" is a separator; a second one is taken as a file of that name.
        if (!filesOnly && a == QLatin1String("--")) {
            filesOnly = true;
        } else if (!filesOnly && a.startsWith(QLatin1String("--"))) {
            // Each option is tested together with the kind it belongs to, so --close-shelf after
            // --add ends in the refusal at the end of this chain. --new-shelf is a command of its
            // own as the first argument and a modifier here.
            if (r.kind == LaunchRequest::Kind::putFilesOnShelf && a == QLatin1String("--new-shelf")) {
                r.newShelf = true;
            } else if (r.kind == LaunchRequest::Kind::takeFilesFromShelf
                       && a == QLatin1String("--close-shelf")) {
                r.closeShelf = true;
            } else if (r.kind == LaunchRequest::Kind::createShareLink
                       && a == QLatin1String("--no-copy-link")) {
                r.copyLink = false;
            } else if (r.kind == LaunchRequest::Kind::createShareLink
                       && a == QLatin1String("--link-title")) {
                const auto v = value();
                if (!v)
                    return invalid(QStringLiteral("--link-title needs a text"));
                r.linkTitle = *v;
            } else if (r.kind == LaunchRequest::Kind::createShareLink
                       && a == QLatin1String("--link-type")) {
                const auto v = value();
                // contains() is reached only when there is a value, and a missing value gets the
                // same message as an unknown one.
                if (!v || !linkTypes.contains(*v))
                    return invalid(QStringLiteral("--link-type takes one of: %1").arg(linkTypes.join(QLatin1String(", "))));
                r.linkType = *v;
            } else if (r.kind == LaunchRequest::Kind::createShareLink
                       && a == QLatin1String("--expiration")) {
                const auto v = value();
                if (!v || !expirations.contains(*v))
                    return invalid(QStringLiteral("--expiration takes one of: %1").arg(expirations.join(QLatin1String(", "))));
                r.expiration = *v;
            } else {
                return invalid(QStringLiteral("%1 does not take %2").arg(first, a));
            }
        } else if (command->takesFiles) {
            // Only a double dash marks an option at this point, so "-x" is read as a file name.
            // Files keep their order, and duplicates stay.
            const FileUrlPath file = absolute(a, workingDirectory);
            if (!file.error.isEmpty())
                return invalid(QStringLiteral("“%1” can't be added: %2.").arg(DiagnosticLog::escaped(a), file.error));
            r.files.append(file.path);
        } else {
            return invalid(QStringLiteral("%1 takes no files").arg(first));
        }
    }
    // --add alone is the launcher's action chosen from a menu: Pondry offers a file chooser.
    if (command->takesFiles && r.files.isEmpty() && r.kind != LaunchRequest::Kind::addFiles)
        return invalid(QStringLiteral("%1 needs at least one file").arg(first));
    return r;
}

LaunchRequest parse(const QList<QByteArray> &arguments, const QString &workingDirectory)
{
    QStringList decoded;
    for (const QByteArray &argument : arguments) {
        // The check comes before decoding because fromUtf8() puts replacement characters in place
        // of malformed bytes, and the resulting path would name another file.
        if (!IncomingFiles::isValidName(argument))
            return invalid(IncomingFiles::invalidNameMessage(argument));
        decoded.append(QString::fromUtf8(argument));
    }
    return parse(decoded, workingDirectory);
}

// The text is written by hand: a new row in commands or a new option in parse() does not show up
// here by itself.
QString helpText()
{
    return QStringLiteral(
        "Usage:\n"
        "  pondry                      Start Pondry in the tray, or, when it runs, open a new\n"
        "                              shelf unless one of its windows is showing\n"
        "  pondry URL…                 Hand pondry:// URLs to Pondry, for example\n"
        "                              pondry://shelf/new or pondry://settings\n"
        "  pondry --reopen             The same as starting Pondry again\n"
        "  pondry --add FILE…          Put files on a shelf (the settings choose which);\n"
        "                              with no files, choose them in a file chooser\n"
        "  pondry --quit               Quit Pondry, saving its data first\n"
        "\n"
        "The Pondry actions (also methods of the D-Bus interface org.pondry.Pondry):\n"
        "  pondry --put-files-on-shelf [--new-shelf] FILE…\n"
        "                              Put Files on Shelf\n"
        "  pondry --create-share-link [--link-title TEXT] [--link-type page|download|direct]\n"
        "         [--expiration oneHour|sixHours|oneDay|threeDays|oneWeek|twoWeeks|oneMonth|\n"
        "          threeMonths|never] [--no-copy-link] FILE…\n"
        "                              Create Share Link; prints the link, and\n"
        "                              the service's notice on standard error\n"
        "  pondry --take-files-from-shelf [--close-shelf]\n"
        "                              Take Files from Shelf; prints one path a line\n"
        "  pondry --new-shelf          New Shelf\n"
        "  pondry --paste-into-new-shelf\n"
        "                              Paste into New Shelf\n"
        "  pondry --bring-back-last-shelf\n"
        "                              Bring Back Last Shelf\n"
        "  pondry --help               This text\n"
        "  pondry --version            The version of Pondry\n"
        "\n"
        "Files go after the options; \"--\" ends the options. Relative paths are taken from\n"
        "the current folder.\n");
}

} // namespace pondry::CommandLine

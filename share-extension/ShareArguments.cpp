/*
 * Sorts the command line of pondry-share into things to share, problems and a usage error. parse()
 * goes through the arguments once, left to right, and tries options first, then an existing path,
 * then an absolute URL. A problem concerns one argument and the rest still go on; a usage error
 * ends the loop. Files and standard input are read during the parse, relative names being resolved
 * against the given working directory.
 */
#include "ShareArguments.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>

namespace pondry {

namespace {

// An absolute URL: a scheme as RFC 3986 spells it, then whatever QUrl makes of the rest. Links
// pasted into a terminal often carry spaces or other characters left unencoded; they are
// encoded rather than refused.
std::optional<QUrl> absoluteUrl(const QString &text)
{
    // Something like "notes.txt" has no scheme and so never counts as a link.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]*:"));
    if (!scheme.match(text).hasMatch())
        return std::nullopt;
    const QUrl url(text, QUrl::TolerantMode);
    if (!url.isValid() || url.isRelative())
        return std::nullopt;
    return url;
}

std::optional<QString> existingPath(const QString &text, const QString &workingDirectory)
{
    // Empty text would resolve to the working directory itself and share that.
    if (text.isEmpty())
        return std::nullopt;
    const QFileInfo info(QDir(workingDirectory), text);
    // A dangling symbolic link is not something to put on a shelf.
    if (!info.exists())
        return std::nullopt;
    // From "/tmp/x", "../a.txt" gives "/tmp/a.txt".
    return QDir::cleanPath(info.absoluteFilePath());
}

// Standard input comes in the locale's encoding; callers turn the result into UTF-8.
QString local(const QByteArray &bytes)
{
    return QString::fromLocal8Bit(bytes);
}

} // namespace

ShareArguments ShareArguments::parse(const QStringList &arguments, const QString &workingDirectory,
                                     const StandardInput &readStandardInput)
{
    ShareArguments result;
    bool inputUsed = false;
    // Standard input can be read once; a second "-" would silently share nothing.
    const auto takeInput = [&]() -> std::optional<QByteArray> {
        if (inputUsed) {
            result.usageError = QStringLiteral("standard input (\"-\") can be used only once");
            return std::nullopt;
        }
        inputUsed = true;
        // Without a reader, standard input counts as empty.
        return readStandardInput ? readStandardInput() : QByteArray();
    };

    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size() && result.usageError.isEmpty(); ++i) {
        const QString &argument = arguments[i];
        // Only the first "--" is the marker; a second one is looked up as a path.
        if (!optionsEnded && argument == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        // Returns at once: later arguments are not looked at, and things gathered before stay in
        // the result.
        if (!optionsEnded && (argument == QLatin1String("--help") || argument == QLatin1String("-h"))) {
            result.help = true;
            return result;
        }
        if (!optionsEnded && argument == QLatin1String("--version")) {
            result.version = true;
            return result;
        }
        if (!optionsEnded && (argument == QLatin1String("--image") || argument == QLatin1String("--text"))) {
            if (i + 1 >= arguments.size()) {
                result.usageError = QStringLiteral("%1 needs a value").arg(argument);
                break;
            }
            // The next argument is the value whatever it looks like: "--text --help" shares the
            // text "--help".
            const QString value = arguments[++i];
            const bool image = argument == QLatin1String("--image");
            QByteArray bytes;
            if (value == QLatin1String("-")) {
                const auto input = takeInput();
                if (!input)
                    break;
                // Image bytes pass through untouched, since decoding them as text would damage
                // them.
                bytes = image ? *input : local(*input).toUtf8();
            } else if (image) {
                QFile file(QFileInfo(QDir(workingDirectory), value).absoluteFilePath());
                if (!file.open(QIODevice::ReadOnly)) {
                    result.problems.append(QStringLiteral("cannot read the image %1: %2").arg(value, file.errorString()));
                    continue;
                }
                bytes = file.readAll();
            } else {
                bytes = value.toUtf8();
            }
            result.things.append(image ? SharedThing::image(bytes) : SharedThing::text(bytes));
            continue;
        }
        if (!optionsEnded && argument == QLatin1String("-")) {
            const auto input = takeInput();
            if (!input)
                break;
            const QString text = local(*input);
            const QString trimmed = text.trimmed();
            // The newline that usually ends piped input is trimmed for this test only. A URL with
            // a newline after it becomes a link, while "see" and a URL is two words and stays
            // text, shared with its white space.
            const bool oneWord = !trimmed.isEmpty() && !trimmed.contains(QRegularExpression(QStringLiteral("\\s")));
            const auto url = oneWord ? absoluteUrl(trimmed) : std::nullopt;
            // A file URL on standard input is shared as text, unlike one given as an argument.
            if (url && !url->isLocalFile())
                result.things.append(SharedThing::linkTo(*url));
            else
                result.things.append(SharedThing::text(text.toUtf8()));
            continue;
        }
        // A file that exists under such a name, say "-notes.txt", is shared without needing "--"
        // before it. After "--" an unknown "-x" is a problem, not a usage error.
        if (!optionsEnded && argument.startsWith(QLatin1Char('-')) && !existingPath(argument, workingDirectory)) {
            result.usageError = QStringLiteral("unknown option %1").arg(argument);
            break;
        }

        // Paths come before URLs, so an existing file named "mailto:x" is shared as a file.
        if (const auto path = existingPath(argument, workingDirectory)) {
            result.things.append(SharedThing::file(*path));
            continue;
        }
        if (const auto url = absoluteUrl(argument)) {
            if (url->isLocalFile()) {
                // toLocalFile() decodes the URL: "a%20b" is looked up as "a b".
                if (const auto path = existingPath(url->toLocalFile(), workingDirectory)) {
                    result.things.append(SharedThing::file(*path));
                    continue;
                }
                result.problems.append(QStringLiteral("no such file: %1").arg(url->toLocalFile()));
                continue;
            }
            result.things.append(SharedThing::linkTo(*url));
            continue;
        }
        result.problems.append(QStringLiteral("no such file, and not a link: %1").arg(argument));
    }
    return result;
}

QString ShareArguments::helpText()
{
    return QStringLiteral(
        "Usage: pondry-share [PATH | URL | - | --image FILE|- | --text TEXT|-]…\n"
        "Puts files, folders, links, images and text on a Pondry shelf.\n"
        "\n"
        "  PATH              a file or folder, shared as it is\n"
        "  URL               a link, saved as a .webloc file\n"
        "  -                 standard input: a link when it holds one URL, else text\n"
        "  --image FILE|-    an image, saved as Image.png\n"
        "  --text TEXT|-     text, saved as Text.txt\n"
        "  --                treat every later argument as a path or URL\n"
        "  -h, --help        this text\n"
        "  --version         the version of pondry-share\n");
}

} // namespace pondry

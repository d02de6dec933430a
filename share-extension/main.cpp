// pondry-share: puts files, folders, links, images and text on a Pondry shelf. The file
// manager's "Open With" entry starts it with paths; from a terminal it also takes links, text
// and images, on standard input too. It hands everything to the running Pondry (starting it when
// needed) through the desktop's pondry:// handler and links nothing of Pondry itself.

#include "ShareArguments.h"
#include "ShareFolder.h"
#include "ShareHandOff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

using namespace pondry;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();

    const ShareArguments parsed = ShareArguments::parse(arguments, QDir::currentPath(), [] {
        QFile input;
        if (!input.open(stdin, QIODevice::ReadOnly))
            return QByteArray();
        return input.readAll();
    });
    if (parsed.help) {
        std::fputs(qUtf8Printable(ShareArguments::helpText()), stdout);
        return 0;
    }
    if (!parsed.usageError.isEmpty()) {
        std::fprintf(stderr, "pondry-share: %s\nTry \"pondry-share --help\".\n", qUtf8Printable(parsed.usageError));
        return 2;
    }
    for (const QString &problem : parsed.problems)
        std::fprintf(stderr, "pondry-share: %s\n", qUtf8Printable(problem));
    if (parsed.things.isEmpty()) {
        if (parsed.problems.isEmpty())
            std::fprintf(stderr, "pondry-share: nothing to share\nTry \"pondry-share --help\".\n");
        return parsed.problems.isEmpty() ? 2 : 1;
    }

    const ShareHandOff::Result result = ShareHandOff::forwardSharedItems(parsed.things, ShareFolder::dataRoot());
    for (const QString &problem : result.problems)
        std::fprintf(stderr, "pondry-share: %s\n", qUtf8Printable(problem));
    if (result.url.isEmpty())
        return 1;

    // The desktop's handler starts Pondry when it is not running, and that Pondry stays: the
    // opener is left to run on its own, so the helper ends once the URL is on its way.
    if (!QProcess::startDetached(QStringLiteral("xdg-open"), {result.url})) {
        std::fprintf(stderr, "pondry-share: cannot run xdg-open to reach Pondry\n");
        return 1;
    }
    return result.problems.isEmpty() && parsed.problems.isEmpty() ? 0 : 1;
}

// pondry-share: puts files, folders, links, images and text on a Pondry shelf. The file
// managers' send-to entries start it with paths; from a terminal it also takes links, text and
// images, on standard input too. It hands everything to the running Pondry (starting it when
// needed) by running `pondry URL`, and links nothing of Pondry itself.

#include "ShareArguments.h"
#include "ShareFolder.h"
#include "ShareHandOff.h"
#include "PondryHandOff.h"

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
    if (parsed.version) {
        std::puts("pondry-share " PONDRY_VERSION);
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

    const QString pondry = PondryHandOff::findProgram(QCoreApplication::applicationDirPath());
    if (pondry.isEmpty()) {
        std::fprintf(stderr, "pondry-share: cannot find the pondry program, next to pondry-share or on PATH; "
                             "nothing was put on a shelf\n");
        return 1;
    }
    // `pondry URL` hands the URL to a running Pondry at once; one that is still running after
    // this wait is starting Pondry, which takes the URL when it is up.
    const QString error = PondryHandOff::run(pondry, result.url, 5000);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "pondry-share: %s\n", qUtf8Printable(error));
        return 1;
    }
    return result.problems.isEmpty() && parsed.problems.isEmpty() ? 0 : 1;
}

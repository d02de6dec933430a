// pondry-widget: a small window listing the saved and recently closed shelves that Pondry writes
// into "widget.json"; clicking a row brings that shelf under the pointer. It reads nothing else
// and links nothing of Pondry: its links go through the desktop's pondry:// handler.

#include "RecentProvider.h"
#include "RecentShelvesWidget.h"
#include "WidgetSymbol.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QIcon>
#include <QScreen>

#include <cstdio>

using namespace pondry;

namespace {

// The options, and the answers that need no window: help and the version are printed without
// a display, so that a terminal or a packaging check can ask for them anywhere.
int parseArguments(QCommandLineParser &parser, QString *size)
{
    parser.setApplicationDescription(QStringLiteral("Lists saved and recently closed Pondry shelves."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption sizeOption(QStringLiteral("size"), QStringLiteral("small (3 rows) or medium (6 rows)."),
                                        QStringLiteral("size"), QStringLiteral("small"));
    parser.addOption(sizeOption);
    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "pondry-widget: %s\nTry \"pondry-widget --help\".\n", qUtf8Printable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        std::fputs(qUtf8Printable(parser.helpText()), stdout);
        return 0;
    }
    if (parser.isSet(version)) {
        std::printf("pondry-widget %s\n", PONDRY_VERSION);
        return 0;
    }
    *size = parser.value(sizeOption);
    if (*size != QLatin1String("small") && *size != QLatin1String("medium")) {
        std::fprintf(stderr, "pondry-widget: --size is small or medium\n");
        return 2;
    }
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QString chosen;
    {
        QCoreApplication plain(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("pondry-widget"));
        QCoreApplication::setApplicationVersion(QStringLiteral(PONDRY_VERSION));
        QCommandLineParser parser;
        if (const int status = parseArguments(parser, &chosen); status >= 0)
            return status;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pondry-widget"));
    QApplication::setDesktopFileName(QStringLiteral("pondry-widget"));
    WidgetSymbol::ensureFallbackTheme();
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("pondry"), QIcon(QStringLiteral(":/pondry/pondry.svg"))));

    // Pondry writes a copy into this folder only once it exists.
    if (!RecentProvider::makeOwnFolder())
        std::fprintf(stderr, "pondry-widget: cannot create %s\n", qUtf8Printable(RecentProvider::ownFolder()));

    RecentShelvesWidget widget(chosen == QLatin1String("small") ? RecentShelvesView::Family::small
                                                                : RecentShelvesView::Family::medium,
                               RecentProvider::candidateFolders());
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        widget.move(area.right() - widget.width() - 24, area.top() + 24);
    }
    widget.show();
    return app.exec();
}

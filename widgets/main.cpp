// pondry-widget: a small window listing the saved and recently closed shelves that Pondry writes
// into "widget.json"; clicking a row brings that shelf under the pointer. It reads nothing else
// and links nothing of Pondry: its links go through the desktop's pondry:// handler.

#include "RecentProvider.h"
#include "RecentShelvesWidget.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QScreen>

#include <cstdio>

using namespace pondry;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("pondry-widget"));
    QApplication::setDesktopFileName(QStringLiteral("pondry-widget"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Lists saved and recently closed Pondry shelves."));
    parser.addHelpOption();
    const QCommandLineOption size(QStringLiteral("size"), QStringLiteral("small (3 rows) or medium (6 rows)."),
                                  QStringLiteral("size"), QStringLiteral("small"));
    parser.addOption(size);
    parser.process(app);
    const QString chosen = parser.value(size);
    if (chosen != QLatin1String("small") && chosen != QLatin1String("medium")) {
        std::fprintf(stderr, "pondry-widget: --size is small or medium\n");
        return 2;
    }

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

// Another program that copies: puts text on the clipboard together with extra formats (a
// password manager's secret marker, say), which xclip cannot offer at once, and keeps serving it
// until it is killed or its standard input closes. Prints "ready" once it owns the clipboard,
// and, with --report, "served FORMAT" each time another program reads a format of it.
//
//   pondry-test-copy [--report] [--format NAME=VALUE]... TEXT

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Says when a reader took what it offers: the reader saw this copy, whatever comes after it.
class ReportingData final : public QMimeData
{
public:
    bool report = false;

protected:
    QVariant retrieveData(const QString &format, QMetaType type) const override
    {
        if (report) {
            std::printf("served %s\n", qPrintable(format));
            std::fflush(stdout);
        }
        return QMimeData::retrieveData(format, type);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    auto *data = new ReportingData;
    QString text;
    const QStringList arguments = app.arguments().mid(1);
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        if (arguments.at(i) == QLatin1String("--report")) {
            data->report = true;
        } else if (arguments.at(i) == QLatin1String("--format") && i + 1 < arguments.size()) {
            const QString pair = arguments.at(++i);
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            data->setData(pair.left(eq), pair.mid(eq + 1).toUtf8());
        } else {
            text = arguments.at(i);
        }
    }
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data, QClipboard::Clipboard);
    QTimer::singleShot(0, [] {
        std::puts("ready");
        std::fflush(stdout);
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char byte;
        if (::read(STDIN_FILENO, &byte, 1) <= 0)
            app.quit();
    });
    return app.exec();
}

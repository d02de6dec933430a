// Copies a 1 GiB folder (64 files of 16 MiB) from a shelf into another folder through the
// quick-action executor, as "Copy to Folder…" does, and prints how long the copy took and the
// longest the GUI thread went without turning its event loop meanwhile (target: under 50 ms),
// against the same measurement with nothing running. The folder chooser is answered at once.
// Run on the offscreen platform unless another one is asked for; the files live under the
// folder named by TMPDIR.
#include "ShelfBench.h"

#include "Actions/ActionDialogs.h"
#include "Actions/ShelfActions.h"
#include "Common/AppModel.h"
#include "Shelves/ShelfViewModel.h"
#include "actions/ActionWorkers.h"
#include "platform/QtScreenProvider.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace pondry;
using namespace pondry::bench;

namespace {

constexpr int kFiles = 64;
constexpr qint64 kFileBytes = 16LL << 20;

class ChosenFolder final : public ActionDialogs
{
public:
    explicit ChosenFolder(QString folder) : m_folder(std::move(folder)) {}
    std::optional<QString> renameFile(const QString &, QWidget *) override { return std::nullopt; }
    std::optional<QString> chooseFolder(const QString &, const QString &, QWidget *) override { return m_folder; }

private:
    QString m_folder;
};

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir data;
    QTemporaryDir files;
    const QString source = files.filePath(QStringLiteral("Big Folder"));
    const QString target = files.filePath(QStringLiteral("Target"));
    QDir().mkpath(source);
    QDir().mkpath(target);

    std::printf("writing %d files of %lld MiB…\n", kFiles, kFileBytes >> 20);
    QByteArray block(1 << 20, Qt::Uninitialized);
    QRandomGenerator random(42);
    for (int i = 0; i < kFiles; ++i) {
        QFile file(source + QStringLiteral("/part %1.bin").arg(i, 2, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
            return 1;
        }
        for (qint64 written = 0; written < kFileBytes; written += block.size()) {
            random.fillRange(reinterpret_cast<quint32 *>(block.data()), block.size() / 4);
            file.write(block);
        }
    }

    AppModel model(data.path());
    QtScreenProvider screens;
    SilentAlerts alerts;
    AlertPresenter::setShared(std::make_unique<SilentAlerts>());
    ActionDialogs::setShared(std::make_unique<ChosenFolder>(target));
    ShelfActions executor;
    ShelfActionsInterface::setShared(&executor);
    const ShelfCoordinator::Environment env = shelfEnvironment(screens, alerts);
    ShelfCoordinator coordinator(model, env);
    const ShelfItem folder = ShelfItem::make(QUrl::fromLocalFile(source));
    const QUuid id = coordinator.newShelf({folder});
    auto *window = static_cast<ShelfWindowController *>(coordinator.controller(id));
    ShelfViewModel *vm = window->viewModel();

    const double idle = longestStall([] { return false; }, 2000);

    QElapsedTimer copying;
    copying.start();
    bool finished = false;
    QObject::connect(vm, &ShelfViewModel::notificationChanged, vm, [&] {
        if (vm->notification() && vm->notification()->startsWith(QStringLiteral("Copied")))
            finished = true;
    });
    vm->perform(ActionID::copyToFolder, QList<ShelfItem>{folder});
    const double stall = longestStall([&] { return finished; }, 600000);
    const double seconds = copying.elapsed() / 1000.0;
    ActionWorkers::pool()->waitForDone();

    qint64 copied = 0;
    for (const QFileInfo &info : QDir(target + QStringLiteral("/Big Folder")).entryInfoList(QDir::Files))
        copied += info.size();
    std::printf("copied %.2f GiB in %.1f s (%s)\n", copied / double(1LL << 30), seconds,
                finished ? qPrintable(*vm->notification()) : "did not finish");
    std::printf("longest GUI-thread stall while copying: %.1f ms (target under 50 ms; %.1f ms with nothing running)\n",
                stall, idle);
    AlertPresenter::setShared(nullptr);
    ActionDialogs::setShared(nullptr);
    return finished && copied == kFiles * kFileBytes ? 0 : 1;
}

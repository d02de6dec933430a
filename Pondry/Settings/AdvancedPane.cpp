/*
 * Lists the data folders with their sizes and lets each be revealed or emptied, plus a switch for
 * the diagnostic log. Showing the pane starts a measurement on a worker thread; its result comes
 * back through a future watcher, is kept in m_sizes and is then written into the labels. Emptying
 * also runs on a worker and ends by measuring again, so the labels follow what is on disk. Several
 * measurements can overlap, and a generation counter lets only the newest one reach the labels.
 */
#include "Settings/AdvancedPane.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"
#include "model/FileSize.h"
#include "platform/Desktop.h"

#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

using Kind = AppFolders::Kind;

const QList<Kind> &AdvancedPane::kinds()
{
    // One list drives the rows, the measurement and the label update, so a kind left out here has
    // no row and no size. The measuring worker reads it too, which works because it is constant
    // and C++ initialises function statics once, even across threads.
    static const QList<Kind> all{Kind::temporary,    Kind::archives,      Kind::textFiles,
                                 Kind::clipboardImages, Kind::promises, Kind::shortcuts,
                                 Kind::actionsOutput, Kind::logs,      Kind::screenshots,
                                 Kind::deviceInbox};
    return all;
}

bool AdvancedPane::asksBeforeEmptying(Kind kind)
{
    // The other six kinds in the list are emptied at once, without a question.
    return kind == Kind::temporary || kind == Kind::textFiles || kind == Kind::clipboardImages
           || kind == Kind::deviceInbox;
}

AdvancedPane::AdvancedPane(const SettingsEnvironment &environment, QWidget *parent)
    : SettingsForm(*environment.model, parent)
    , m_environment(environment)
{
    addSection(tr("Pondry's Folders"));
    addNote(tr("Pondry keeps the files it makes in these folders. See how much space each one takes and empty it."));
    for (Kind kind : kinds()) {
        const QString raw = json::toString(kind);
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("folder:") + raw);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *name = new QLabel(AppFolders::title(kind));
        name->setTextFormat(Qt::PlainText);
        QLabel *description = TextStyle::label(AppFolders::description(kind), TextStyle::Style::caption,
                                               TextStyle::Tone::secondary);
        description->setWordWrap(true);
        texts->addWidget(name);
        texts->addWidget(description);
        QLabel *size = TextStyle::label(tr("Calculating…"), TextStyle::Style::body, TextStyle::Tone::secondary);
        size->setObjectName(QStringLiteral("size"));
        size->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        size->setMinimumWidth(size->fontMetrics().horizontalAdvance(QStringLiteral("Calculating…")) + 4);
        // Keyed by the enum's integer value; lookups must use the same cast. The row owns the
        // label, the hash only points to it.
        m_sizeLabels.insert(int(kind), size);
        auto *reveal = new QToolButton;
        reveal->setObjectName(QStringLiteral("reveal"));
        reveal->setAutoRaise(true);
        reveal->setIcon(tintedSymbol(QStringLiteral("magnifyingglass"), palette().color(QPalette::ButtonText)));
        if (reveal->icon().isNull())
            reveal->setText(tr("Show"));
        reveal->setToolTip(tr("Show this folder in the file manager"));
        auto *emptyButton = new QPushButton(tr("Empty"));
        emptyButton->setObjectName(QStringLiteral("empty"));
        emptyButton->setFlat(true);
        // The kind is captured by value because the loop variable is gone by the time a button is
        // clicked.
        connect(reveal, &QToolButton::clicked, this, [this, kind] { showInFileManager(kind); });
        connect(emptyButton, &QPushButton::clicked, this, [this, kind] { empty(kind); });
        layout->addLayout(texts, 1);
        layout->addWidget(size);
        layout->addWidget(reveal);
        layout->addWidget(emptyButton);
        addWidget(row);
    }

    addSection(tr("Diagnostics"));
    addSwitch(tr("Write a diagnostic log"), QStringLiteral("fileLogging"), settingsField(&AppSettings::fileLogging));
}

void AdvancedPane::showEvent(QShowEvent *event)
{
    SettingsForm::showEvent(event);
    refreshSizes();
}

void AdvancedPane::refreshSizes()
{
    // Each call takes a new number. If showing the pane started run 1 and an emptying started run
    // 2, run 1 finishes with 1 != 2 and its outdated sizes are dropped. The counter is touched
    // only on the GUI thread, so it needs no lock.
    const int generation = ++m_generation;
    const AppFolders folders = model().folders();
    auto *watcher = new QFutureWatcher<QMap<Kind, qint64>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, generation] {
        watcher->deleteLater();
        // A later measurement (after an emptying) wins over one still running.
        if (generation != m_generation)
            return;
        m_sizes = watcher->result();
        showSizes();
        Q_EMIT sizesChanged();
    });
    // The worker gets its own copy of the folders and never touches the pane. If the pane is
    // destroyed meanwhile, its child watcher goes too and the result is not delivered.
    watcher->setFuture(QtConcurrent::run([folders] {
        QMap<Kind, qint64> out;
        for (Kind kind : kinds())
            out.insert(kind, folders.size(kind));
        return out;
    }));
}

void AdvancedPane::showSizes()
{
    for (Kind kind : kinds()) {
        QLabel *label = m_sizeLabels.value(int(kind));
        const auto it = m_sizes.constFind(kind);
        // Earlier sizes stay visible while a new measurement runs, so the waiting text appears
        // only before the first result.
        label->setText(it == m_sizes.constEnd() ? tr("Calculating…") : FileSize::formatted(*it));
    }
}

void AdvancedPane::showInFileManager(Kind kind)
{
    if (m_environment.desktop)
        m_environment.desktop->reveal({model().folders().folder(kind)});
}

void AdvancedPane::empty(Kind kind)
{
    if (asksBeforeEmptying(kind)) {
        const int answer = m_environment.alerts->run(
            {tr("Empty “%1”?").arg(AppFolders::title(kind)),
             tr("Recent shelves may contain files from this folder. They will no longer be available."),
             {tr("Empty Folder"), tr("Cancel")},
             Alert::Style::warning});
        // Answer 0 stands for the first button, "Empty Folder"; any other answer leaves the folder
        // untouched.
        if (answer != 0)
            return;
    }
    const AppFolders folders = model().folders();
    auto *watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        // A folder that could not be emptied completely shows what is left.
        refreshSizes();
    });
    watcher->setFuture(QtConcurrent::run([folders, kind] { (void)folders.empty(kind); }));
}

} // namespace pondry

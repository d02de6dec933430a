/*
 * Builds the settings page for the clipboard history and keeps it in step with the settings and
 * the history. An edit copies the model's settings, changes one field and hands the copy back;
 * pausing, clearing and showing the shelf go straight to the history. In the other direction,
 * change signals from both lead to one refresh that reloads the controls with their signals
 * blocked. Two parts take a longer path: a limit that would drop entries is held until the field
 * is left and an alert confirmed, and program names are loaded in the background and then replace
 * the bare window classes.
 */
#include "Watchers/ClipboardPane.h"

#include "Common/AlertPresenter.h"
#include "Common/AppModel.h"
#include "Common/FormSection.h"
#include "Common/TextStyle.h"
#include "Settings/SettingsForm.h"
#include "Watchers/ClipboardHistory.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

ClipboardPane::ClipboardPane(AppModel &model, ClipboardHistory &history, ApplicationCatalog *applications,
                             ApplicationChooser chooser, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_history(history)
    , m_chooser(std::move(chooser))
{
    // Without a chooser from the caller, the built-in dialog is used, with the pane as its parent.
    if (!m_chooser)
        m_chooser = [this](const QList<ApplicationInfo> &known) { return chooseApplication(this, known); };

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);

    QVBoxLayout *layout = FormSection::append(outer, tr("Clipboard History"));
    m_enabled = new QCheckBox(tr("Keep clipboard history"));
    m_enabled->setObjectName(QStringLiteral("clipboardHistoryEnabled"));
    // The settings are read afresh at each toggle and written back whole, so changes made
    // elsewhere since the pane opened are kept.
    connect(m_enabled, &QCheckBox::toggled, this, [this](bool on) {
        AppSettings settings = m_model.settings();
        settings.clipboardHistoryEnabled = on;
        m_model.setSettings(settings);
    });
    layout->addWidget(m_enabled);

    m_limit = new QSpinBox;
    m_limit->setObjectName(QStringLiteral("clipboardHistoryLimit"));
    // The range is set before valueChanged is connected: raising the minimum moves the spin box
    // from its initial 0 to 10, and a connected slot would take that for an edit by the user.
    m_limit->setRange(int(ClipboardHistory::minimumLimit), int(ClipboardHistory::maximumLimit));
    m_limit->setSingleStep(10);
    m_limit->setPrefix(tr("Keep the last "));
    m_limit->setSuffix(tr(" items"));
    connect(m_limit, &QSpinBox::valueChanged, this, &ClipboardPane::limitEdited);
    connect(m_limit, &QSpinBox::editingFinished, this, &ClipboardPane::commitLimit);
    layout->addWidget(m_limit, 0, Qt::AlignLeft);

    m_paused = new QCheckBox(tr("Pause"));
    m_paused->setObjectName(QStringLiteral("paused"));
    connect(m_paused, &QCheckBox::toggled, &m_history, &ClipboardHistory::setPaused);
    layout->addWidget(m_paused);

    auto *caption = TextStyle::label(
        tr("Pondry never records content marked as concealed (passwords) or copied from the apps below."),
        TextStyle::Style::caption, TextStyle::Tone::secondary);
    caption->setWordWrap(true);
    layout->addWidget(caption);

    auto *buttons = new QHBoxLayout;
    m_show = new QPushButton(tr("Show History Shelf"));
    m_show->setObjectName(QStringLiteral("showHistoryShelf"));
    connect(m_show, &QPushButton::clicked, &m_history, &ClipboardHistory::showHistoryShelf);
    m_clear = new QPushButton(tr("Clear History"));
    m_clear->setObjectName(QStringLiteral("clearHistory"));
    connect(m_clear, &QPushButton::clicked, &m_history, &ClipboardHistory::clear);
    m_count = TextStyle::label({}, TextStyle::Style::body, TextStyle::Tone::secondary);
    m_count->setObjectName(QStringLiteral("count"));
    buttons->addWidget(m_show);
    buttons->addWidget(m_clear);
    buttons->addWidget(m_count);
    buttons->addStretch();
    layout->addLayout(buttons);

    QVBoxLayout *ignoredLayout = FormSection::append(outer, tr("Never Record From These Apps"));
    // The rows have a layout of their own, so it can be emptied and refilled without touching the
    // add button below it.
    m_ignoredRows = new QVBoxLayout;
    m_ignoredRows->setSpacing(2);
    ignoredLayout->addLayout(m_ignoredRows);
    auto *add = new QPushButton(tr("Add Application\u2026"));
    add->setObjectName(QStringLiteral("addApplication"));
    connect(add, &QPushButton::clicked, this, &ClipboardPane::addApplication);
    auto *addRow = new QHBoxLayout;
    addRow->addWidget(add);
    addRow->addStretch();
    ignoredLayout->addLayout(addRow);
    outer->addStretch();

    connect(&m_model, &AppModel::settingsChanged, this, &ClipboardPane::refresh);
    connect(&m_history, &ClipboardHistory::entriesChanged, this, &ClipboardPane::refresh);
    connect(&m_history, &ClipboardHistory::pausedChanged, this, &ClipboardPane::refresh);
    // Fills the controls for the first time; no program names are loaded yet, so ignored programs
    // appear by window class.
    refresh();

    // Names for the listed classes come from the desktop entries, which are read off the GUI
    // thread; until then a class shows as itself.
    if (applications) {
        auto *watcher = new QFutureWatcher<QList<ApplicationInfo>>(this);
        // Connected before setFuture, so that a run that ends quickly is not missed. The slot runs
        // in the pane's thread, so m_known is only touched there.
        connect(watcher, &QFutureWatcher<QList<ApplicationInfo>>::finished, this, [this, watcher] {
            m_known = watcher->result();
            watcher->deleteLater();
            // showIgnored returns early when the class list is unchanged; forgetting the shown
            // list makes it rebuild the rows with the names just loaded.
            m_shownIgnored.clear();
            showIgnored();
        });
        // The worker holds only the bare pointer, so the catalogue has to outlive the run.
        watcher->setFuture(QtConcurrent::run([applications] { return applications->applications(); }));
    }
}

void ClipboardPane::refresh()
{
    const AppSettings &settings = m_model.settings();
    {
        // Unblocked, setChecked would emit toggled and write the settings again from within a
        // refresh.
        const QSignalBlocker blocker(m_enabled);
        m_enabled->setChecked(settings.clipboardHistoryEnabled);
    }
    {
        // A hand-edited limit shows as the history uses it, and is not written back unless
        // the user changes it.
        const QSignalBlocker blocker(m_limit);
        m_limit->setValue(int(ClipboardHistory::effectiveLimit(settings.clipboardHistoryLimit)));
    }
    {
        const QSignalBlocker blocker(m_paused);
        m_paused->setChecked(m_history.paused());
    }
    const int count = m_history.entryCount();
    m_show->setEnabled(count > 0);
    m_clear->setEnabled(count > 0);
    m_count->setText(tr("%1 items").arg(count));
    showIgnored();
}

// Runs at each step of the field. With a limit of 50 and 30 entries, 40 is stored at once because
// nothing would be dropped, while 20 is only remembered. Going back up to 30 discards the
// remembered value and stores 30.
void ClipboardPane::limitEdited(int value)
{
    const qint64 current = ClipboardHistory::effectiveLimit(m_model.settings().clipboardHistoryLimit);
    // Stepping down through a few values must not ask at each step: a limit that would drop
    // entries waits until the field is left or Return is pressed.
    if (value < current && value < m_history.entryCount()) {
        m_pendingLimit = value;
        return;
    }
    m_pendingLimit.reset();
    storeLimit(value);
}

void ClipboardPane::commitLimit()
{
    // editingFinished also comes when the field merely loses focus, with no limit waiting.
    if (!m_pendingLimit)
        return;
    const int value = *m_pendingLimit;
    // Cleared before the alert is shown, so another editingFinished while it is open finds nothing
    // to ask about.
    m_pendingLimit.reset();
    // Counted anew, since the history may have changed since the edit: 30 entries and a limit of
    // 20 give 10 to drop, but after a clear the result is -20 and the limit is stored without
    // asking.
    const int dropped = m_history.entryCount() - value;
    if (dropped <= 0) {
        storeLimit(value);
        return;
    }
    Alert alert;
    alert.message = tr("Keep only the last %1 items?").arg(value);
    alert.informativeText = tr("The %n oldest items will be removed from the clipboard history with the next copy.",
                               nullptr, dropped);
    alert.buttons = {tr("Keep %1 Items").arg(value), tr("Cancel")};
    alert.style = Alert::Style::warning;
    // The answer arrives through a callback, and the pane may have been destroyed by then.
    QPointer<ClipboardPane> self(this);
    AlertPresenter::shared().show(alert, [self, value](int answer) {
        if (!self)
            return;
        // 0 is the first entry of alert.buttons, the one that keeps the new limit; reordering the
        // buttons would reverse the answer.
        if (answer == 0)
            self->storeLimit(value);
        else
            self->refresh(); // the field shows the limit that stays
    });
}

void ClipboardPane::storeLimit(int value)
{
    AppSettings settings = m_model.settings();
    // Compares with the raw stored number, not the effective one: a hand-edited 5 shows as 10, and
    // storing 10 still replaces it.
    if (settings.clipboardHistoryLimit == value)
        return;
    settings.clipboardHistoryLimit = value;
    m_model.setSettings(settings);
}

void ClipboardPane::showIgnored()
{
    const QStringList classes = m_model.settings().clipboardHistoryIgnoredApps;
    // refresh also runs whenever the history's entries change, so the rows are rebuilt only when
    // the list differs from the one shown.
    if (classes == m_shownIgnored)
        return;
    m_shownIgnored = classes;
    while (QLayoutItem *item = m_ignoredRows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    for (const QString &windowClass : classes) {
        // The class itself stands in when no known program has it; otherwise the first match gives
        // the name.
        QString name = windowClass;
        for (const ApplicationInfo &app : std::as_const(m_known)) {
            if (app.windowClass == windowClass) {
                name = app.name;
                break;
            }
        }
        auto *row = new QWidget;
        row->setObjectName(QStringLiteral("ignored:") + windowClass);
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(0, 0, 0, 0);
        auto *label = TextStyle::label(name, TextStyle::Style::body, TextStyle::Tone::primary, false, row);
        label->setToolTip(windowClass);
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("remove"));
        remove->setAutoRaise(true);
        // The theme's icon is drawn for light backgrounds: inked in the text colour, it shows in
        // a dark palette too.
        remove->setIcon(tintedSymbol(QStringLiteral("minus.circle"), palette().color(QPalette::WindowText)));
        // Shown in place of the icon if there is none.
        remove->setText(QStringLiteral("\u2212"));
        // Names the program, so that a screen reader can tell the otherwise identical buttons
        // apart.
        remove->setAccessibleName(tr("Remove %1").arg(name));
        connect(remove, &QToolButton::clicked, this, [this, windowClass] {
            // Starts from the list as it is at the click, not as it was when the row was built.
            QStringList remaining = m_model.settings().clipboardHistoryIgnoredApps;
            remaining.removeAll(windowClass);
            setIgnored(remaining);
        });
        rowLayout->addWidget(label);
        rowLayout->addStretch();
        rowLayout->addWidget(remove);
        m_ignoredRows->addWidget(row);
    }
}

void ClipboardPane::setIgnored(const QStringList &classes)
{
    AppSettings settings = m_model.settings();
    settings.clipboardHistoryIgnoredApps = classes;
    m_model.setSettings(settings);
}

void ClipboardPane::addApplication()
{
    const std::optional<QString> chosen = m_chooser(m_known);
    // Input of nothing but spaces counts as cancelling.
    if (!chosen || chosen->trimmed().isEmpty())
        return;
    // Listed again when already there, as the list allows.
    QStringList classes = m_model.settings().clipboardHistoryIgnoredApps;
    classes.append(chosen->trimmed());
    setIgnored(classes);
}

std::optional<QString> ClipboardPane::chooseApplication(QWidget *parent, const QList<ApplicationInfo> &known)
{
    QStringList choices;
    // Choices keep the order of the known programs, which the lookup below relies on. A program
    // "Editor" with class "editor" reads "Editor (editor)"; when both are the same, the name
    // stands alone.
    for (const ApplicationInfo &app : known)
        choices.append(app.name == app.windowClass ? app.name : QStringLiteral("%1 (%2)").arg(app.name, app.windowClass));
    bool ok = false;
    // The box is editable, so the result may be text that is not among the choices.
    const QString picked = QInputDialog::getItem(parent, tr("Add Application"),
                                                 tr("Program, or its window class:"), choices, 0, true, &ok);
    if (!ok)
        return std::nullopt;
    // Maps the label back to its program by position: "Editor (editor)" yields "editor". Typed
    // text that matches no label is returned below as the window class itself.
    const qsizetype index = choices.indexOf(picked);
    if (index >= 0)
        return known.at(index).windowClass;
    return picked;
}

} // namespace pondry

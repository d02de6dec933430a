/*
 * Builds one recorder row per keyboard action and keeps the rows in step with the stored
 * shortcuts. A recorder reports a new combination to assign(), which clears the old message,
 * validates and then either stores the combination or shows why it was refused. Refreshing reads
 * the stored shortcuts back into the recorders. Row titles are updated separately, whenever the
 * library changes, because some of them name an open shelf.
 */
#include "Settings/KeyboardPane.h"

#include "Common/AppModel.h"
#include "Common/ShellServices.h"
#include "Common/WaylandSession.h"
#include "Settings/ShortcutRecorder.h"
#include "model/ShortcutValidation.h"

#include <QLabel>

namespace pondry {

namespace {

QString groupTitle(KeyboardAction::Group group)
{
    return json::toString(group);
}

} // namespace

KeyboardPane::KeyboardPane(const SettingsEnvironment &environment, QWidget *parent)
    : SettingsForm(*environment.model, parent)
    , m_environment(environment)
{
    if (WaylandSession::detected()) {
        addSection();
        addNote(WaylandSession::shortcutsNote())->setObjectName(QStringLiteral("waylandNote"));
    }
    addSection();
    m_problem = new QLabel;
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    QPalette red = m_problem->palette();
    red.setColor(QPalette::WindowText, QColor(0xD7, 0x3A, 0x3A));
    m_problem->setPalette(red);
    addWidget(m_problem);
    // Read only after addWidget has given the label its parent. Hiding that parent instead of the
    // label keeps an empty section from taking up space.
    QWidget *problemSection = m_problem->parentWidget();
    problemSection->hide();

    ShellServices *services = m_environment.services;
    // Looks up the hot key centre at each call, so one set or replaced later is still found;
    // without services the result is null.
    const auto hotKeys = [services]() -> HotKeyCenterInterface * { return services ? services->hotKeys : nullptr; };
    const std::vector<KeyboardAction> actions = KeyboardAction::allCases();
    // This list sets the order of the sections, and allCases() the order inside each one. An
    // action whose group is not named here gets no row.
    for (KeyboardAction::Group group : {KeyboardAction::Group::shelves, KeyboardAction::Group::frontShelf,
                                        KeyboardAction::Group::screenshots, KeyboardAction::Group::goTo}) {
        addSection(groupTitle(group));
        for (KeyboardAction action : actions) {
            if (action.group() != group)
                continue;
            auto *recorder = new ShortcutRecorder(hotKeys);
            recorder->setObjectName(action.rawValue());
            // The action is captured by value, as the recorder outlives the loop.
            recorder->setOnChange([this, action](const std::optional<KeyCombo> &combo) { assign(combo, action); });
            m_labels.insert(action, addRow(action.title(), recorder));
            m_recorders.insert(action, recorder);
        }
    }
    onRefresh([this] {
        const QMap<QString, KeyCombo> &shortcuts = settingsNow().shortcuts;
        for (auto it = m_recorders.cbegin(); it != m_recorders.cend(); ++it) {
            const auto stored = shortcuts.constFind(it.key().rawValue());
            // An action without a stored entry clears its recorder, so a removed shortcut does not
            // linger on screen.
            it.value()->setCombo(stored == shortcuts.constEnd() ? std::nullopt : std::optional<KeyCombo>(*stored));
        }
    });

    addSection();
    addPicker<ShelfArrangement::Style>(tr("Arrange Shelves style"), QStringLiteral("arrangeStyle"),
                                       settingsField(&AppSettings::arrangeStyle),
                                       {{tr("Grid"), ShelfArrangement::Style::grid},
                                        {tr("Stack"), ShelfArrangement::Style::stack}});
    addNote(tr("Global shortcuts work in every app. They need at least one of Ctrl, Alt or Super (function keys "
               "work alone)."));

    // Runs after the rows exist, because it walks m_labels; the rows were created with the plain
    // action titles.
    refreshTitles();
    connect(&model(), &AppModel::libraryChanged, this, &KeyboardPane::refreshTitles);
}

QString KeyboardPane::problem() const
{
    return m_problem->text();
}

void KeyboardPane::setProblem(const QString &message)
{
    m_problem->setText(message);
    m_problem->parentWidget()->setVisible(!message.isEmpty());
}

QString KeyboardPane::rowTitle(KeyboardAction action) const
{
    const std::optional<int> number = action.shelfNumber();
    if (!number)
        return action.title();
    const QList<Shelf> &open = model().library().open;
    // Shelf numbers start at 1 and list positions at 0. With two shelves open, number 2 reads
    // index 1, while number 3 gives index 2, which is out of range, so the plain title is
    // returned.
    const int index = *number - 1;
    if (index < 0 || index >= open.size())
        return action.title();
    return action.title() + QStringLiteral(" (") + open.at(index).displayName(true) + u')';
}

void KeyboardPane::refreshTitles()
{
    for (auto it = m_labels.cbegin(); it != m_labels.cend(); ++it)
        it.value()->setText(rowTitle(it.key()));
}

void KeyboardPane::assign(const std::optional<KeyCombo> &combo, KeyboardAction action)
{
    // Clears the previous refusal first, so a message does not outlast the next successful change.
    setProblem({});
    if (!combo) {
        // Removes the entry rather than storing an empty one; the refresh treats a missing key as
        // no shortcut.
        change([&](AppSettings &s) { s.shortcuts.remove(action.rawValue()); });
        return;
    }
    // The action is passed along with the stored shortcuts, so the check knows which entry is
    // being assigned. Both refusals below return before change(), leaving the settings as they
    // were.
    const ShortcutValidation verdict = ShortcutValidation::validate(*combo, action, settingsNow().shortcuts);
    switch (verdict.kind) {
    case ShortcutValidation::Kind::needsModifier:
        setProblem(combo->displayString()
                   + tr(": add Ctrl, Alt or Super so the shortcut doesn't interfere with typing."));
        return;
    case ShortcutValidation::Kind::conflict:
        // Both values go into a single arg() call, so a percent sign in the combination is not
        // taken for the second placeholder. conflictingAction is read only for this verdict.
        setProblem(tr("%1 is already used for “%2”.").arg(combo->displayString(), verdict.conflictingAction->title()));
        return;
    case ShortcutValidation::Kind::ok:
        change([&](AppSettings &s) { s.shortcuts.insert(action.rawValue(), *combo); });
        return;
    }
}

} // namespace pondry

#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include "model/KeyCombo.h"
#include "model/KeyboardAction.h"

#include <QHash>

#include <optional>

class QLabel;

namespace pondry {

class ShortcutRecorder;

// Every global shortcut, grouped as the actions are, each with a recorder that records, replaces
// or clears it; a combination without Ctrl, Alt or Super (function keys excepted) or one that
// another action uses is refused with a message. Also the layout of "Arrange Shelves". The hot
// keys follow the stored shortcuts through the shell's settings observer.
class KeyboardPane : public SettingsForm
{
    Q_OBJECT

public:
    explicit KeyboardPane(const SettingsEnvironment &environment, QWidget *parent = nullptr);

    // A recorder's report for an action: none clears it; a combination is checked, then stored.
    void assign(const std::optional<KeyCombo> &combo, KeyboardAction action);
    // The row's label: the action's title, and for "Go to Shelf n" the name of the n-th open
    // shelf in parentheses when there is one.
    QString rowTitle(KeyboardAction action) const;

    // The message shown at the top, empty when there is none.
    QString problem() const;
    ShortcutRecorder *recorder(KeyboardAction action) const { return m_recorders.value(action); }
    QLabel *rowLabel(KeyboardAction action) const { return m_labels.value(action); }

private:
    void setProblem(const QString &message);
    void refreshTitles();

    SettingsEnvironment m_environment;
    QLabel *m_problem = nullptr;
    QHash<KeyboardAction, ShortcutRecorder *> m_recorders;
    QHash<KeyboardAction, QLabel *> m_labels;
};

} // namespace pondry

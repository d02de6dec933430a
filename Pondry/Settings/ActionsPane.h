#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include "actions/ActionDescriptor.h"

#include <QStringList>

class QCheckBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace pondry {

// The quick-action lists: the actions of the drag-over grid (the Quick Actions section) and the
// favourites that a shelf's item menu lists first.
class ActionsPane : public SettingsForm
{
    Q_OBJECT

public:
    static constexpr int maxQuickActions = 8;

    explicit ActionsPane(const SettingsEnvironment &environment, QWidget *parent = nullptr);

    // The pane followed by another widget (the custom scripts), as the shell registers it for
    // the Actions section.
    static QWidget *stackedWith(const SettingsEnvironment &environment, QWidget *below);

    // The grid's actions as shown: stored order, repeats and non-item actions dropped, at most 8.
    QList<ActionDescriptor> chosen() const;
    // The item actions not chosen, without the links of services this copy cannot use.
    QList<ActionDescriptor> candidates() const;
    // Raw identifiers of the share actions whose service is unavailable.
    QStringList unavailableServiceActions() const;

    // Each edit stores the list as shown with the one change.
    void move(int index, int offset);
    void remove(ActionID id);
    void add(const ActionDescriptor &descriptor);

    bool isFavorite(const ActionDescriptor &descriptor) const;
    // On: the action becomes the last favourite. Off: every copy of it goes.
    void setFavorite(const ActionDescriptor &descriptor, bool on);

    static QString footerText(int chosenCount);

    QPushButton *addButton() const { return m_add; }

private:
    void rebuildQuickRows();
    void storeQuickActions(const QStringList &list);

    SettingsEnvironment m_environment;
    QCheckBox *m_keepOpen = nullptr;
    QWidget *m_quickRows = nullptr;
    QVBoxLayout *m_quickRowsLayout = nullptr;
    QPushButton *m_add = nullptr;
    QLabel *m_footer = nullptr;
    QStringList m_shownQuickActions;
    bool m_built = false;
};

} // namespace pondry

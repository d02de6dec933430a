#pragma once

#include "actions/CustomScript.h"

#include <QList>
#include <QWidget>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace pondry {

class AppModel;

// The "Your Scripts" section of the Actions settings pane: the switch that offers scripts in
// the shelves' menus, the scripts in the folder, and buttons to open the folder and to read it
// again. The list is read when the pane is shown and on Reload; it does not follow the folder.
class ScriptsPane final : public QWidget
{
    Q_OBJECT

public:
    explicit ScriptsPane(AppModel &model, QWidget *parent = nullptr);

    const QList<CustomScript> &scripts() const { return m_scripts; }

    // Reads the scripts folder again.
    void reload();
    // Creates the folder with its example when it is missing, then opens it in the file manager.
    void manage();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showScripts();

    AppModel &m_model;
    QList<CustomScript> m_scripts;
    QCheckBox *m_enabled = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace pondry

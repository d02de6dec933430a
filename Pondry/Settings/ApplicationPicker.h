#pragma once

#include "platform/ApplicationCatalog.h"

#include <QDialog>
#include <QList>
#include <QString>

class QDialogButtonBox;
class QLabel;
class QListWidget;

namespace pondry {

// Chooses one application from the catalogue, which is read off the GUI thread while the
// dialog shows "Loading…".
class ApplicationPicker : public QDialog
{
    Q_OBJECT

public:
    explicit ApplicationPicker(ApplicationCatalog &catalog, QWidget *parent = nullptr);

    // The window class of the chosen application; empty until one is chosen.
    QString chosenClass() const;
    QListWidget *list() const { return m_list; }
    QDialogButtonBox *buttons() const { return m_buttons; }

Q_SIGNALS:
    void loaded();

private:
    void fill(const QList<ApplicationInfo> &applications);

    QListWidget *m_list = nullptr;
    QLabel *m_status = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};

} // namespace pondry

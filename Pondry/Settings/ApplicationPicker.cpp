/*
 * Shows a dialog listing the installed applications and lets one be selected. The constructor
 * builds an empty list and starts reading the catalogue on a worker thread; when that finishes,
 * the rows are filled in on the GUI thread and loaded() is emitted. The caller reads the selected
 * window class after the dialog is accepted.
 */
#include "Settings/ApplicationPicker.h"

#include "Common/TextStyle.h"

#include <QDialogButtonBox>
#include <QFutureWatcher>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace pondry {

ApplicationPicker::ApplicationPicker(ApplicationCatalog &catalog, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(tr("Add Application"));
    resize(420, 440);
    auto *layout = new QVBoxLayout(this);
    m_status = TextStyle::label(tr("Loading…"), TextStyle::Style::caption, TextStyle::Tone::secondary);
    m_list = new QListWidget;
    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    m_buttons->button(QDialogButtonBox::Ok)->setText(tr("Select application"));
    // Stays disabled until a row is selected, so the button cannot accept an empty choice.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(false);
    layout->addWidget(m_status);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Focus alone makes a row current without choosing it: only a selected row is a choice.
    connect(m_list, &QListWidget::itemSelectionChanged, this, [this] {
        m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_list->selectedItems().isEmpty());
    });
    connect(m_list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);

    auto *watcher = new QFutureWatcher<QList<ApplicationInfo>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        fill(watcher->result());
        watcher->deleteLater();
    });
    // The worker holds a reference, not a copy, so the catalogue must outlive this read even when
    // the dialog is closed early.
    watcher->setFuture(QtConcurrent::run([&catalog] { return catalog.applications(); }));
}

void ApplicationPicker::fill(const QList<ApplicationInfo> &applications)
{
    for (const ApplicationInfo &app : applications) {
        // A name "Files" with class "org.files" shows as "Files (org.files)"; when both are equal
        // the text appears once.
        auto *item = new QListWidgetItem(app.name == app.windowClass ? app.name
                                                                     : app.name + QStringLiteral(" (")
                                                                           + app.windowClass + u')');
        // The class is kept beside the text, since chosenClass() cannot recover it reliably from
        // the label.
        item->setData(Qt::UserRole, app.windowClass);
        m_list->addItem(item);
    }
    // Replaces the loading text in every case, but stays visible only when the list is empty.
    m_status->setText(tr("No applications found."));
    m_status->setVisible(applications.isEmpty());
    Q_EMIT loaded();
}

QString ApplicationPicker::chosenClass() const
{
    const QList<QListWidgetItem *> selected = m_list->selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->data(Qt::UserRole).toString();
}

} // namespace pondry

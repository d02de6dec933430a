#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

class QCheckBox;
class QLabel;
class QListWidget;
class QVBoxLayout;

namespace pondry {

class AppModel;
class S3Form;
class ServiceRegistry;

// The Services section of the settings window: the services this copy offers in the user's
// order (drag to reorder), and for the one selected whether it shows among the shelf actions,
// its sign-in or its settings. Everything shown comes from the registry and the settings and
// follows their changes; only the selection is the pane's own.
class ServicesPane : public QWidget
{
    Q_OBJECT

public:
    ServicesPane(ServiceRegistry &registry, AppModel &model, QWidget *parent = nullptr);

    const std::optional<QString> &selected() const { return m_selected; }
    void select(const std::optional<QString> &serviceID);

    QListWidget *serviceList() const { return m_list; }
    // Whether the row's dot shows the service ready to upload from the shelves.
    static bool dotIsLit(ServiceRegistry &registry, AppModel &model, const QString &serviceID);
    // A drop of the list's rows before the row `destinationRow` (the row count for the end).
    void moveRows(const QList<int> &rows, int destinationRow);

    static QString header();
    static QString footer();

private:
    void rebuildList();
    void rebuildDetail();
    void refreshDetail();
    QWidget *signInSection(const QString &serviceID);
    QWidget *iCloudSection();

    ServiceRegistry &m_registry;
    AppModel &m_model;
    std::optional<QString> m_selected = QStringLiteral("dropbox");
    QListWidget *m_list = nullptr;
    QWidget *m_detail = nullptr;
    QVBoxLayout *m_detailLayout = nullptr;
    // The parts of the detail that follow the registry and the settings.
    QString m_detailFor;
    QCheckBox *m_shown = nullptr;
    QWidget *m_section = nullptr;
    S3Form *m_s3 = nullptr;
    QLabel *m_error = nullptr;
};

} // namespace pondry

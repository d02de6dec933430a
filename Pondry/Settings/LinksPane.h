#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

#include "Sharing/ServiceRegistryInterface.h"
#include "model/ExpirationOption.h"
#include "model/LinkType.h"

#include <QList>
#include <QPair>

class QComboBox;

namespace pondry {

// The service "Copy Link" uploads to, the starting options of every new upload, and the window
// of past uploads.
class LinksPane : public SettingsForm
{
    Q_OBJECT

public:
    explicit LinksPane(const SettingsEnvironment &environment, QWidget *parent = nullptr);

    // The picker rows, shared with the share-options sheet so both label values alike.
    static QString linkTypeRow(LinkType type);
    static QString expirationRow(ExpirationOption option);
    static QList<QPair<QString, LinkType>> linkTypeRows();
    static QList<QPair<QString, ExpirationOption>> expirationRows();

    // A service's row text: its name, marked when it cannot upload yet.
    static QString serviceRow(const KnownService &service, bool configured);

    QComboBox *servicePicker() const { return m_services; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refreshServices();

    SettingsEnvironment m_environment;
    QComboBox *m_services = nullptr;
    QStringList m_serviceIDs;
    // Whether each service is set up may come from the keyring later; answers for an older
    // list of rows go with this object.
    QObject *m_rowAnswers = nullptr;
};

} // namespace pondry

/*
 * Lets the user choose the service for copied links, the starting options for uploads, and open
 * the upload history. The service picker is rebuilt from the registry on every refresh and every
 * time the pane is shown. Its rows appear at once with plain names, and the answers about which
 * services are configured arrive later and adjust the text. m_serviceIDs runs parallel to the
 * picker's rows and translates a row into the id that is stored.
 */
#include "Settings/LinksPane.h"

#include "Common/AppModel.h"
#include "Common/ShareOptionRows.h"
#include "Common/ShellServices.h"

#include "PondryServices/ShareService.h"
#include "PondryServices/WhenReady.h"

#include <QComboBox>
#include <QPushButton>
#include <QSignalBlocker>

namespace pondry {

LinksPane::LinksPane(const SettingsEnvironment &environment, QWidget *parent)
    : SettingsForm(*environment.model, parent)
    , m_environment(environment)
{
    addSection();
    m_services = new QComboBox;
    m_services->setObjectName(QStringLiteral("linkService"));
    m_services->setMinimumWidth(200);
    addRow(tr("Copy Link uses"), m_services);
    // activated is emitted for the user's choices only, so rebuilding the list in
    // refreshServices() does not overwrite the stored service.
    connect(m_services, &QComboBox::activated, this, [this](int index) {
        if (index >= 0 && index < m_serviceIDs.size())
            change([&](AppSettings &s) { s.linkService = m_serviceIDs.at(index); });
    });
    addNote(tr("Files are uploaded to your own storage account; Pondry doesn't host anything. iCloud Drive isn't "
               "available on this computer: connect a service in Settings › Services."));
    onRefresh([this] { refreshServices(); });

    addSection(tr("New Uploads Start With"));
    addSwitch(tr("Show the options before every upload"), QStringLiteral("askForEachUpload"),
              settingsField(&AppSettings::askForEachUpload));
    // Link type, expiration and the zip switch are members of ShareOptions and go through
    // uploadDefaultsField, whereas askForEachUpload sits directly in AppSettings.
    addPicker<LinkType>(tr("Link type"), QStringLiteral("linkType"), uploadDefaultsField(&ShareOptions::linkType),
                        linkTypeRows());
    addPicker<ExpirationOption>(tr("Expiration"), QStringLiteral("expiration"),
                                uploadDefaultsField(&ShareOptions::expiration), expirationRows());
    addSwitch(tr("Zip several files into one archive"), QStringLiteral("createZip"),
              uploadDefaultsField(&ShareOptions::createZip));
    addNote(tr("Starting values for new uploads; you can still change them for each one. Options a service doesn't "
               "support are skipped."));

    addSection(tr("History"));
    auto *uploads = new QPushButton(tr("Show Uploads…"));
    uploads->setObjectName(QStringLiteral("showUploads"));
    uploads->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    addWidget(uploads);
    connect(uploads, &QPushButton::clicked, this, [this] {
        // Checks both the services and the window callback, so without either the button does
        // nothing.
        if (m_environment.services && m_environment.services->presentWindow)
            m_environment.services->presentWindow(QStringLiteral("history"));
    });
}

// This and the three functions after it forward to ShareOptionRows; a change of wording or order
// belongs there.
QString LinksPane::linkTypeRow(LinkType type)
{
    return ShareOptionRows::linkTypeRow(type);
}

QString LinksPane::expirationRow(ExpirationOption option)
{
    return ShareOptionRows::expirationRow(option);
}

QList<QPair<QString, LinkType>> LinksPane::linkTypeRows()
{
    return ShareOptionRows::linkTypeRows();
}

QList<QPair<QString, ExpirationOption>> LinksPane::expirationRows()
{
    return ShareOptionRows::expirationRows();
}

QString LinksPane::serviceRow(const KnownService &service, bool configured)
{
    if (configured)
        return service.name;
    return tr("%1 (not set up)").arg(service.name);
}

void LinksPane::showEvent(QShowEvent *event)
{
    // A service set up in the Services pane loses its mark when this pane shows again.
    refreshServices();
    SettingsForm::showEvent(event);
}

void LinksPane::refreshServices()
{
    ServiceRegistryInterface *registry = m_environment.services ? m_environment.services->serviceRegistry : nullptr;
    const QList<KnownService> offered = registry ? registry->availableServices() : QList<KnownService>();
    const QSignalBlocker blocker(m_services);
    m_services->clear();
    m_serviceIDs.clear();
    // Answers requested for the previous list were tied to this object. Replacing it on each
    // rebuild separates them from the rows about to be added.
    delete m_rowAnswers;
    m_rowAnswers = new QObject(this);
    for (const KnownService &service : offered) {
        m_services->addItem(service.name);
        m_serviceIDs.append(service.id);
        const std::shared_ptr<ShareService> found = registry->service(service.id);
        if (!found) {
            // The index is that of the row just appended. A service the registry lists but cannot
            // supply is marked as not set up right away, as there is nothing to ask.
            m_services->setItemText(int(m_serviceIDs.size() - 1), serviceRow(service, false));
            continue;
        }
        whenReady(found->isConfigured(), m_rowAnswers, [this, service](bool configured) {
            // Finds the row by id when the answer arrives instead of remembering a position; an id
            // no longer listed gives -1 and is ignored.
            const qsizetype row = m_serviceIDs.indexOf(service.id);
            if (row >= 0)
                m_services->setItemText(int(row), serviceRow(service, configured));
        });
    }
    // A stored service that is not offered stays stored; no row is shown as chosen, and the
    // picker says why it shows nothing.
    m_services->setEnabled(!offered.isEmpty());
    m_services->setPlaceholderText(offered.isEmpty() ? tr("No service available") : tr("Choose a service"));
    // indexOf gives -1 for a service that is not offered: with rows "a" and "b" and "c" stored, no
    // row becomes current and the placeholder shows. This must follow the loop, since it needs the
    // complete id list.
    m_services->setCurrentIndex(int(m_serviceIDs.indexOf(settingsNow().linkService)));
}

} // namespace pondry

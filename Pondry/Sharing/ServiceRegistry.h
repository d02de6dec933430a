#pragma once

#include "Sharing/ServiceRegistryInterface.h"
#include "PondryServices/ICloudService.h"
#include "PondryServices/OAuthSignIn.h"
#include "PondryServices/ProviderEndpoints.h"
#include "PondryServices/TokenStore.h"
#include "Sharing/ClientIDs.h"
#include "Sharing/ServicesConfig.h"
#include "model/AppSettings.h"
#include "storage/AppFolders.h"
#include "storage/JSONStore.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace pondry {

class Scheduler;
struct TokenRelay;

// Which cloud services this copy offers, the share service of each on request (a new one every
// time), their settings in "services.json", sign-in to the OAuth services through the system
// browser and a loopback redirect, and what the settings show of each service: whether it can
// upload and the signed-in account's name. Those are kept here and refreshed at launch, at
// sign-in, at disconnect and whenever a service's tokens change, so views never wait on the
// keyring while drawing. GUI thread.
class ServiceRegistry : public QObject, public ServiceRegistryInterface
{
    Q_OBJECT

public:
    using EndpointsFor = std::function<std::optional<ProviderEndpoints>(
        const QString &serviceID, const QString &clientID, const std::optional<QString> &clientSecret)>;

    struct Environment
    {
        QString dataFolder; // where "services.json" and the scratch folder live
        // The application settings ("enabledServices", "linkService").
        std::function<AppSettings()> settings;
        std::function<void(const AppSettings &)> setSettings;
        ClientIDs::Source clientIDs;             // ClientIDs::system() when empty
        std::shared_ptr<TokenStore> tokens;      // the keyring's when null
        QNetworkAccessManager *network = nullptr; // one of the registry's own when null
        EndpointsFor endpoints;                  // the providers' published ones when empty
        OAuthSignIn::BrowserOpener openBrowser;  // the desktop's browser when empty
        std::shared_ptr<Scheduler> scheduler;    // times the store's saves and the sign-in's wait
        std::optional<ICloudService::Platform> icloud;
    };

    static const QList<KnownService> &knownServices();
    static bool isOAuth(const QString &serviceID);

    explicit ServiceRegistry(Environment environment, QObject *parent = nullptr);
    ~ServiceRegistry() override;

    // ServiceRegistryInterface
    QList<KnownService> availableServices() override;
    QStringList unavailableServiceActions() override;
    std::shared_ptr<ShareService> service(const QString &identifier) override;
    void fetchAccountName(const QString &identifier, std::function<void()> done) override;
    QStringList serviceOrder() override { return m_config.order; }
    bool isReady(const QString &identifier) override;
    QString accountName(const QString &identifier) override { return m_accountNames.value(identifier); }
    void refreshState(const QString &identifier) override;
    QMetaObject::Connection onChange(QObject *context, std::function<void()> changed) override;

    bool isConfigured(const QString &serviceID) const;
    QString clientID(const QString &serviceID) const;
    QString clientValue(const QString &key) const { return ClientIDs::usable(m_clientIDs(key)); }

    const ServicesConfig &config() const { return m_config; }
    // Everything but the secret key goes to "services.json" (after the store's delay); the
    // keyring is not touched, so typing and reordering never reach it.
    void setConfig(const ServicesConfig &config);
    void setS3(const S3Config &s3);
    // Keeps the S3 secret key of the configuration in the keyring when it differs from the one
    // kept there; the S3 form calls this when its field has finished editing.
    void commitSecretKey();
    // Moves the entries at these positions of the order (positions in the whole list, hidden
    // and repeated ids included) to `destination`, a position in the list before the move.
    void moveServices(QList<int> positions, int destination);

    bool isEnabled(const QString &serviceID) const;
    void setServiceEnabled(const QString &serviceID, bool enabled);

    void connectService(const QString &serviceID);
    // Ends a sign-in that waits for the browser: no error is shown, the listener closes.
    void cancelSignIn();
    void disconnectService(const QString &serviceID);

    const std::optional<QString> &connecting() const { return m_connecting; }
    const std::optional<QString> &lastError() const { return m_lastError; }
    // A failure to keep the S3 secret key in the keyring, shown by the S3 form until a later
    // write succeeds.
    const std::optional<QString> &secretError() const { return m_secretError; }
    // The keyring has answered the launch's read and every write of the secret key asked since.
    bool isSecretSettled() const { return m_secretLoaded && m_secretWrites == 0; }
    // The redirect address of the sign-in under way (the listener's), for tests and the pane.
    QString signInRedirect() const;

    // Writes "services.json" now (quitting, tests).
    void flush();

signals:
    void changed();

private:
    std::optional<ProviderEndpoints> endpointsFor(const QString &serviceID) const;
    void persistConfig();
    void loadSecret();
    void keepSecret(const QString &secret, bool migrating);
    void signInFinished();
    void setReady(const QString &serviceID, bool ready);
    void adoptAsLinkService(const QString &serviceID);
    // What the token store holds for a service now; nothing when it refused a change.
    void noteTokensChanged(const QString &serviceID, std::optional<bool> present);

    Environment m_env;
    AppFolders m_folders;
    std::shared_ptr<TokenRelay> m_relay;
    ClientIDs::Source m_clientIDs;
    std::shared_ptr<TokenStore> m_tokens;
    QNetworkAccessManager *m_network = nullptr;
    std::unique_ptr<JSONStore<ServicesConfig>> m_store;
    ServicesConfig m_config;
    // The secret key the keyring holds as far as we know, and whether "services.json" still
    // carries one that the keyring has not confirmed (an old file).
    QString m_keptSecret;
    std::optional<QString> m_fileSecret;
    bool m_secretEdited = false;
    bool m_secretLoaded = false;
    int m_secretWrites = 0;
    QHash<QString, bool> m_ready;
    QHash<QString, QString> m_accountNames;
    std::optional<QString> m_connecting;
    std::optional<QString> m_lastError;
    std::optional<QString> m_secretError;
    QPointer<OAuthSignIn> m_signIn;
};

} // namespace pondry

/*
 * Keeps track of which upload services can be used and are signed in, holds their settings, and
 * builds the objects that do the uploading. Every service shares one watched token store: its
 * callbacks may come on other threads, so they are queued through TokenRelay to the registry's
 * thread, where noteTokensChanged() and setReady() update the state and emit changed(). The
 * settings are written to services.json, while the S3 secret key takes its own path through
 * SecretStore and is filled in once the keyring has answered. Sign-ins run one at a time, and a
 * new one replaces the one still running.
 */
#include "Sharing/ServiceRegistry.h"

#include "PondryServices/DropboxService.h"
#include "PondryServices/GoogleDriveService.h"
#include "PondryServices/HTTP.h"
#include "PondryServices/OneDriveService.h"
#include "PondryServices/S3Service.h"
#include "PondryServices/WhenReady.h"
#include "Sharing/KeychainTokenStore.h"
#include "Sharing/SecretStore.h"
#include "platform/Desktop.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrlQuery>

#include <algorithm>
#include <mutex>

namespace pondry {

namespace {

const QString secretKeyName = QStringLiteral("s3.secret");
constexpr double storeDelaySeconds = 0.5;
constexpr int accountRequestTimeoutMs = 60'000;

} // namespace

// Lets the token store's callbacks, which come on keyring threads, reach the registry only
// while it exists (events posted to it go with it).
struct TokenRelay
{
    std::mutex mutex;
    ServiceRegistry *registry = nullptr;

    template <class F>
    void post(F f)
    {
        // The lock is held until the event is queued. The destructor clears the pointer under the
        // same lock, so the registry cannot go away between the check and the call.
        std::lock_guard lock(mutex);
        if (registry)
            QMetaObject::invokeMethod(registry, std::move(f), Qt::QueuedConnection);
    }
};

namespace {

// The token store handed to every service: whatever a service finds or keeps (a refresh, a
// removal, a load that finds nothing) updates the signed-in state the registry keeps.
class WatchedTokenStore final : public TokenStore
{
public:
    WatchedTokenStore(std::shared_ptr<TokenStore> inner, std::shared_ptr<TokenRelay> relay,
                      std::function<void(ServiceRegistry *, const QString &, std::optional<bool>)> note)
        : m_inner(std::move(inner)), m_relay(std::move(relay)), m_note(std::move(note))
    {}

    QFuture<std::optional<OAuthTokens>> load(const QString &serviceID) override
    {
        QFuture<std::optional<OAuthTokens>> future = m_inner->load(serviceID);
        future.then([relay = m_relay, note = m_note, serviceID](const std::optional<OAuthTokens> &tokens) {
            relay->post([relay, note, serviceID, present = tokens.has_value()] {
                // The pointer is read without the lock here: this runs on the registry's thread,
                // and events still queued when the registry is destroyed are dropped with it.
                note(relay->registry, serviceID, present);
            });
        });
        return future;
    }

    QFuture<bool> save(const std::optional<OAuthTokens> &tokens, const QString &serviceID) override
    {
        QFuture<bool> future = m_inner->save(tokens, serviceID);
        // The note carries what the store should hold now: true after tokens were kept, false
        // after they were removed. A refused save sends none, because the old content may still be
        // there.
        future.then([relay = m_relay, note = m_note, serviceID, present = tokens.has_value()](bool kept) {
            relay->post([relay, note, serviceID, present, kept] {
                note(relay->registry, serviceID, kept ? std::optional<bool>(present) : std::nullopt);
            });
        });
        return future;
    }

private:
    std::shared_ptr<TokenStore> m_inner;
    std::shared_ptr<TokenRelay> m_relay;
    std::function<void(ServiceRegistry *, const QString &, std::optional<bool>)> m_note;
};

// Each provider puts the account name elsewhere: Dropbox in a top-level "email", Google Drive in
// "emailAddress" inside "user", OneDrive in "userPrincipalName". The first one that is a string is
// taken, so the caller need not say whose answer it is.
std::optional<QString> accountNameIn(const QJsonObject &answer)
{
    if (answer.value(QLatin1String("email")).isString())
        return answer.value(QLatin1String("email")).toString();
    const QJsonValue user = answer.value(QLatin1String("user"));
    if (user.isObject() && user.toObject().value(QLatin1String("emailAddress")).isString())
        return user.toObject().value(QLatin1String("emailAddress")).toString();
    if (answer.value(QLatin1String("userPrincipalName")).isString())
        return answer.value(QLatin1String("userPrincipalName")).toString();
    return std::nullopt;
}

} // namespace

const QList<KnownService> &ServiceRegistry::knownServices()
{
    static const QList<KnownService> table{
        {QStringLiteral("dropbox"), QStringLiteral("Dropbox"), QStringLiteral("shippingbox"),
         QStringLiteral("Uploads to your Dropbox and copies a share link.")},
        {QStringLiteral("gdrive"), QStringLiteral("Google Drive"), QStringLiteral("externaldrive"),
         QStringLiteral("Uploads to your Google Drive and copies a share link.")},
        {QStringLiteral("onedrive"), QStringLiteral("OneDrive"), QStringLiteral("cloud"),
         QStringLiteral("Uploads to your OneDrive and copies a share link.")},
        {QStringLiteral("icloud"), QStringLiteral("iCloud Drive"), QStringLiteral("icloud"),
         QStringLiteral("Puts files in iCloud Drive and copies a link anyone can open.")},
        {QStringLiteral("s3"), QStringLiteral("Amazon S3"), QStringLiteral("server.rack"),
         QStringLiteral("Upload to Amazon S3 or any S3-compatible storage.")},
    };
    return table;
}

// Keep this list in step with ClientIDs::keyFor(): an id added only here has no client identifier
// and so counts as not configured. service() and fetchAccountName() also treat an OAuth id that is
// neither Dropbox nor Google Drive as OneDrive.
bool ServiceRegistry::isOAuth(const QString &serviceID)
{
    return serviceID == QLatin1String("dropbox") || serviceID == QLatin1String("gdrive")
           || serviceID == QLatin1String("onedrive");
}

ServiceRegistry::ServiceRegistry(Environment environment, QObject *parent)
    : QObject(parent), m_env(std::move(environment)), m_folders(m_env.dataFolder), m_relay(std::make_shared<TokenRelay>())
{
    // This has to be set before the first token load below; with no registry in the relay, post()
    // would drop the answer and the service would stay not ready.
    m_relay->registry = this;
    m_clientIDs = m_env.clientIDs ? m_env.clientIDs : ClientIDs::system();
    m_network = m_env.network ? m_env.network : new QNetworkAccessManager(this);
    std::shared_ptr<TokenStore> inner = m_env.tokens ? m_env.tokens : std::make_shared<KeychainTokenStore>();
    m_tokens = std::make_shared<WatchedTokenStore>(
        inner, m_relay, [](ServiceRegistry *registry, const QString &id, std::optional<bool> present) {
            registry->noteTokensChanged(id, present);
        });

    m_store = std::make_unique<JSONStore<ServicesConfig>>(m_folders.file(QStringLiteral("services.json")),
                                                          ServicesConfig{}, storeDelaySeconds, m_env.scheduler);
    const ServicesConfig stored = m_store->value();
    // The stored settings are kept beside the normalized ones, so the comparison below can tell
    // whether normalizing changed the S3 part. If it did, the secret in the file is not carried
    // over.
    m_config = ServicesConfig::normalized(stored);
    // A secret written by an older version is moved into the keyring; one of a test build's
    // placeholder settings is not worth keeping.
    if (m_config.s3 == stored.s3 && !stored.s3.secretKey.isEmpty())
        m_fileSecret = stored.s3.secretKey;
    // The key in use is the keyring's, or the file's when the keyring has none: known once it answers.
    m_config.s3.secretKey.clear();

    // S3 is judged here with its secret key still blank; loadSecret() judges it again when the key
    // is known. The OAuth services get their answer later too, from the token store.
    for (const KnownService &known : knownServices())
        refreshState(known.id);
    loadSecret();
}

// The relay is cleared first, because services handed out earlier share the token store and may
// outlive the registry; their later callbacks then find no registry and do nothing. The sign-in is
// disconnected before it is cancelled, so its finished handler cannot run on an object that is
// being destroyed.
ServiceRegistry::~ServiceRegistry()
{
    {
        std::lock_guard lock(m_relay->mutex);
        m_relay->registry = nullptr;
    }
    if (m_signIn) {
        m_signIn->disconnect(this);
        m_signIn->cancel();
    }
}

QList<KnownService> ServiceRegistry::availableServices()
{
    QList<KnownService> out;
    for (const KnownService &known : knownServices()) {
        if (isConfigured(known.id))
            out.append(known);
    }
    return out;
}

QStringList ServiceRegistry::unavailableServiceActions()
{
    QStringList out;
    // Without a synced drive folder (none on a desktop without one) an iCloud Drive link can
    // only fail; the Services pane still lists the service and says why.
    const ICloudService::Platform icloud = m_env.icloud.value_or(ICloudService::systemPlatform());
    // A platform without a driveFolder function is treated like one whose function finds no
    // folder.
    const bool noDrive = !icloud.driveFolder || !icloud.driveFolder();
    for (const KnownService &known : knownServices()) {
        if (!isConfigured(known.id) || (noDrive && known.id == QLatin1String("icloud")))
            out.append(QStringLiteral("service.") + known.id);
    }
    return out;
}

// Only OAuth services need something from the build or the user's file. Any other id counts as
// configured, even an unknown one, so true does not mean that service() will return an object.
bool ServiceRegistry::isConfigured(const QString &serviceID) const
{
    return !isOAuth(serviceID) || !clientID(serviceID).isEmpty();
}

QString ServiceRegistry::clientID(const QString &serviceID) const
{
    const QString key = ClientIDs::keyFor(serviceID);
    return key.isEmpty() ? QString() : clientValue(key);
}

std::optional<ProviderEndpoints> ServiceRegistry::endpointsFor(const QString &serviceID) const
{
    const QString client = clientID(serviceID);
    if (client.isEmpty())
        return std::nullopt;
    // Only Google Drive is given a client secret. A blank one is passed on as none, not as empty
    // text.
    std::optional<QString> secret;
    if (serviceID == QLatin1String("gdrive")) {
        const QString value = clientValue(ClientIDs::googleSecretKey);
        if (!value.isEmpty())
            secret = value;
    }
    return m_env.endpoints ? m_env.endpoints(serviceID, client, secret)
                           : ProviderEndpoints::forProvider(serviceID, client, secret);
}

// Makes a new object on each call, and returns null for an unknown id or an OAuth service without
// a client identifier. Readiness is not checked here: S3 and iCloud Drive objects are made even
// when isReady() is false. The OAuth services all get the watched store, so tokens they save or
// drop reach the registry's state.
std::shared_ptr<ShareService> ServiceRegistry::service(const QString &identifier)
{
    const QString scratch = m_folders.folder(AppFolders::Kind::temporary);
    if (isOAuth(identifier)) {
        const std::optional<ProviderEndpoints> endpoints = endpointsFor(identifier);
        if (!endpoints)
            return nullptr;
        const HTTP http(m_network);
        if (identifier == QLatin1String("dropbox"))
            return std::make_shared<DropboxService>(*endpoints, m_tokens, scratch, http);
        if (identifier == QLatin1String("gdrive"))
            return std::make_shared<GoogleDriveService>(*endpoints, m_tokens, scratch, http);
        return std::make_shared<OneDriveService>(*endpoints, m_tokens, scratch, http);
    }
    if (identifier == QLatin1String("icloud"))
        return std::make_shared<ICloudService>(scratch, m_env.icloud.value_or(ICloudService::systemPlatform()));
    if (identifier == QLatin1String("s3"))
        return std::make_shared<S3Service>(m_config.s3, HTTP(m_network), scratch);
    return nullptr;
}

// Answers from the last known state without asking a store, so an OAuth service reads as not ready
// until its first load has come back.
bool ServiceRegistry::isReady(const QString &identifier)
{
    if (!isConfigured(identifier))
        return false;
    return m_ready.value(identifier, false);
}

// For iCloud Drive, S3 and an OAuth service without a client identifier the state is set before
// this returns. For the other OAuth services it only starts a load, so isReady() right after the
// call may still give the old state. An unknown id is ignored.
void ServiceRegistry::refreshState(const QString &identifier)
{
    if (isOAuth(identifier)) {
        if (clientID(identifier).isEmpty())
            return setReady(identifier, false);
        // The answer comes back through the watched store.
        m_tokens->load(identifier);
        return;
    }
    if (identifier == QLatin1String("s3"))
        return setReady(identifier, m_config.s3.isComplete());
    if (identifier == QLatin1String("icloud")) {
        const ICloudService drive(m_folders.folder(AppFolders::Kind::temporary),
                                  m_env.icloud.value_or(ICloudService::systemPlatform()));
        setReady(identifier, drive.driveFolder().has_value());
    }
}

void ServiceRegistry::noteTokensChanged(const QString &serviceID, std::optional<bool> present)
{
    // The load started here reports true or false but not none, so a refused save leads to one
    // more look at the store and not to a loop.
    if (!present) {
        // The store refused a change: what it holds now is what counts.
        refreshState(serviceID);
        return;
    }
    setReady(serviceID, *present && !clientID(serviceID).isEmpty());
}

void ServiceRegistry::setReady(const QString &serviceID, bool ready)
{
    // The first state noted for a service counts as a change even when it is false, since no entry
    // is there yet to compare with. After that, changed() is emitted only when the value flips.
    const auto it = m_ready.constFind(serviceID);
    if (it != m_ready.constEnd() && *it == ready)
        return;
    m_ready.insert(serviceID, ready);
    emit changed();
}

// The connection is tied to the context object: when that is destroyed, the handler is no longer
// called.
QMetaObject::Connection ServiceRegistry::onChange(QObject *context, std::function<void()> changedHandler)
{
    return QObject::connect(this, &ServiceRegistry::changed, context, std::move(changedHandler));
}

void ServiceRegistry::fetchAccountName(const QString &identifier, std::function<void()> done)
{
    // Every early return below goes through finish, as does the normal end. It queues the
    // callback, so done does not run before this method has returned, and connectService() relies
    // on it to end its connecting state even when no name was found.
    const auto finish = [this, done = std::move(done)] {
        if (done)
            QMetaObject::invokeMethod(this, done, Qt::QueuedConnection);
    };
    const std::optional<ProviderEndpoints> endpoints = isOAuth(identifier) ? endpointsFor(identifier) : std::nullopt;
    if (!endpoints)
        return finish();
    whenReady(m_tokens->load(identifier), this,
              [this, identifier, endpoints = *endpoints, finish](const std::optional<OAuthTokens> &tokens) {
                  if (!tokens)
                      return finish();
                  QByteArray method = "GET";
                  QUrl url;
                  if (identifier == QLatin1String("dropbox")) {
                      method = "POST";
                      url = ProviderEndpoints::join(endpoints.api, QStringLiteral("2/users/get_current_account"));
                  } else if (identifier == QLatin1String("gdrive")) {
                      url = ProviderEndpoints::join(endpoints.api, QStringLiteral("drive/v3/about"));
                      QUrlQuery query;
                      // Drive's "about" request is refused unless "fields" says what to return;
                      // "user" is the object that accountNameIn() looks into.
                      query.addQueryItem(QStringLiteral("fields"), QStringLiteral("user"));
                      url.setQuery(query);
                  } else {
                      url = ProviderEndpoints::join(endpoints.api, QStringLiteral("v1.0/me"));
                  }
                  QNetworkRequest request(url);
                  // A request that makes no progress for 60,000 ms, one minute, is aborted. The
                  // reply then still emits finished, so done is called in that case too.
                  request.setTransferTimeout(accountRequestTimeoutMs);
                  request.setRawHeader("Authorization", "Bearer " + tokens->accessToken.toUtf8());
                  // An empty body still says so: servers want a length on every POST.
                  QNetworkReply *reply = method == "POST" ? m_network->sendCustomRequest(request, method, QByteArray())
                                                          : m_network->get(request);
                  connect(reply, &QNetworkReply::finished, this, [this, reply, identifier, finish] {
                      reply->deleteLater();
                      // Only an answer counts, whatever its status; no answer changes nothing.
                      if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
                          return finish();
                      const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
                      if (!document.isObject())
                          return finish();
                      // An error answer that is a JSON object without a name gives none here,
                      // which removes the name known so far.
                      const std::optional<QString> name = accountNameIn(document.object());
                      // The first test catches a name that appears or disappears, the second one
                      // that is replaced by another. With a name stored and none in the answer,
                      // true != false makes it a change; with the same name in both, neither test
                      // holds and changed() is not emitted.
                      const bool differs = m_accountNames.contains(identifier) != name.has_value()
                                           || (name && m_accountNames.value(identifier) != *name);
                      if (name)
                          m_accountNames.insert(identifier, *name);
                      else
                          m_accountNames.remove(identifier);
                      if (differs)
                          emit changed();
                      finish();
                  });
              });
}

void ServiceRegistry::setConfig(const ServicesConfig &config)
{
    // This and the secret comparison must come before m_config is replaced, as both need the old
    // settings. The edited flag stops a keyring answer that arrives later from overwriting what
    // the user typed. The secret itself is not stored here; commitSecretKey() does that.
    const bool wasComplete = m_config.s3.isComplete();
    if (config.s3.secretKey != m_config.s3.secretKey)
        m_secretEdited = true;
    m_config = config;
    persistConfig();
    const bool complete = m_config.s3.isComplete();
    setReady(QStringLiteral("s3"), complete);
    // Only the step from incomplete to complete offers S3 as the link service, so later edits to
    // working settings leave the choice alone. setReady() comes first, so the state is already
    // right when the settings change.
    if (complete && !wasComplete)
        adoptAsLinkService(QStringLiteral("s3"));
    emit changed();
}

void ServiceRegistry::setS3(const S3Config &s3)
{
    ServicesConfig config = m_config;
    config.s3 = s3;
    setConfig(config);
}

// The destination is an index in the list as it was before the move, meaning "insert in front of
// this item". With dropbox, gdrive, onedrive, s3, positions 0 and 2 and destination 4, the items
// taken out are dropbox and onedrive, both from before the destination. They go in at 4 - 2 = 2,
// which gives gdrive, s3, dropbox, onedrive.
void ServiceRegistry::moveServices(QList<int> positions, int destination)
{
    std::sort(positions.begin(), positions.end());
    // A position given twice would otherwise take out the neighbour that moved into the gap.
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    QStringList order = m_config.order;
    QStringList moved;
    int before = 0;
    // Going from the highest position down keeps the lower ones valid while items are taken out;
    // prepend() restores the original order of the moved items.
    for (auto it = positions.crbegin(); it != positions.crend(); ++it) {
        if (*it < 0 || *it >= order.size())
            continue;
        moved.prepend(order.takeAt(*it));
        if (*it < destination)
            ++before;
    }
    if (moved.isEmpty())
        return;
    // A destination beyond either end is brought back to the start or the end of the remaining
    // list.
    const int at = std::clamp(destination - before, 0, int(order.size()));
    for (int i = 0; i < moved.size(); ++i)
        order.insert(at + i, moved.at(i));
    ServicesConfig config = m_config;
    config.order = order;
    setConfig(config);
}

void ServiceRegistry::persistConfig()
{
    // The copy still has the secret key in use, which must not reach services.json. Its field is
    // therefore overwritten, with the file's own old secret while that waits to be moved, else
    // with an empty string.
    ServicesConfig stored = m_config;
    // An old file's secret stays in it until the keyring has confirmed taking it.
    stored.s3.secretKey = m_fileSecret.value_or(QString());
    m_store->setValue(stored);
}

void ServiceRegistry::flush()
{
    m_store->flush();
}

// A non-empty key from the keyring wins over one in services.json. If the keyring gives nothing,
// the file's key is put to use at once and also sent to the keyring. The answer comes after the
// constructor has returned, so in both cases a key the user has typed in the meantime stays in
// use.
void ServiceRegistry::loadSecret()
{
    whenReady(SecretStore::get(secretKeyName), this, [this](const std::optional<QString> &kept) {
        m_secretLoaded = true;
        if (kept && !kept->isEmpty()) {
            m_keptSecret = *kept;
            if (!m_secretEdited) {
                m_config.s3.secretKey = *kept;
                setReady(QStringLiteral("s3"), m_config.s3.isComplete());
            }
            if (m_fileSecret) {
                // The keyring holds the key already: the file's copy can go.
                m_fileSecret.reset();
                persistConfig();
            }
        } else if (m_fileSecret) {
            if (!m_secretEdited) {
                m_config.s3.secretKey = *m_fileSecret;
                setReady(QStringLiteral("s3"), m_config.s3.isComplete());
            }
            keepSecret(*m_fileSecret, true);
        }
        emit changed();
    });
}

void ServiceRegistry::commitSecretKey()
{
    // Nothing is written when the keyring is known to hold this key. A cleared field is stored as
    // empty text, which loadSecret() treats as no key.
    if (m_config.s3.secretKey == m_keptSecret)
        return;
    keepSecret(m_config.s3.secretKey, false);
}

void ServiceRegistry::keepSecret(const QString &secret, bool migrating)
{
    // Counts the writes still waiting for an answer; the callback takes this one off again whether
    // it succeeded or not.
    ++m_secretWrites;
    whenReady(SecretStore::set(secret, secretKeyName), this, [this, secret, migrating](bool kept) {
        --m_secretWrites;
        if (kept) {
            // This is set only after a success, so after a failure commitSecretKey() still sees a
            // difference and can try the same key again.
            m_keptSecret = secret;
            m_secretError.reset();
            // Once the keyring has taken a key, the old one in services.json is dropped, whether
            // this write moved it or stored a newly typed one.
            if (m_fileSecret) {
                m_fileSecret.reset();
                persistConfig();
            }
        } else if (migrating) {
            m_secretError = tr("Pondry couldn't move the S3 secret key into your keyring, so it stays in "
                               "services.json for now. Unlock your keyring and restart Pondry.");
        } else {
            m_secretError = tr("Your keyring didn't keep the S3 secret key. Unlock it and enter the key again.");
        }
        emit changed();
    });
}

bool ServiceRegistry::isEnabled(const QString &serviceID) const
{
    return m_env.settings && m_env.settings().enabledServices.contains(serviceID);
}

void ServiceRegistry::setServiceEnabled(const QString &serviceID, bool enabled)
{
    if (!m_env.settings || !m_env.setSettings)
        return;
    // Enabling takes two steps: the id is removed and the settings are stored, then they are read
    // again and the id is appended. It therefore ends up in the list once, at the end, and
    // setSettings() is called twice.
    AppSettings settings = m_env.settings();
    settings.enabledServices.removeAll(serviceID);
    m_env.setSettings(settings);
    if (enabled) {
        settings = m_env.settings();
        settings.enabledServices.append(serviceID);
        m_env.setSettings(settings);
    }
    emit changed();
}

void ServiceRegistry::adoptAsLinkService(const QString &serviceID)
{
    // The default link service names a drive this platform does not have: until the one named
    // can upload, the first service set up takes its place.
    if (!m_env.settings || !m_env.setSettings)
        return;
    AppSettings settings = m_env.settings();
    // With "icloud" as the link service and no drive folder, connecting Dropbox makes "dropbox"
    // the link service. Setting up S3 afterwards finds Dropbox ready and leaves it in place.
    if (settings.linkService == serviceID || isReady(settings.linkService))
        return;
    settings.linkService = serviceID;
    m_env.setSettings(settings);
}

void ServiceRegistry::connectService(const QString &serviceID)
{
    m_lastError.reset();
    const std::optional<ProviderEndpoints> endpoints = isOAuth(serviceID) ? endpointsFor(serviceID) : std::nullopt;
    if (!endpoints) {
        m_lastError = tr("This service isn't available in this copy of Pondry.");
        emit changed();
        return;
    }
    // The earlier sign-in is disconnected before it is cancelled; otherwise its finished handler
    // could run and clear the state that belongs to the new one.
    if (m_signIn) {
        OAuthSignIn *earlier = m_signIn;
        m_signIn = nullptr;
        earlier->disconnect(this);
        earlier->cancel();
        earlier->deleteLater();
    }
    m_connecting = serviceID;
    OAuthSignIn::BrowserOpener opener = m_env.openBrowser;
    if (!opener) {
        // Opening the browser reports failure only later, so the opener returns true at once and
        // the callback ends the sign-in if needed. By then another service may be connecting,
        // which is why the id is compared first. The finished handler does not record a
        // cancellation as an error, so the message set here remains.
        opener = [this, serviceID](const QUrl &url) {
            Desktop::shared().open({url}, [this, serviceID](const QString &error) {
                if (error.isEmpty() || !m_signIn || m_connecting != serviceID)
                    return;
                m_signIn->cancel();
                m_lastError = tr("Could not start sign-in.");
                emit changed();
            });
            return true;
        };
    }
    auto *signIn = new OAuthSignIn(serviceID, *endpoints, HTTP(m_network), m_tokens, std::move(opener),
                                   m_env.scheduler, this);
    m_signIn = signIn;
    connect(signIn, &OAuthSignIn::finished, this, [this, signIn, serviceID] {
        // deleteLater() waits for the event loop, so signIn->error() can still be read below.
        signIn->deleteLater();
        if (m_signIn != signIn)
            return;
        m_signIn = nullptr;
        if (const std::optional<ShareError> &error = signIn->error()) {
            if (!error->isCancelled())
                m_lastError = error->errorDescription();
            m_connecting.reset();
            emit changed();
            return;
        }
        setReady(serviceID, true);
        setServiceEnabled(serviceID, true);
        adoptAsLinkService(serviceID);
        // The service stays marked as connecting until the account name request has ended, with or
        // without a name.
        fetchAccountName(serviceID, [this] {
            m_connecting.reset();
            emit changed();
        });
    });
    emit changed();
    // Started last, when m_signIn is set and the handler is connected, so that even a sign-in that
    // ends inside start() is handled.
    signIn->start();
}

void ServiceRegistry::cancelSignIn()
{
    if (m_signIn)
        m_signIn->cancel();
}

QString ServiceRegistry::signInRedirect() const
{
    return m_signIn ? m_signIn->redirectURI() : QString();
}

void ServiceRegistry::disconnectService(const QString &serviceID)
{
    // The removal is not waited for; the service shows as signed out at once. If the store
    // refuses, the watched store reports none, refreshState() loads again, and tokens still found
    // there make the service ready once more, though it stays disabled in the settings.
    m_tokens->save(std::nullopt, serviceID);
    m_accountNames.remove(serviceID);
    setReady(serviceID, false);
    setServiceEnabled(serviceID, false);
    emit changed();
}

} // namespace pondry

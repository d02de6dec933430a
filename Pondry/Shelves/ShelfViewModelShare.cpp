#include "Shelves/ShelfViewModel.h"

#include "Common/AppModel.h"
#include "Common/DiagnosticLog.h"
#include "Common/ShellServices.h"
#include "PondryServices/ShareJob.h"
#include "PondryServices/ShareService.h"
#include "PondryServices/WhenReady.h"
#include "Sharing/SecretStore.h"
#include "Sharing/ServiceRegistryInterface.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QPointer>
#include <QThreadPool>

#include <memory>
#include <utility>

namespace pondry {

// One upload the shelf started. Only the newest one moves the share state; an older one that
// was cancelled or replaced still records a link its service made.
struct ShelfViewModel::Upload
{
    QString serviceID; // as given, possibly "link"
    QString serviceName;
    ShareCapabilities capabilities;
    ShareOptions options;
    qsizetype itemCount = 0;
    QPointer<ShareJob> job;
    // A transfer can report thousands of times a second; the banner takes at most one report
    // per interval, the newest, and the rest wait here.
    std::optional<UploadProgress> pendingProgress;
    QDateTime progressShownAt;
    bool progressFlushScheduled = false;
};


namespace {

std::shared_ptr<ShareService> resolveService(const QString &serviceID, const AppSettings &settings)
{
    const QString identifier = serviceID == QLatin1String("link") ? settings.linkService : serviceID;
    ServiceRegistryInterface *registry = ShellServices::shared().serviceRegistry;
    return registry ? registry->service(identifier) : nullptr;
}

ShareOptions fitted(ShareOptions options, const ShareCapabilities &capabilities)
{
    if (!capabilities.linkTypes.contains(options.linkType))
        options.linkType = capabilities.linkTypes.isEmpty() ? LinkType::page : capabilities.linkTypes.constFirst();
    if (!capabilities.expiration)
        options.expiration = ExpirationOption::never;
    if (!capabilities.password)
        options.passwordEnabled = false;
    if (!capabilities.longLink)
        options.longLink = false;
    if (!capabilities.email)
        options.emailEnabled = false;
    if (!capabilities.zip)
        options.createZip = false;
    if (!capabilities.folder)
        options.destinationFolder.clear();
    return options;
}

} // namespace

void ShelfViewModel::share(const QString &serviceID)
{
    if (actionTargets().isEmpty())
        return;
    const AppSettings &settings = m_model.settings();
    const std::shared_ptr<ShareService> service = resolveService(serviceID, settings);
    if (!service) {
        notify(tr("Set this up first in Settings › Services."));
        return;
    }
    // Whether the service is signed in may take the keyring a while to say.
    whenReady(service->isConfigured(), this, [this, service, serviceID](bool configured) {
        if (!configured) {
            notify(tr("Set this up first in Settings › Services."));
            return;
        }
        const AppSettings &now = m_model.settings();
        const ShareOptions options = fitted(now.uploadDefaults, service->capabilities());
        if (now.askForEachUpload)
            setShare(ShareState::options(serviceID, options));
        else
            startShare(serviceID, options);
    });
}

void ShelfViewModel::startShare(const QString &serviceID, const ShareOptions &options)
{
    const std::shared_ptr<ShareService> service = resolveService(serviceID, m_model.settings());
    if (!service)
        return;
    QStringList files;
    for (const ShelfItem &item : actionTargets())
        files.append(item.url.toLocalFile());

    // One upload per shelf: the one it replaces stops, and only records a link it still made.
    if (m_upload && m_upload->job)
        m_upload->job->cancel();

    auto upload = std::make_shared<Upload>();
    upload->serviceID = serviceID;
    upload->serviceName = service->name();
    upload->capabilities = service->capabilities();
    upload->options = options;
    upload->itemCount = files.size();
    m_upload = upload;
    setShare(ShareState::running(serviceID));

    ShareJob *job = service->upload(files, options);
    upload->job = job;
    connect(job, &ShareJob::progress, this,
            [this, upload](const UploadProgress &progress) { progressArrived(upload, progress); });
    // The application model is the context, not the shelf: a link made after the shelf closed
    // still goes into the history, where the user can find and revoke it.
    QPointer<ShelfViewModel> self(this);
    AppModel *model = &m_model;
    connect(job, &ShareJob::finished, model, [self, model, upload, job] {
        const std::optional<ShareRecord> record = job->error() ? std::nullopt : job->record();
        if (record) {
            model->addShare(*record);
            DiagnosticLog::log(QStringLiteral("shared %1 item(s) via %2: %3")
                                   .arg(upload->itemCount)
                                   .arg(upload->serviceID, record->url.host()),
                               QStringLiteral("share"));
            if (upload->options.passwordEnabled && !upload->options.password.isEmpty())
                storeLinkPassword(self, upload->options.password, record->id);
        }
        if (self)
            self->uploadFinished(upload, job);
    });
}

void ShelfViewModel::progressArrived(const std::shared_ptr<Upload> &upload, const UploadProgress &progress)
{
    if (m_upload != upload || !m_share.as<ShareState::Running>())
        return;
    upload->pendingProgress = progress;
    if (upload->progressFlushScheduled)
        return;
    const qint64 since = upload->progressShownAt.isValid() ? upload->progressShownAt.msecsTo(m_scheduler->now())
                                                           : progressInterval.count();
    // A clock set back counts as a full interval gone.
    if (since < 0 || since >= progressInterval.count()) {
        showPendingProgress(upload);
        return;
    }
    upload->progressFlushScheduled = true;
    const std::weak_ptr<Upload> weak = upload;
    later(progressInterval - std::chrono::milliseconds(since), [weak](ShelfViewModel &vm) {
        if (const std::shared_ptr<Upload> waiting = weak.lock()) {
            waiting->progressFlushScheduled = false;
            vm.showPendingProgress(waiting);
        }
    });
}

void ShelfViewModel::showPendingProgress(const std::shared_ptr<Upload> &upload)
{
    if (!upload->pendingProgress || m_upload != upload || !m_share.as<ShareState::Running>())
        return;
    upload->progressShownAt = m_scheduler->now();
    setShare(ShareState::running(upload->serviceID, *std::exchange(upload->pendingProgress, std::nullopt)));
}

void ShelfViewModel::storeLinkPassword(QPointer<ShelfViewModel> self, const QString &password, const QUuid &recordID)
{
    const QString key = ShareHistory::passwordKey(recordID);
    // The keyring may take seconds to answer: the GUI thread does not wait for it.
    QThreadPool::globalInstance()->start([self, password, key] {
        if (SecretStore::setNow(password, key))
            return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                DiagnosticLog::log(QStringLiteral("the keyring refused a link password"), QStringLiteral("share"));
                if (self)
                    self->notify(tr("The link's password couldn't be saved in your keyring. Set a new one "
                                    "with the service if you need it."));
            },
            Qt::QueuedConnection);
    });
}

void ShelfViewModel::uploadFinished(const std::shared_ptr<Upload> &upload, ShareJob *job)
{
    // A replaced or cancelled upload no longer speaks for the shelf.
    if (m_upload != upload)
        return;
    m_upload.reset();
    if (!job->error()) {
        const std::optional<ShareRecord> &record = job->record();
        const QUrl link = record ? record->url : QUrl();
        // Encoded, so that a name with spaces or "#" stays one working link wherever it is pasted.
        QGuiApplication::clipboard()->setText(link.toString(QUrl::FullyEncoded));
        setShare(ShareState::done(link));
        if (upload->options.expiration != ExpirationOption::never && record && !record->expiresAt
            && upload->capabilities.expiration)
            notify(tr("Link copied. It won't expire: this %1 account can't set expiry dates.").arg(upload->serviceName));
        later(doneToIdle, [](ShelfViewModel &vm) {
            if (vm.m_share.as<ShareState::Done>())
                vm.setShare(ShareState::idle());
        });
        return;
    }
    const ShareError &error = *job->error();
    if (error.isCancelled()) {
        setShare(ShareState::idle());
        return;
    }
    QString details = error.errorDescription();
    if (details.isEmpty())
        details = tr("The service gave no reason.");
    setShare(ShareState::failed(tr("Upload failed"), details));
    DiagnosticLog::log(QStringLiteral("share via %1 failed: %2").arg(upload->serviceID, details), QStringLiteral("share"));
}

void ShelfViewModel::cancelShare()
{
    if (m_upload) {
        const std::shared_ptr<Upload> upload = std::exchange(m_upload, nullptr);
        if (upload->job)
            upload->job->cancel();
    }
    setShare(ShareState::idle());
}

} // namespace pondry

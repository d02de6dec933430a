#include "platform/SystemKeyring.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <mutex>

namespace pondry {

namespace {

class KeyringThread
{
public:
    KeyringThread()
    {
        m_thread.setObjectName(QStringLiteral("keyring"));
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
    }
    ~KeyringThread()
    {
        m_thread.quit();
        m_thread.wait();
    }
    QObject *context() const { return m_context; }

private:
    QThread m_thread;
    QObject *m_context = nullptr;
};

std::mutex threadMutex;
KeyringThread *keyringThread = nullptr;
bool keyringThreadEnded = false;

void endKeyringThread()
{
    std::lock_guard lock(threadMutex);
    delete keyringThread;
    keyringThread = nullptr;
    keyringThreadEnded = true;
}

// Runs `work` on the keyring thread; false once the application has ended it.
bool onKeyringThread(std::function<void()> work)
{
    std::lock_guard lock(threadMutex);
    if (keyringThreadEnded)
        return false;
    if (!keyringThread) {
        keyringThread = new KeyringThread;
        // The thread must end while Qt is still there to end it.
        qAddPostRoutine(endKeyringThread);
    }
    QMetaObject::invokeMethod(keyringThread->context(), std::move(work));
    return true;
}

// Starts a prepared job and turns its end into a reply. Jobs delete themselves when done; one
// that never finishes is left alone, as deleting it under a pending keyring call would crash.
void run(QKeychain::Job *job, const QString &key, const Keyring::Done &done,
         std::function<Keyring::Reply(QKeychain::Job *)> onSuccess)
{
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    job->setKey(key);
    QObject::connect(job, &QKeychain::Job::finished, job, [done, onSuccess](QKeychain::Job *j) {
        Keyring::Reply reply;
        switch (j->error()) {
        case QKeychain::NoError:
            reply = onSuccess(j);
            break;
        case QKeychain::EntryNotFound:
            reply.status = Keyring::Status::notFound;
            break;
        default:
            reply.status = Keyring::Status::failed;
            reply.error = j->errorString();
            break;
        }
        done(std::move(reply));
    });
    job->start();
}

Keyring::Reply succeeded(QKeychain::Job *)
{
    return {Keyring::Status::ok, {}, {}};
}

void dispatch(std::function<void()> work, const Keyring::Done &done)
{
    if (!onKeyringThread(std::move(work)))
        done({Keyring::Status::failed, {}, QStringLiteral("The application is shutting down.")});
}

} // namespace

SystemKeyring::SystemKeyring(QString service) : m_service(std::move(service)) {}

void SystemKeyring::read(const QString &key, Done done)
{
    dispatch([service = m_service, key, done] {
                 run(new QKeychain::ReadPasswordJob(service), key, done, [](QKeychain::Job *j) {
                     return Keyring::Reply{Keyring::Status::ok,
                                           static_cast<QKeychain::ReadPasswordJob *>(j)->binaryData(), {}};
                 });
             },
             done);
}

void SystemKeyring::write(const QString &key, const QByteArray &secret, Done done)
{
    dispatch([service = m_service, key, secret, done] {
                 auto *job = new QKeychain::WritePasswordJob(service);
                 // Stored as text, so the keyring's own tools show the item readably.
                 job->setTextData(QString::fromUtf8(secret));
                 run(job, key, done, succeeded);
             },
             done);
}

void SystemKeyring::remove(const QString &key, Done done)
{
    dispatch([service = m_service, key, done] { run(new QKeychain::DeletePasswordJob(service), key, done, succeeded); },
             done);
}

} // namespace pondry

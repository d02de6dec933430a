#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QObject;
class QTemporaryDir;

namespace pondry {

class LinkClock;
struct LinkConnection;
struct LinkMessage;

// Sending batches to other devices: each send's job, from waiting for the device through
// zipping its folders into a work folder of its own to announcing the batch and sending its
// files one at a time, and the zip processes under way. It reaches devices only through the
// Route the engine gives it.
class BatchSender
{
public:
    // What the sender needs of the engine.
    class Route
    {
    public:
        virtual ~Route() = default;
        // Only trusted devices are ever connected: waiting for another cannot end well.
        virtual bool isTrusted(const QString &id) const = 0;
        // In sight but not connected yet: worth inviting and waiting for.
        virtual bool isComing(const QString &id) const = 0;
        virtual void invite() = 0;
        // The proven connection to `id`; none while the link is not running.
        virtual std::shared_ptr<LinkConnection> connectionTo(const QString &id) const = 0;
        // Whether `connection` is still one of the link's.
        virtual bool isOpen(const LinkConnection &connection) const = 0;
        virtual void sendMessage(LinkConnection &connection, const LinkMessage &message) = 0;
    };

    struct Job
    {
        QStringList paths;
        QString title;
        QString to;
        int patience = 0; // half-seconds still to wait for the device
        std::function<void(double)> progress;
        std::function<void(std::optional<QString>)> done;
    };

    // The zip processes are children of `owner`, which outlives the sender.
    BatchSender(QObject *owner, LinkClock &clock, Route &route);

    void send(Job job);

private:
    struct Running;

    void finish(const std::shared_ptr<Running> &job, std::optional<QString> error);
    void waitForDevice(const std::shared_ptr<Running> &job);
    void prepare(const std::shared_ptr<Running> &job, int index);
    void announce(const std::shared_ptr<Running> &job);
    void sendNext(const std::shared_ptr<Running> &job, const std::shared_ptr<LinkConnection> &connection);

    QObject *m_owner;
    LinkClock &m_clock;
    Route &m_route;
};

} // namespace pondry

#pragma once

#include "Pondry/DeviceLink/LinkFrameReader.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QFile>
#include <QObject>
#include <QString>

#include <atomic>
#include <deque>
#include <map>
#include <memory>

class QSslSocket;
class QThread;

namespace pondry {

// The half of a TLS link channel that lives on the link's worker thread: it owns the socket, the
// files being sent and the files being received, reads and writes frames, and hands everything
// the engine has to decide or hear about to its `TlsLinkChannel` on the GUI thread through
// queued signals. Nothing of it is touched from another thread but through queued calls and the
// atomics of `Shared`; the channel that made it is the only one that posts to it and the only
// one that deletes it, so no call reaches it after it is gone.
class TlsLinkStream final : public QObject
{
    Q_OBJECT
public:
    // What both halves read without a queued call.
    struct Shared
    {
        std::atomic<qint64> queuedBytes{0}; // written and not yet handed to the network
        std::atomic<qint64> postedBytes{0}; // frames asked for that the stream has not yet written
        std::atomic<bool> readFrame{false}; // one whole frame that kept to the format came in
    };

    // A file the engine opened for a resource, on its way to the worker. Whoever drops it
    // unused closes it; the path is the GUI side's to remove.
    struct Sink
    {
        std::unique_ptr<QFile> file;
        bool noRoom = false; // without a file: refused for want of room
        ~Sink();
    };

    // Takes the socket, made on the GUI thread; both move to the worker thread together.
    TlsLinkStream(QSslSocket *socket, std::shared_ptr<Shared> shared);
    ~TlsLinkStream() override;

    // The one worker thread every channel's stream runs on, started with the first channel and
    // stopped once the last one is gone. Its root object parents the streams that still flush a
    // closed socket, so that nothing of the link outlives the thread.
    static std::shared_ptr<QThread> worker();

    // Everything below runs on the worker thread; `attach` first.
    void attach();
    // Frames counted in `postedBytes` when they were asked for.
    void sendFrame(const QByteArray &frame);
    void sendResource(quint64 token, const QString &path, const QString &name);
    // The engine's answer to `resourceOffered`: a file to write into, or none to refuse.
    void answer(quint64 token, const std::shared_ptr<Sink> &sink);
    // The engine has the file `incomingComplete` reported: the sender may hear it arrived.
    void confirm(quint64 token);
    // Until the other side has proven itself, reading waits after each message until the
    // engine has seen it, so that what it decides (a larger message limit once the other side
    // is proven) holds for the next frame.
    void resume();
    void setAuthenticated();
    // Asked by the GUI side, which has already told the engine what broke off: closes the files,
    // and lets what was written go out first when `flush`.
    void shutDown(bool flush);

    static constexpr qint64 writeBound = 1024 * 1024;
    static constexpr qint64 readBound = 1024 * 1024;
    static constexpr int maxIncoming = 64;
    static constexpr qsizetype unprovenMessageLimit = 8 * 1024;

signals:
    void messageReceived(const QByteArray &message);
    // The engine is asked where a resource goes; reading waits for its answer.
    void resourceOffered(quint64 token, const QString &name, qint64 size);
    void resourceFinished(quint64 token, const QString &error);
    // All of an accepted resource is in its file, flushed and closed.
    void incomingComplete(quint64 token);
    // An accepted resource broke off; its file is closed and left for the GUI side to remove.
    void incomingFailed(quint64 token, const QString &error);
    // The connection ended from the other side or by an error.
    void ended(const QString &why);

private:
    struct Outgoing
    {
        quint64 token = 0;
        QString path;
        QString name;
        std::unique_ptr<QFile> file;
        qint64 size = 0;
        qint64 sent = 0;
        bool streaming = false;
        bool ended = false; // the end frame went out; waiting for "done"
    };
    struct Incoming
    {
        qint64 size = 0;
        qint64 received = 0;
        std::unique_ptr<QFile> file; // null while the resource is refused and its chunks are dropped
    };

    void readAvailable();
    void peerGone();
    // Reads for at most `sliceMs`, then yields to the thread's other channels.
    void readFor(qint64 sliceMs);
    bool nextInput();
    void handle(const LinkFrameReader::Event &event);
    void schedulePump();
    void pump();
    Outgoing *current();
    void finishOutgoing(quint64 token, const QString &error);
    // Gives up an accepted resource; `midway` while the sender may still be sending its body.
    void dropIncoming(quint64 token, const QString &reason, const QString &error, bool midway);
    // An accepted resource whose bytes could not all be written: the refusal says whether the
    // disk had no room for the `stillToCome` bytes.
    void dropUnwritten(quint64 token, qint64 stillToCome, bool midway);
    void fail(const QString &why);
    void end(const QString &why);
    void closeFiles();
    void write(const QByteArray &bytes);
    void updateQueued();

    std::shared_ptr<Shared> m_shared;
    QSslSocket *m_socket = nullptr;
    LinkFrameReader m_reader;
    std::deque<Outgoing> m_outgoing; // in the order asked for: those ended, the one streaming, those waiting
    std::map<quint64, Incoming> m_incoming;
    // The bytes being parsed, and what was left in the socket when the other side went.
    QByteArray m_input;
    QByteArrayView m_view;
    QByteArray m_backlog;
    QString m_goneWhy; // set once the other side closed; the end is told once all is read
    bool m_closed = false;
    bool m_authenticated = false;
    // What reading waits for from the engine, if anything.
    enum class Wait { none, message, answer };
    Wait m_wait = Wait::none;
    bool m_reading = false;
    bool m_readScheduled = false;
    bool m_pumpScheduled = false;
};

} // namespace pondry

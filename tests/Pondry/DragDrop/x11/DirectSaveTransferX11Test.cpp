/*
 * Runs DirectSaveTransfer against an X11 drag source written directly on xcb and checks the
 * outcome on disk. The source's constructor publishes a file name on its window, takes the drag
 * selection, then starts a thread that answers selection requests while the test calls run(). A
 * one-character answer steers each case: 'F' leads to the bytes being fetched, while zero leaves
 * the request unanswered. The two threads share atomics for progress, and the source must outlive
 * the transfer because its window is the one being asked.
 */
#include "platform/DirectSaveTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

#include <sys/socket.h>

namespace pondry::test {
namespace {

// Blocks for a round trip to the server. The atom is created if it does not exist yet, and a
// failed request yields XCB_ATOM_NONE.
xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// A direct-save source that speaks the protocol by hand, as toolkits other than Qt do: it
// proposes a name on its window, answers the request to save with `answer` (nothing at all when
// it is 0), and hands its bytes over in pieces of `piece` bytes through the incremental
// transfer when they are larger than that.
class RawSource
{
public:
    RawSource(const QByteArray &name, char answer, QByteArray bytes, int piece)
        : m_c(xcb_connect(nullptr, nullptr))
        , m_answer(answer)
        , m_bytes(std::move(bytes))
        , m_piece(piece)
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        window = xcb_generate_id(m_c);
        // The window is never mapped; it exists to carry the proposed name and to own the
        // selection.
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        m_directSave = intern(m_c, "XdndDirectSave0");
        m_octetStream = intern(m_c, "application/octet-stream");
        m_incr = intern(m_c, "INCR");
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, window, m_directSave, intern(m_c, "text/plain"), 8,
                            uint32_t(name.size()), name.constData());
        xcb_set_selection_owner(m_c, window, intern(m_c, "XdndSelection"), XCB_CURRENT_TIME);
        // Waiting for any reply proves the server has processed the requests before it, so the
        // name and the selection are in place before another client looks for them.
        std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr));
        m_thread = std::thread([this] { serve(); });
    }
    ~RawSource()
    {
        // Closing the connection from here ends the thread's wait.
        ::shutdown(xcb_get_file_descriptor(m_c), SHUT_RDWR);
        // The thread must be gone before the disconnect, which frees the connection it reads from.
        m_thread.join();
        xcb_disconnect(m_c);
    }

    xcb_window_t window = 0;
    // Counts the closing empty piece too: 16384 bytes in pieces of 4096 give 5. It stays 0 when
    // the bytes fit in one property.
    std::atomic<int> pieces{0};
    std::atomic<bool> askedToSave{false};

private:
    // Runs on m_thread until the connection is shut down, when the wait returns null. No file is
    // ever written here, even when the answer is 'S'.
    void serve()
    {
        xcb_window_t requestor = 0;
        xcb_atom_t property = 0;
        qsizetype sent = -1; // of an incremental transfer under way
        while (xcb_generic_event_t *event = xcb_wait_for_event(m_c)) {
            // The top bit only marks events that another client sent, so it is masked off before
            // comparing types.
            const int type = event->response_type & 0x7f;
            if (type == XCB_SELECTION_REQUEST) {
                const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = request->property;
                bool answer = true;
                if (request->target == m_directSave)
                    askedToSave = true;
                if (request->target == m_directSave && m_answer) {
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                        XCB_ATOM_STRING, 8, 1, &m_answer);
                } else if (request->target == m_octetStream && m_bytes.size() > m_piece) {
                    const uint32_t size = uint32_t(m_bytes.size());
                    // Property changes must be watched before the INCR property is written;
                    // otherwise the receiver's first deletion could go unseen and the transfer
                    // would stall. Event masks are kept per client, so the receiver's own
                    // selection of events is untouched.
                    const uint32_t watch = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(m_c, request->requestor, XCB_CW_EVENT_MASK, &watch);
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request->requestor, request->property, m_incr,
                                        32, 1, &size);
                    requestor = request->requestor;
                    property = request->property;
                    sent = 0;
                } else if (request->target == m_octetStream) {
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, request->requestor, request->property,
                                        m_octetStream, 8, uint32_t(m_bytes.size()), m_bytes.constData());
                } else {
                    // Reached by a save request only when m_answer is 0, and then no notification
                    // goes out, leaving the requestor waiting. Other unknown targets are refused
                    // properly, with a notification that names no property.
                    answer = request->target != m_directSave;
                    notify.property = XCB_ATOM_NONE;
                }
                if (answer) {
                    xcb_send_event(m_c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char *>(&notify));
                }
                // Waiting for events does not flush, so without this the reply could sit in the
                // buffer while both sides wait.
                xcb_flush(m_c);
            } else if (type == XCB_PROPERTY_NOTIFY && sent >= 0) {
                // Each deletion by the receiver asks for the next piece; an empty one ends it.
                const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(event);
                // Writing a piece raises a property event as well, with the new-value state.
                // Reacting to that would overwrite pieces the receiver has not read yet.
                if (change->window == requestor && change->atom == property && change->state == XCB_PROPERTY_DELETE) {
                    const qsizetype length = std::min<qsizetype>(m_piece, m_bytes.size() - sent);
                    xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, requestor, property, m_octetStream, 8,
                                        uint32_t(length), m_bytes.constData() + sent);
                    xcb_flush(m_c);
                    ++pieces;
                    // After the empty piece, -1 makes later property events be ignored until
                    // another transfer starts.
                    sent = length > 0 ? sent + length : -1;
                }
            }
            std::free(event);
        }
    }

    xcb_connection_t *m_c;
    const char m_answer;
    const QByteArray m_bytes;
    const int m_piece;
    xcb_atom_t m_directSave = 0;
    xcb_atom_t m_octetStream = 0;
    xcb_atom_t m_incr = 0;
    std::thread m_thread;
};

// A file that cannot be opened reads the same as an empty one.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The i / 251 term keeps the bytes from repeating every 256, so swapped or repeated pieces show
// up: offset 0 holds 0, while offset 4096 holds (28672 + 16) & 0xff = 16.
QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xff);
    return bytes;
}

TEST(DirectSaveTransferX11Test, AfterFTheBytesAreWrittenWholeAlsoInPiecesAndBesideAnExistingFile)
{
    struct Case
    {
        const char *name;
        QByteArray bytes;
        int piece;
        bool incremental;
    };
    // The second case ends in a short piece: 307217 bytes are four of 65536 and one of 45073. The
    // third divides evenly, so only the empty piece tells the receiver that the data is complete.
    const Case cases[] = {
        {"in one property", "small file\n", 1024, false},
        {"in pieces", pattern(300 * 1024 + 17), 64 * 1024, true},
        {"in pieces that end exactly", pattern(4 * 4096), 4096, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        // A file of that name is never overwritten: the new one goes beside it.
        const QString existing = folder.filePath(QStringLiteral("report.bin"));
        // Creates an empty file, closed again at the end of the statement; its size is checked to
        // still be 0 after the transfer.
        QFile(existing).open(QIODevice::WriteOnly);
        RawSource source("report.bin", 'F', c.bytes, c.piece);

        DirectSaveTransfer transfer;
        DirectSaveTransfer::Request request;
        request.sourceWindow = source.window;
        request.folder = folder.path();
        request.offersOctetStream = true;
        request.limit = std::chrono::seconds(20);
        const DirectSaveTransfer::Result result = transfer.run(request);

        ASSERT_FALSE(result.error.has_value()) << result.error->toStdString();
        EXPECT_EQ(result.path, folder.filePath(QStringLiteral("report 2.bin")));
        // Compared inside EXPECT_TRUE so that a mismatch prints the two sizes rather than hundreds
        // of kilobytes.
        EXPECT_TRUE(contents(result.path) == c.bytes) << "sizes " << contents(result.path).size() << " " << c.bytes.size();
        EXPECT_EQ(QFileInfo(result.path).permissions() & (QFileDevice::ReadOther | QFileDevice::WriteOther), 0);
        EXPECT_EQ(QFileInfo(existing).size(), 0);
        // Confirms that the case really went through the incremental path, or really avoided it.
        EXPECT_EQ(source.pieces > 0, c.incremental);
    }
}

TEST(DirectSaveTransferX11Test, FailuresLeaveNothingBehindAndASilentSourceIsLetGoOnCancel)
{
    struct Case
    {
        const char *name;
        char answer;
        bool offersBytes;
    };
    // Only the second case withholds the bytes. In the others they are on offer, yet the result
    // must still be an error with an empty folder, so they may not stand in for a save after 'S',
    // 'E' or 'X'.
    const Case cases[] = {
        {"saved, it says, but wrote nothing", 'S', true},
        {"cannot save and offers no bytes", 'F', false},
        {"an error", 'E', true},
        {"an answer outside the protocol", 'X', true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        RawSource source("notes.txt", c.answer, "bytes", 1024);
        DirectSaveTransfer transfer;
        DirectSaveTransfer::Request request;
        request.sourceWindow = source.window;
        request.folder = folder.path();
        request.offersOctetStream = c.offersBytes;
        const DirectSaveTransfer::Result result = transfer.run(request);
        EXPECT_TRUE(result.error.has_value());
        EXPECT_TRUE(result.path.isEmpty());
        EXPECT_TRUE(QDir(folder.path()).isEmpty());
    }

    QTemporaryDir folder;
    RawSource silent("notes.txt", 0, "bytes", 1024);
    DirectSaveTransfer transfer;
    DirectSaveTransfer::Request request;
    request.sourceWindow = silent.window;
    request.folder = folder.path();
    std::optional<DirectSaveTransfer::Result> result;
    // run() blocks until the transfer ends, so it needs its own thread; result is read only after
    // the join.
    std::thread running([&] { result = transfer.run(request); });
    // Cancelling only once the source has seen the request makes sure that a wait already under
    // way is interrupted, not a transfer that has yet to ask.
    while (!silent.askedToSave)
        std::this_thread::yield();
    transfer.cancel();
    running.join();
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->error.has_value());
    EXPECT_TRUE(QDir(folder.path()).isEmpty());
}

} // namespace
} // namespace pondry::test

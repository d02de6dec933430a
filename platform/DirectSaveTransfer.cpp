/*
 * Receives a file dragged from another X11 program by the direct save protocol: the source
 * proposes a name, is told where to write, and reports how that went. DirectSaveTransfer::run()
 * hands the work to a Session with its own display connection and an unmapped window, and blocks
 * until there is a path or a reason for failure. If the source cannot save the file itself, the
 * Session fetches the bytes through the drag and writes them. One deadline spans the waits for
 * events, and cancel() ends such a wait through an atomic flag and a pipe.
 */
#include "platform/DirectSaveTransfer.h"

#include "storage/FileNameValidator.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <xcb/xcb.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace pondry {

struct DirectSaveTransfer::State
{
    std::atomic<bool> cancelled{false};
    // A byte written here wakes a run() waiting on the display.
    int wake[2] = {-1, -1};
};

namespace {

using Clock = std::chrono::steady_clock;

template <typename T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

// Takes over a reply or event that xcb allocated with malloc, so each early return frees it; a
// null pointer is accepted and tests false.
template <typename T>
Owned<T> own(T *pointer)
{
    return Owned<T>(pointer, &std::free);
}

// The 0 asks the server to create an unknown atom, so XCB_ATOM_NONE here means that the request
// failed.
xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

QByteArray atomName(xcb_connection_t *c, xcb_atom_t atom)
{
    if (atom == XCB_ATOM_NONE)
        return {};
    auto reply = own(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply)
        return {};
    return QByteArray(xcb_get_atom_name_name(reply.get()), xcb_get_atom_name_name_length(reply.get()));
}

QString hostName()
{
    // Zero-filled and offered one byte short, so the text ends in a NUL even if the name is cut.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer - 1) != 0)
        return {};
    return QString::fromLocal8Bit(buffer);
}

// The file URI the source is asked to write, with this machine's name as the protocol wants.
QByteArray fileUri(const QString &path)
{
    QUrl url = QUrl::fromLocalFile(path);
    url.setHost(hostName());
    if (!url.isValid() || url.host().isEmpty()) {
        url = QUrl::fromLocalFile(path);
        url.setHost(QStringLiteral("localhost"));
    }
    return url.toEncoded();
}

// A name beside the others in the folder; the folder is new, so this rarely looks further.
QString freePath(const QString &folder, const QString &name)
{
    const QDir dir(folder);
    QString path = dir.filePath(name);
    // For "photo.tar.gz" the parts are "photo.tar" and ".gz", so the second try is "photo.tar
    // 2.gz"; a name with nothing before its only dot stays whole and gets the number at its end.
    const QFileInfo info(name);
    const QString base = info.completeBaseName().isEmpty() ? name : info.completeBaseName();
    const QString suffix = info.completeBaseName().isEmpty() || info.suffix().isEmpty()
                               ? QString()
                               : QLatin1Char('.') + info.suffix();
    // exists() follows links and is false for a dangling one, which isSymLink() catches; a source
    // writing there could create the link's target elsewhere.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(base + QLatin1Char(' ') + QString::number(n) + suffix);
    return path;
}

// One transfer from connection to Result. It keeps references to the request and the cancel flag,
// so both must outlive it. Its steps report through a Wait value that wait() sets only on failure,
// which is why callers start it at Wait::ok.
class Session
{
public:
    enum class Wait { ok, timedOut, cancelled, broken };

    Session(const DirectSaveTransfer::Request &request, std::atomic<bool> &cancelled, int wake)
        : m_request(request)
        , m_cancelled(cancelled)
        , m_wake(wake)
        , m_deadline(Clock::now() + request.limit)
        , m_c(xcb_connect(nullptr, nullptr))
    {}
    ~Session()
    {
        if (m_window != XCB_WINDOW_NONE && !xcb_connection_has_error(m_c))
            xcb_destroy_window(m_c, m_window);
        // xcb_connect() returns an object even when it fails, and that one has to be released too.
        xcb_disconnect(m_c);
    }

    // Talks to the source through a property on the source's window: reads the proposed name
    // there, replaces it with the target URI, then asks for the same atom as a selection target,
    // which makes the source save and answer with one letter.
    DirectSaveTransfer::Result run()
    {
        if (xcb_connection_has_error(m_c))
            return failure(QStringLiteral("No X display to receive the file from."));
        if (!setUp())
            return failure(QStringLiteral("The X display refused the transfer."));

        // The name the source proposes, a few kilobytes at most.
        auto proposed = own(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_request.sourceWindow, m_directSave, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
            nullptr));
        if (!proposed || proposed->type == XCB_ATOM_NONE || proposed->format != 8
            || xcb_get_property_value_length(proposed.get()) <= 0)
            return failure(QStringLiteral("The source app named no file."));
        const QByteArray bytes(static_cast<const char *>(xcb_get_property_value(proposed.get())),
                               xcb_get_property_value_length(proposed.get()));
        // The type atom's name may carry a charset, so it is looked up for the decoding; the
        // decoded text is then reduced to a single file name before it becomes part of a path.
        const QString name =
            DirectSaveTransfer::safeName(DirectSaveTransfer::decodeName(bytes, atomName(m_c, proposed->type)));
        const QString path = freePath(m_request.folder, name);

        // The URI is percent-encoded ASCII, so plain text needs no charset.
        const QByteArray uri = fileUri(path);
        // Has to be in place before convert(), since the source reads the target from this
        // property when the request reaches it.
        xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_request.sourceWindow, m_directSave, m_textPlain, 8,
                            uint32_t(uri.size()), uri.constData());
        Wait why = Wait::ok;
        const std::optional<QByteArray> answer = convert(m_directSave, why);
        if (why != Wait::ok)
            return failure(reason(why));
        // With `why` still ok the wait itself succeeded, so a missing answer means the source
        // replied without data.
        if (!answer)
            return failure(QStringLiteral("The source app refused to save the file."));

        // An empty answer becomes NUL and ends in the default case; otherwise the first byte alone
        // decides.
        switch (answer->isEmpty() ? '\0' : answer->at(0)) {
        case 'S':
            if (!QFileInfo::exists(path))
                return failure(QStringLiteral("The source app said it saved the file, but there is none."));
            return {path, std::nullopt};
        case 'F': {
            if (!m_request.offersOctetStream)
                return failure(QStringLiteral("The source app could not save the file and offers no data."));
            DirectSaveTransfer::Result result = fetchBytes(path);
            // Told that nothing was saved where it was asked, the source does not think it was.
            xcb_change_property(m_c, XCB_PROP_MODE_REPLACE, m_request.sourceWindow, m_directSave, m_textPlain, 8, 0,
                                nullptr);
            xcb_flush(m_c);
            return result;
        }
        case 'E':
            return failure(QStringLiteral("The source app reported an error saving the file."));
        default:
            return failure(QStringLiteral("The source app gave an answer that is not part of the protocol."));
        }
    }

private:
    static DirectSaveTransfer::Result failure(const QString &why) { return {QString(), why}; }

    static QString reason(Wait why)
    {
        switch (why) {
        case Wait::timedOut: return QStringLiteral("The source app did not answer in time.");
        case Wait::cancelled: return QStringLiteral("The transfer was cancelled.");
        case Wait::broken: return QStringLiteral("The connection to the X display broke.");
        case Wait::ok: break;
        }
        return {};
    }

    bool setUp()
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data;
        if (!screen)
            return false;
        m_window = xcb_generate_id(m_c);
        // Property changes tell when the next piece of a large transfer is there.
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(m_c, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        m_directSave = intern(m_c, DirectSaveTransfer::format);
        m_textPlain = intern(m_c, "text/plain");
        m_selection = intern(m_c, "XdndSelection");
        m_octetStream = intern(m_c, DirectSaveTransfer::octetStream);
        m_incr = intern(m_c, "INCR");
        m_property = intern(m_c, "PONDRY_DIRECT_SAVE");
        return m_directSave && m_textPlain && m_selection && m_octetStream && m_incr && m_property
               && !xcb_connection_has_error(m_c);
    }

    // Waits for the first event that `wanted` takes, until the deadline or a cancel.
    Owned<xcb_generic_event_t> wait(const std::function<bool(const xcb_generic_event_t *)> &wanted, Wait &why)
    {
        // Events are looked at before the failure conditions, so one that has already arrived
        // still counts after a cancel or at the deadline. Events that `wanted` turns down are
        // freed and cannot be waited for later.
        for (;;) {
            while (xcb_generic_event_t *event = xcb_poll_for_event(m_c)) {
                auto owned = own(event);
                if (wanted(event))
                    return owned;
            }
            if (xcb_connection_has_error(m_c)) {
                why = Wait::broken;
                return own<xcb_generic_event_t>(nullptr);
            }
            if (m_cancelled.load()) {
                why = Wait::cancelled;
                return own<xcb_generic_event_t>(nullptr);
            }
            // Rounded up: 0.4 ms left gives a 1 ms poll, where rounding down would give 0 and end
            // the wait early.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (left.count() <= 0) {
                why = Wait::timedOut;
                return own<xcb_generic_event_t>(nullptr);
            }
            // The wake byte is never read out. It need not be, as the flag is set before the byte
            // is written and the next pass returns on it.
            pollfd fds[2] = {{xcb_get_file_descriptor(m_c), POLLIN, 0}, {m_wake, POLLIN, 0}};
            const int timeout = int(std::min<long long>(left.count(), INT_MAX));
            if (poll(fds, m_wake >= 0 ? 2 : 1, timeout) < 0 && errno != EINTR) {
                why = Wait::broken;
                return own<xcb_generic_event_t>(nullptr);
            }
        }
    }

    // Asks the drag's owner for `target`; the notification, or nothing when it wrote no data.
    Owned<xcb_selection_notify_event_t> request(xcb_atom_t target, Wait &why)
    {
        // Clears what an earlier request may have left, so a value found later belongs to this
        // one.
        xcb_delete_property(m_c, m_window, m_property);
        xcb_convert_selection(m_c, m_window, m_selection, target, m_property, m_request.timestamp);
        xcb_flush(m_c);
        auto event = wait(
            [this](const xcb_generic_event_t *e) {
                // The owner delivers this through SendEvent, which sets the top bit: 159 & 0x7f
                // gives 31, XCB_SELECTION_NOTIFY.
                if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
                    return false;
                const auto *notify = reinterpret_cast<const xcb_selection_notify_event_t *>(e);
                return notify->requestor == m_window && notify->selection == m_selection;
            },
            why);
        auto notify = own(reinterpret_cast<xcb_selection_notify_event_t *>(event.release()));
        if (!notify || notify->property == XCB_ATOM_NONE)
            return own<xcb_selection_notify_event_t>(nullptr);
        return notify;
    }

    // A small answer, read whole.
    std::optional<QByteArray> convert(xcb_atom_t target, Wait &why)
    {
        auto notify = request(target, why);
        if (!notify)
            return std::nullopt;
        auto reply = own(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 1, m_window, notify->property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr));
        if (!reply || reply->type == XCB_ATOM_NONE)
            return std::nullopt;
        return QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                          xcb_get_property_value_length(reply.get()));
    }

    // Appends the property's value to `out` piece by piece and deletes it; false when it is gone.
    bool drain(QFile &out, qint64 &written)
    {
        constexpr uint32_t piece = 64 * 1024; // in 32-bit units
        uint32_t offset = 0;
        for (;;) {
            auto reply = own(xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, offset, piece),
                nullptr));
            if (!reply || reply->type == XCB_ATOM_NONE)
                return false;
            const int length = xcb_get_property_value_length(reply.get());
            if (length > 0) {
                if (out.write(static_cast<const char *>(xcb_get_property_value(reply.get())), length) != length)
                    return false;
                written += length;
            }
            if (reply->bytes_after == 0)
                break;
            // Offsets count 32-bit units: a full piece of 262144 bytes moves on by 65536. While
            // bytes remain the server fills the whole piece, so the division leaves no remainder.
            offset += uint32_t(length / 4);
        }
        // Deleted only after the last byte is read. In a piecewise transfer this deletion is also
        // the source's signal to write the next piece, so it is flushed at once.
        xcb_delete_property(m_c, m_window, m_property);
        xcb_flush(m_c);
        return true;
    }

    // The file's bytes from the drag, into a new file that nothing else may already hold.
    DirectSaveTransfer::Result fetchBytes(const QString &path)
    {
        QFile out(path);
        // NewOnly makes the creation fail if something took the name since freePath() looked. That
        // failure returns without discard(), so a file made by someone else is not removed.
        if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return failure(QStringLiteral("The file could not be created: %1").arg(out.errorString()));
        const auto discard = [&](const QString &why) {
            out.close();
            QFile::remove(path);
            return failure(why);
        };

        Wait why = Wait::ok;
        auto notify = request(m_octetStream, why);
        if (why != Wait::ok)
            return discard(reason(why));
        if (!notify)
            return discard(QStringLiteral("The source app provided no data for the file."));
        // A zero-length read tells the property's type without moving data or deleting it, which
        // is enough to choose between the two ways below.
        auto head = own(xcb_get_property_reply(
            m_c, xcb_get_property(m_c, 0, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
        if (!head || head->type == XCB_ATOM_NONE)
            return discard(QStringLiteral("The source app provided no data for the file."));

        qint64 written = 0;
        if (head->type != m_incr) {
            if (!drain(out, written))
                return discard(QStringLiteral("The file's data could not be read or written."));
        } else {
            // Large data comes in pieces: each one is announced by a new value of the property,
            // and an empty piece ends it. Deleting the announcement starts the transfer.
            xcb_delete_property(m_c, m_window, m_property);
            xcb_flush(m_c);
            for (;;) {
                // The new-value event for the INCR announcement itself came ahead of the selection
                // notification, so the wait inside request() has already dropped it and this one
                // sees only pieces.
                auto event = wait(
                    [this](const xcb_generic_event_t *e) {
                        if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                            return false;
                        const auto *change = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                        return change->window == m_window && change->atom == m_property
                               && change->state == XCB_PROPERTY_NEW_VALUE;
                    },
                    why);
                if (!event)
                    return discard(reason(why));
                const qint64 before = written;
                if (!drain(out, written))
                    return discard(QStringLiteral("The file's data could not be read or written."));
                // Pieces of 5000, 5000 and 0 bytes leave `written` at 10000 twice, and the second
                // time ends the loop.
                if (written == before)
                    break;
            }
        }
        // QFile buffers its writes, so a full disk may show only here, while discard() can still
        // remove the file.
        if (!out.flush())
            return discard(QStringLiteral("The file could not be written: %1").arg(out.errorString()));
        out.close();
        return {path, std::nullopt};
    }

    const DirectSaveTransfer::Request &m_request;
    std::atomic<bool> &m_cancelled;
    const int m_wake;
    // Counted from construction, so connecting and setting up use part of the limit.
    const Clock::time_point m_deadline;
    xcb_connection_t *m_c;
    xcb_window_t m_window = XCB_WINDOW_NONE;
    xcb_atom_t m_directSave = XCB_ATOM_NONE;
    xcb_atom_t m_textPlain = XCB_ATOM_NONE;
    xcb_atom_t m_selection = XCB_ATOM_NONE;
    xcb_atom_t m_octetStream = XCB_ATOM_NONE;
    xcb_atom_t m_incr = XCB_ATOM_NONE;
    xcb_atom_t m_property = XCB_ATOM_NONE;
};

} // namespace

DirectSaveTransfer::DirectSaveTransfer()
    : d(std::make_unique<State>())
{
    // Non-blocking, so cancel() cannot hang on a full pipe. On failure both ends stay at -1 and
    // the flag alone carries a cancel.
    if (pipe2(d->wake, O_CLOEXEC | O_NONBLOCK) != 0)
        d->wake[0] = d->wake[1] = -1;
}

DirectSaveTransfer::~DirectSaveTransfer()
{
    for (int fd : d->wake) {
        if (fd >= 0)
            close(fd);
    }
}

void DirectSaveTransfer::cancel()
{
    // Set before the write, so a wait woken by the byte finds the flag already true.
    d->cancelled = true;
    if (d->wake[1] >= 0) {
        const char byte = 1;
        (void)!write(d->wake[1], &byte, 1);
    }
}

DirectSaveTransfer::Result DirectSaveTransfer::run(const Request &request)
{
    // Nothing sets the flag back, so once cancelled an object refuses each later run() too, before
    // a connection is made.
    if (d->cancelled)
        return {QString(), QStringLiteral("The transfer was cancelled.")};
    if (request.sourceWindow == 0)
        return {QString(), QStringLiteral("The drop named no source window.")};
    Session session(request, d->cancelled, d->wake[0]);
    return session.run();
}

QString DirectSaveTransfer::safeName(const QString &proposed)
{
    // The validator turns separators into "-" and a leading "." into "_", so what is left is
    // one visible name that stays in the folder.
    const QString name = FileNameValidator::sanitize(proposed);
    return name.isEmpty() ? QStringLiteral("Untitled") : name;
}

QString DirectSaveTransfer::decodeName(const QByteArray &bytes, const QByteArray &typeName)
{
    // The name ends at its first NUL, so a terminator or padding does not get into the file name.
    QByteArray text = bytes;
    if (const qsizetype end = text.indexOf('\0'); end >= 0)
        text.truncate(end);
    const QByteArray type = typeName.toLower();
    // With the type text/plain;charset="UTF-8" the 8 skips "charset=" and the quotes are dropped,
    // leaving utf-8. A charset the decoder does not know falls through to the UTF-8 attempt below.
    if (const qsizetype at = type.indexOf("charset="); at >= 0) {
        QByteArray charset = type.mid(at + 8).trimmed();
        if (const qsizetype end = charset.indexOf(';'); end >= 0)
            charset.truncate(end);
        charset.replace('"', "");
        if (charset == "iso-8859-1" || charset == "latin1")
            return QString::fromLatin1(text);
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid())
            return decoder.decode(text);
    }
    // UTF-8 is tried first because it can fail: the byte E9 followed by an ASCII letter is invalid
    // there, so the text is read as Latin-1 instead, which has a character for each byte.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(text);
    return utf8.hasError() ? QString::fromLatin1(text) : decoded;
}

} // namespace pondry

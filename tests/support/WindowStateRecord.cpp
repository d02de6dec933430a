/*
 * Records property changes on an X server by reading the requests themselves. The constructor sets
 * up a record context on one connection and starts a thread that blocks on the other, where a
 * callback picks out the _NET_WM_STATE writes and hands them to take(). That list is shared
 * between the threads under a mutex; changesOf() copies it and turns atoms into names on the
 * control connection, and everHad() searches the result. The destructor has to end the record
 * before it can join the thread.
 */
#include "support/WindowStateRecord.h"

#include <QHash>
#include <QTest>

#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>

namespace pondry::test {

struct WindowStateRecord::Connections
{
    // The record is asked for and ended on the one, and delivered on the other, which its
    // enabling blocks.
    Display *control = nullptr;
    Display *data = nullptr;
    XRecordContext context = 0;
    Atom state = None;
    QHash<unsigned long, QByteArray> names; // read on the control connection, in the test's thread
};

WindowStateRecord::WindowStateRecord(const QString &display)
    : m_x(std::make_unique<Connections>())
{
    const QByteArray name = display.toLocal8Bit();
    m_x->control = XOpenDisplay(name.constData());
    m_x->data = XOpenDisplay(name.constData());
    int major = 0;
    int minor = 0;
    if (!m_x->control || !m_x->data || !XRecordQueryVersion(m_x->control, &major, &minor)) {
        m_failure = QStringLiteral("no RECORD extension on ") + display;
        return;
    }
    m_x->state = XInternAtom(m_x->control, "_NET_WM_STATE", False);
    XRecordRange *range = XRecordAllocRange();
    // One request type is asked for, but for every property, so the callback still has to compare
    // the property with the state atom.
    range->core_requests.first = X_ChangeProperty;
    range->core_requests.last = X_ChangeProperty;
    XRecordClientSpec clients = XRecordAllClients;
    m_x->context = XRecordCreateContext(m_x->control, 0, &clients, 1, &range, 1);
    XFree(range);
    // The context is made on one connection and enabled on another, and the server keeps no order
    // between the two: it must have handled the creation before the thread starts.
    XSync(m_x->control, False);
    if (!m_x->context) {
        m_failure = QStringLiteral("no record context");
        return;
    }
    // XRecordEnableContext returns only once the context is disabled, hence a thread of its own.
    m_reader = std::thread([this] {
        const auto intercepted = [](XPointer self, XRecordInterceptData *d) {
            auto *record = reinterpret_cast<WindowStateRecord *>(self);
            if (d->category == XRecordStartOfData)
                record->m_started = true;
            // data_len counts units of four bytes. Requests from clients of the other byte order
            // are passed over below, as their fields would read wrongly.
            const auto bytes = std::size_t(d->data_len) * 4;
            if (d->category == XRecordFromClient && !d->client_swapped && bytes >= sizeof(xChangePropertyReq)) {
                const auto *request = reinterpret_cast<const xChangePropertyReq *>(d->data);
                if (request->reqType == X_ChangeProperty && request->property == record->m_x->state
                    && request->format == 32) {
                    const auto *atoms = reinterpret_cast<const CARD32 *>(request + 1);
                    // The atoms follow the 24-byte header: a request of 32 bytes has room for (32
                    // - 24) / 4 = 2, whatever nUnits claims.
                    const std::size_t room = (bytes - sizeof(xChangePropertyReq)) / 4;
                    Written written{request->window, {}};
                    for (std::size_t i = 0; i < std::min<std::size_t>(request->nUnits, room); ++i)
                        written.atoms.append(atoms[i]);
                    record->take(std::move(written));
                }
            }
            XRecordFreeData(d);
        };
        XRecordEnableContext(m_x->data, m_x->context, intercepted, reinterpret_cast<XPointer>(this));
    });
    m_recording = QTest::qWaitFor([this] { return m_started.load(); }, 10000);
    if (!m_recording)
        m_failure = QStringLiteral("the record did not start");
}

WindowStateRecord::~WindowStateRecord()
{
    if (m_x->context) {
        // Sent on the control connection because the data one is blocked. The sync pushes it out
        // of the buffer; without it the join below could wait forever.
        XRecordDisableContext(m_x->control, m_x->context);
        XSync(m_x->control, False);
    }
    if (m_reader.joinable())
        m_reader.join();
    if (m_x->context)
        XRecordFreeContext(m_x->control, m_x->context);
    for (Display *display : {m_x->data, m_x->control}) {
        if (display)
            XCloseDisplay(display);
    }
}

void WindowStateRecord::take(Written written)
{
    const std::lock_guard lock(m_mutex);
    m_written.append(std::move(written));
}

QList<WindowStateRecord::Change> WindowStateRecord::changesOf(const QString &window) const
{
    const unsigned long id = window.toULong();
    QList<Written> written;
    {
        const std::lock_guard lock(m_mutex);
        // Copied so that the round trips for names below do not hold up the recording thread.
        written = m_written;
    }
    QList<Change> changes;
    for (const Written &w : std::as_const(written)) {
        if (w.window != id)
            continue;
        Change change{w.window, {}};
        for (const unsigned long atom : w.atoms) {
            // An empty name means the atom has not been looked up yet; each is asked of the server
            // once and then kept.
            QByteArray &name = m_x->names[atom];
            if (name.isEmpty()) {
                char *text = XGetAtomName(m_x->control, atom);
                name = text ? QByteArray(text) : QByteArray::number(quint64(atom));
                if (text)
                    XFree(text);
            }
            change.states.append(name);
        }
        changes.append(change);
    }
    return changes;
}

bool WindowStateRecord::everHad(const QString &window, const char *name) const
{
    for (const Change &change : changesOf(window)) {
        if (change.states.contains(QByteArray(name)))
            return true;
    }
    return false;
}

} // namespace pondry::test

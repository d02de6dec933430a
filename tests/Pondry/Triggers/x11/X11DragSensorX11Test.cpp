#include "Triggers/X11DragSensor.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include <sys/socket.h>

namespace pondry::test {
namespace {

void xdotool(const QStringList &arguments)
{
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    process.waitForFinished(10000);
}

xcb_atom_t intern(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name),
                                                           nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
    std::free(reply);
    return atom;
}

// Another program that owns the drag selection with a window of its own class. A silent one
// never answers what it is asked, as a stuck source would; otherwise it answers TARGETS with
// its types, as toolkits other than Qt do, from a thread of its own.
class DragSource
{
public:
    explicit DragSource(std::optional<QList<QByteArray>> types)
        : m_connection(xcb_connect(nullptr, nullptr))
    {
        const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data;
        m_window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_window, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        static const char wmClass[] = "source\0Other Source";
        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, m_window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                            sizeof(wmClass), wmClass);
        const xcb_atom_t targets = intern(m_connection, "TARGETS");
        QList<xcb_atom_t> offered;
        for (const QByteArray &type : types.value_or(QList<QByteArray>()))
            offered.append(intern(m_connection, type.constData()));
        xcb_set_selection_owner(m_connection, m_window, intern(m_connection, "XdndSelection"), XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
        if (!types)
            return;
        m_answering = std::thread([this, targets, offered] {
            while (xcb_generic_event_t *event = xcb_wait_for_event(m_connection)) {
                if ((event->response_type & 0x7f) == XCB_SELECTION_REQUEST) {
                    const auto *request = reinterpret_cast<const xcb_selection_request_event_t *>(event);
                    xcb_selection_notify_event_t notify{};
                    notify.response_type = XCB_SELECTION_NOTIFY;
                    notify.time = request->time;
                    notify.requestor = request->requestor;
                    notify.selection = request->selection;
                    notify.target = request->target;
                    if (request->target == targets) {
                        xcb_change_property(m_connection, XCB_PROP_MODE_REPLACE, request->requestor,
                                            request->property, XCB_ATOM_ATOM, 32, uint32_t(offered.size()),
                                            offered.constData());
                        notify.property = request->property;
                    }
                    xcb_send_event(m_connection, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char *>(&notify));
                    xcb_flush(m_connection);
                }
                std::free(event);
            }
        });
    }
    ~DragSource()
    {
        // Closing the connection from here ends the thread's wait.
        xcb_shutdown_connection(m_connection);
        if (m_answering.joinable())
            m_answering.join();
        xcb_disconnect(m_connection);
    }

private:
    static void xcb_shutdown_connection(xcb_connection_t *c) { ::shutdown(xcb_get_file_descriptor(c), SHUT_RDWR); }

    xcb_connection_t *m_connection;
    xcb_window_t m_window;
    std::thread m_answering;
};

TEST(X11DragSensorX11Test, WithoutATypeListTheSourceIsAskedForItsTargetsOncePerDrag)
{
    X11DragSensor sensor;
    sensor.start();
    struct Case
    {
        const char *name;
        std::optional<QList<QByteArray>> types; // none: the source never answers
        std::optional<bool> offers;
    };
    const Case cases[] = {
        {"files", QList<QByteArray>{"TARGETS", "text/uri-list"}, true},
        {"nothing shelves take", QList<QByteArray>{"TARGETS", "application/x-other"}, false},
        {"a stuck source leaves it to the drop", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const quint64 before = sensor.changeCount();
        DragSource source(c.types);
        ASSERT_TRUE(QTest::qWaitFor([&] { return sensor.changeCount() > before; }, 2000));
        // Asked at each sample of the drag monitor; no ask waits for the source.
        QElapsedTimer sinceFirst;
        sinceFirst.start();
        qint64 longest = 0;
        std::optional<bool> offers;
        (void)QTest::qWaitFor([&] {
            QElapsedTimer call;
            call.start();
            offers = sensor.offersAcceptedType();
            longest = std::max(longest, call.elapsed());
            // "No" also means "not yet": the answer stands once the time-out has passed.
            return offers == c.offers && (offers != std::optional<bool>(false) || sinceFirst.elapsed() > 150);
        }, 2000);
        EXPECT_EQ(offers, c.offers);
        EXPECT_LT(longest, 16) << "an ask waited for the source";
        EXPECT_EQ(sensor.offersAcceptedType(), c.offers) << "the answer is kept for the drag";
        EXPECT_EQ(sensor.dragSourceApplication(), std::optional<QString>(QStringLiteral("Other Source")));
    }
}

// Our drag helper is a Qt program: with fewer than four types it sets no XdndTypeList, and Qt
// sources refuse TARGETS; the drag still counts, at once, and its drop decides.
TEST(X11DragSensorX11Test, AQtDragWithFewTypesIsRecognisedAndLeftToTheDrop)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("note.txt"));
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("x");
    out.close();

    X11DragSensor sensor;
    sensor.start();
    QProcess helper;
    helper.start(QStringLiteral(PONDRY_DRAG_HELPER), {file});
    ASSERT_TRUE(helper.waitForReadyRead(10000));
    QTest::qWait(300); // the helper's window is mapped after it says ready
    const quint64 before = sensor.changeCount();

    // A button or modifier an earlier program left down would make this press no press at all.
    xdotool({"mouseup", "1", "keyup", "Shift_L", "Control_L", "Alt_L", "Super_L"});
    xdotool({"mousemove", "350", "350", "mousedown", "1"});
    for (int i = 0; i < 6; ++i)
        xdotool({"mousemove_relative", "--", "20", "10"});
    const bool dragging = QTest::qWaitFor([&] { return sensor.changeCount() > before; }, 5000);
    // Asked at each sample until the source's silence has lasted the time-out: no ask waits.
    std::optional<bool> offers = false;
    qint64 longest = 0;
    (void)QTest::qWaitFor([&] {
        QElapsedTimer call;
        call.start();
        offers = sensor.offersAcceptedType();
        longest = std::max(longest, call.elapsed());
        return offers != std::optional<bool>(false);
    }, 2000);
    xdotool({"mouseup", "1"});
    (void)QTest::qWaitFor([&] { return helper.readAllStandardOutput().contains("drag ended"); }, 5000);
    helper.kill();
    helper.waitForFinished(5000);

    ASSERT_TRUE(dragging);
    EXPECT_EQ(offers, std::nullopt);
    EXPECT_LT(longest, 16) << "an ask waited for the Qt source, which never answers";
}

} // namespace
} // namespace pondry::test

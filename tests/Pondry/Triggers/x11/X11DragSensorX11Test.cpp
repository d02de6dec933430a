#include "Triggers/X11DragSensor.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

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
    // The sensor's clock stands still until the test moves it: an ask can end only by the
    // source's answer, never by the time-out, however slowly the machine runs.
    qint64 now = 0;
    X11DragSensor sensor;
    sensor.setClock([&now] { return now; });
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return sensor.changeCount() > before; }, 5000));
        // Asked at each sample of the drag monitor, an ask comes back at once with "not yet"
        // while the source has not answered. One that waited for the source would hang here on
        // the stuck one, or come back with the time-out's answer although no time has passed.
        std::optional<bool> offers = sensor.offersAcceptedType();
        if (!c.types) {
            EXPECT_EQ(offers, std::optional<bool>(false)) << "the ask waited for the source";
            EXPECT_TRUE(sensor.awaitingAnswer());
            for (int sample = 0; sample < 5; ++sample)
                EXPECT_EQ(sensor.offersAcceptedType(), std::optional<bool>(false));
            now += X11DragSensor::targetsTimeoutMs;
            offers = sensor.offersAcceptedType();
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] {
                if (sensor.awaitingAnswer())
                    offers = sensor.offersAcceptedType();
                return !sensor.awaitingAnswer();
            }, 10000)) << "the answer was never read";
        }
        EXPECT_FALSE(sensor.awaitingAnswer());
        EXPECT_EQ(offers, c.offers);
        now += X11DragSensor::targetsTimeoutMs;
        EXPECT_EQ(sensor.offersAcceptedType(), c.offers) << "the answer is kept for the drag";
        EXPECT_FALSE(sensor.awaitingAnswer()) << "the source was asked again";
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

    qint64 now = 0;
    X11DragSensor sensor;
    sensor.setClock([&now] { return now; });
    sensor.start();
    QProcess helper;
    helper.start(QStringLiteral(PONDRY_DRAG_HELPER), {file});
    ASSERT_TRUE(helper.waitForReadyRead(10000));
    // The helper's window is mapped after it says ready.
    xdotool({"search", "--sync", "--onlyvisible", "--name", "^drag-helper$"});
    const quint64 before = sensor.changeCount();

    // A button or modifier an earlier program left down would make this press no press at all.
    xdotool({"mouseup", "1", "keyup", "Shift_L", "Control_L", "Alt_L", "Super_L"});
    xdotool({"mousemove", "350", "350", "mousedown", "1"});
    for (int i = 0; i < 6; ++i)
        xdotool({"mousemove_relative", "--", "20", "10"});
    const bool dragging = QTest::qWaitFor([&] { return sensor.changeCount() > before; }, 5000);
    // With the sensor's clock held, only the source's answer settles it: Qt refuses TARGETS,
    // and the ask that finds the refusal leaves the drag to the drop. (That no ask waits for an
    // answer is the stuck source's case above.)
    std::optional<bool> offers = sensor.offersAcceptedType();
    const bool settled = QTest::qWaitFor([&] {
        if (sensor.awaitingAnswer())
            offers = sensor.offersAcceptedType();
        return !sensor.awaitingAnswer();
    }, 10000);
    xdotool({"mouseup", "1"});
    (void)QTest::qWaitFor([&] { return helper.readAllStandardOutput().contains("drag ended"); }, 5000);
    helper.kill();
    helper.waitForFinished(5000);

    ASSERT_TRUE(dragging);
    EXPECT_TRUE(settled) << "the Qt source's refusal was never read";
    EXPECT_EQ(offers, std::nullopt);
}

} // namespace
} // namespace pondry::test

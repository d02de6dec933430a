// The tray item as a desktop's tray sees it: a StatusNotifierItem on the session bus whose menu
// is exported over DBusMenu and rebuilt when the host announces that it is about to show it.

#include "../ShellFixture.h"

#include "Shell/StatusItemController.h"
#include "support/StatusNotifierWatcher.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QTest>
#include <QThread>

#include <functional>

using namespace pondry;

namespace {

struct MenuNode
{
    int id = 0;
    QString label;
    // The keys the host shows beside the label, if any.
    QVariant shortcut;
    QString type;
    bool submenu = false;
    QList<MenuNode> children;
};

MenuNode readNode(const QDBusArgument &argument)
{
    MenuNode node;
    int id = 0;
    QVariantMap properties;
    argument.beginStructure();
    argument >> id >> properties;
    argument.beginArray();
    while (!argument.atEnd()) {
        QDBusVariant child;
        argument >> child;
        node.children << readNode(child.variant().value<QDBusArgument>());
    }
    argument.endArray();
    argument.endStructure();
    node.id = id;
    node.label = properties.value(QStringLiteral("label")).toString();
    node.shortcut = properties.value(QStringLiteral("shortcut"));
    node.type = properties.value(QStringLiteral("type")).toString();
    node.submenu = properties.value(QStringLiteral("children-display")).toString() == QLatin1String("submenu");
    return node;
}

const MenuNode *child(const MenuNode &menu, const QString &label)
{
    for (const MenuNode &node : menu.children) {
        if (node.label == label)
            return &node;
    }
    ADD_FAILURE() << "no entry " << label.toStdString();
    return nullptr;
}

QStringList labels(const MenuNode &menu)
{
    QStringList out;
    for (const MenuNode &child : menu.children)
        out << (child.type == QLatin1String("separator") ? QStringLiteral("---") : child.label);
    return out;
}

// A DBusMenu label as a tray host shows it: "__" is a "_", a single "_" marks the next
// character as the accelerator and is not shown. The second of the pair is that character.
std::pair<QString, QString> hostShows(const QString &label)
{
    QString shown;
    QString accelerator;
    for (qsizetype i = 0; i < label.size(); ++i) {
        if (label.at(i) == u'_' && i + 1 < label.size()) {
            ++i;
            if (label.at(i) != u'_' && accelerator.isEmpty())
                accelerator = label.at(i);
        }
        shown += label.at(i);
    }
    return {shown, accelerator};
}

class TrayOverDBusTest : public test::ShellFixture
{
protected:
    // Qt asks the watcher synchronously whether a tray host is there, so the watcher answers
    // from a thread of its own.
    bool startWatcher()
    {
        watcher->moveToThread(&watcherThread);
        watcherThread.start();
        bool started = false;
        QMetaObject::invokeMethod(watcher, [&] { started = watcher->start(watcherBus); },
                                  Qt::BlockingQueuedConnection);
        QObject::connect(watcher, &test::StatusNotifierWatcher::StatusNotifierItemRegistered, &receiver,
                         [this](const QString &item) { registeredItems << item; }, Qt::QueuedConnection);
        return started;
    }

    // The bus connection's bookkeeping of an exported object is touched by its destruction, which
    // must therefore happen in the thread that exported it.
    void TearDown() override
    {
        if (watcherThread.isRunning()) {
            QMetaObject::invokeMethod(watcher, [this] { delete watcher; }, Qt::BlockingQueuedConnection);
            watcherThread.quit();
            watcherThread.wait();
        } else {
            delete watcher;
        }
        watcher = nullptr;
    }

    // The host's side of the conversation, on a connection of its own.
    QDBusMessage callItem(const QString &path, const QString &interface, const QString &method,
                          const QVariantList &arguments = {})
    {
        QDBusMessage call = QDBusMessage::createMethodCall(itemService, path, interface, method);
        call.setArguments(arguments);
        return host.call(call, QDBus::BlockWithGui, 5000);
    }

    // Shows the controller's tray item to the watcher and finds the path of its exported menu.
    void connectTray(StatusItemController &controller)
    {
        controller.setVisible(true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !registeredItems.isEmpty(); }, 5000));
        const QString item = registeredItems.first();
        // Qt registers by its connection's name followed by the object path, or by a bus name.
        itemService = item.section(u'/', 0, 0);
        const QString itemPath =
            item.contains(u'/') ? u'/' + item.section(u'/', 1) : QStringLiteral("/StatusNotifierItem");
        const QDBusMessage menuProperty =
            callItem(itemPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                     {QStringLiteral("org.kde.StatusNotifierItem"), QStringLiteral("Menu")});
        ASSERT_EQ(menuProperty.type(), QDBusMessage::ReplyMessage) << menuProperty.errorMessage().toStdString();
        menuPath = menuProperty.arguments().first().value<QDBusVariant>().variant().value<QDBusObjectPath>().path();
        ASSERT_FALSE(menuPath.isEmpty());
    }

    MenuNode openMenu()
    {
        callItem(menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("AboutToShow"), {0});
        const QDBusMessage reply = callItem(menuPath, QStringLiteral("com.canonical.dbusmenu"),
                                            QStringLiteral("GetLayout"), {0, -1, QStringList()});
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
            ADD_FAILURE() << reply.errorMessage().toStdString();
            return {};
        }
        return readNode(reply.arguments().at(1).value<QDBusArgument>());
    }

    QDBusConnection host = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-host"));
    QDBusConnection watcherBus =
        QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("tray-watcher"));
    test::StatusNotifierWatcher *watcher = new test::StatusNotifierWatcher;
    QThread watcherThread;
    QObject receiver;
    QStringList registeredItems;
    QString itemService;
    QString menuPath;
};

TEST_F(TrayOverDBusTest, TheTrayShowsTheMenuBuiltAsItOpens)
{
    ASSERT_TRUE(host.isConnected()) << "the x11 tests run inside a session bus";
    ASSERT_TRUE(startWatcher());

    StatusItemController controller(*model, services);
    ASSERT_NO_FATAL_FAILURE(connectTray(controller));

    MenuNode menu = openMenu();
    EXPECT_EQ(labels(menu), (QStringList{"New Shelf", "Paste into New Shelf", "---", "All Shelves", "---",
                                         "Recent Shelves", "Bring Back Last Shelf", "Recent Uploads", "---",
                                         "Settings…", "---", "Quit Pondry"}));
    EXPECT_TRUE(menu.children.value(3).submenu);

    // An open shelf shows at the next opening.
    ShelfLibrary library;
    library.open << Shelf(QUuid::createUuid(), QStringLiteral("Drafts"), {}, std::nullopt, false,
                          ShelfSort::dateAdded, QDateTime::currentDateTimeUtc());
    model->setLibrary(library);
    menu = openMenu();
    EXPECT_TRUE(labels(menu).contains("Close Every Shelf"));
    ASSERT_GT(menu.children.size(), 3);
    EXPECT_EQ(labels(menu.children[3]), QStringList{"Drafts"});
}

// What the host can do with the menu as it has it: no entry shows keys, which could not work
// while the host shows the menu; and one recent shelf is forgotten by clicks alone, since a host
// neither passes on nor is asked about an Alt held (a window manager may take Alt with a click).
TEST_F(TrayOverDBusTest, TheHostShowsNoKeysAndForgetsOneRecentShelfByClicksAlone)
{
    ASSERT_TRUE(host.isConnected()) << "the x11 tests run inside a session bus";
    ASSERT_TRUE(startWatcher());
    const auto closed = [](const char *name) {
        return Shelf(QUuid::createUuid(), QString::fromLatin1(name),
                     {ShelfItem::make(QUrl::fromLocalFile(QStringLiteral("/tmp/%1.txt").arg(QLatin1String(name))))},
                     std::nullopt, false, ShelfSort::dateAdded, QDateTime::currentDateTimeUtc());
    };
    ShelfLibrary library;
    library.recent << closed("Notes") << closed("Memo");
    model->setLibrary(library);

    StatusItemController controller(*model, services);
    ASSERT_NO_FATAL_FAILURE(connectTray(controller));
    const MenuNode menu = openMenu();
    std::function<void(const MenuNode &)> noKeys = [&](const MenuNode &node) {
        EXPECT_FALSE(node.shortcut.isValid()) << node.label.toStdString() << " shows a key";
        for (const MenuNode &below : node.children)
            noKeys(below);
    };
    noKeys(menu);

    const MenuNode *recent = child(menu, QStringLiteral("Recent Shelves"));
    ASSERT_TRUE(recent);
    const MenuNode *forget = child(*recent, QStringLiteral("Forget One"));
    ASSERT_TRUE(forget);
    EXPECT_TRUE(forget->submenu);
    ASSERT_EQ(labels(*forget), (QStringList{"Notes", "Memo"}));
    const QDBusMessage clicked =
        callItem(menuPath, QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"),
                 {forget->children.at(0).id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    ASSERT_EQ(clicked.type(), QDBusMessage::ReplyMessage) << clicked.errorMessage().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->library().recent.size() == 1; }, 5000));
    EXPECT_EQ(model->library().recent.first().customName, QStringLiteral("Memo"));
}

// Qt sends a title's first "&" as DBusMenu's "_" and any other as it is, and leaves "_" alone:
// "my_notes" showed as "mynotes" and an escaped "R&&D" as "R&&D" in the panel.
TEST_F(TrayOverDBusTest, ShelfNamesShowInTheTrayAsTheyAre)
{
    ASSERT_TRUE(host.isConnected()) << "the x11 tests run inside a session bus";
    ASSERT_TRUE(startWatcher());
    const QStringList names{QStringLiteral("R&D"), QStringLiteral("Tom & Jerry & Co"), QStringLiteral("A && B"),
                            QStringLiteral("my_notes"), QStringLiteral("__init__ & _main"), QStringLiteral("last&")};
    ShelfLibrary library;
    for (const QString &name : names)
        library.open << Shelf(QUuid::createUuid(), name, {}, std::nullopt, false, ShelfSort::dateAdded,
                              QDateTime::currentDateTimeUtc());
    model->setLibrary(library);

    StatusItemController controller(*model, services);
    ASSERT_NO_FATAL_FAILURE(connectTray(controller));
    const MenuNode menu = openMenu();
    ASSERT_GT(menu.children.size(), 3);
    const QStringList labels = ::labels(menu.children[3]);
    ASSERT_EQ(labels.size(), names.size());
    for (qsizetype i = 0; i < names.size(); ++i) {
        const auto [shown, accelerator] = hostShows(labels[i]);
        EXPECT_EQ(shown, names[i]) << "label " << labels[i].toStdString();
        // The only accelerator Qt leaves is the "&" itself.
        EXPECT_TRUE(accelerator.isEmpty() || accelerator == QStringLiteral("&")) << labels[i].toStdString();
    }
}

} // namespace

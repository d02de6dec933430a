#include "ShelfViews/DesktopAnimationSetting.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>

#include <gtest/gtest.h>

namespace pondry {
namespace {

// The desktop's settings portal as far as animations go: it answers Read with the value
// wrapped twice, as the portal does, and announces changes.
class FakeSettingsPortal : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    bool animations = true;

public slots:
    QDBusVariant Read(const QString &nameSpace, const QString &key)
    {
        ++reads;
        if (nameSpace != "org.gnome.desktop.interface" || key != "enable-animations")
            return QDBusVariant(QVariant(QString()));
        return QDBusVariant(QVariant::fromValue(QDBusVariant(animations)));
    }

public:
    int reads = 0;
};

// A bus of the test's own: the portal on one connection, the setting on another.
class DesktopAnimationSettingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        if (daemon.isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        bus.start(daemon, {"--session", "--nofork", "--print-address=1"});
        ASSERT_TRUE(bus.waitForReadyRead(5000));
        address = QString::fromUtf8(bus.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
    }
    void TearDown() override
    {
        for (const QString &name : {QStringLiteral("portal"), QStringLiteral("client")})
            QDBusConnection::disconnectFromBus(name);
        bus.kill();
        bus.waitForFinished();
    }
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(address, name); }

    QProcess bus;
    QString address;
};

TEST_F(DesktopAnimationSettingTest, FollowsThePortalFromItsAnswerAndItsChangeSignal)
{
    FakeSettingsPortal portal;
    portal.animations = false;
    QDBusConnection portalBus = connect("portal");
    ASSERT_TRUE(portalBus.registerObject("/org/freedesktop/portal/desktop", &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));

    DesktopAnimationSetting setting(connect("client"));
    QSignalSpy changed(&setting, &DesktopAnimationSetting::changed);
    // Asking never waits: animations until the answer is in.
    EXPECT_TRUE(setting.enabled());
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_FALSE(setting.enabled());
    EXPECT_EQ(portal.reads, 1);

    QDBusMessage signal = QDBusMessage::createSignal("/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings",
                                                     "SettingChanged");
    signal << QString("org.gnome.desktop.interface") << QString("enable-animations")
           << QVariant::fromValue(QDBusVariant(true));
    ASSERT_TRUE(portalBus.send(signal));
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(setting.enabled());
    EXPECT_EQ(portal.reads, 1);
}

TEST_F(DesktopAnimationSettingTest, WithoutAPortalAnimationsStayOn)
{
    DesktopAnimationSetting setting(connect("client"));
    QSignalSpy changed(&setting, &DesktopAnimationSetting::changed);
    EXPECT_TRUE(setting.enabled());
    // The bus answers at once that there is no such service; the answer is kept, not asked again.
    ASSERT_TRUE(changed.wait(5000));
    EXPECT_TRUE(setting.enabled());
    EXPECT_TRUE(setting.enabled());
    EXPECT_EQ(changed.count(), 1);
}

} // namespace
} // namespace pondry

#include "DesktopAnimationSettingTest.moc"

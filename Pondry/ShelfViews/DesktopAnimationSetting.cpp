/*
 * Decides whether animations may run: an override wins, then the desktop's last known answer, then
 * true. The first call of enabled() without an answer starts a D-Bus read and returns at once. The
 * reply and the later change signal both pass through valueOf(), which unwraps the boolean, and
 * take(), which stores it and emits changed(). Callers should therefore listen for changed() and
 * call enabled() again, as an early result can be replaced.
 */
#include "ShelfViews/DesktopAnimationSetting.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>

namespace pondry {

namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString interfaceNamespace = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");
constexpr int replyTimeoutMs = 1000;

// Connecting to a session bus that is not there can start one, which stalls for seconds.
bool sessionBusExpected()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return true;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR set to /run/user/1000, this looks for /run/user/1000/bus.
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

DesktopAnimationSetting &DesktopAnimationSetting::shared()
{
    // Never deleted, so the reference stays valid even during shutdown. The connection named "no
    // bus" was never opened: isConnected() is false on it, ask() returns early and enabled() stays
    // at true.
    static DesktopAnimationSetting *setting = new DesktopAnimationSetting(
        sessionBusExpected() ? QDBusConnection::sessionBus() : QDBusConnection(QStringLiteral("no bus")));
    return *setting;
}

DesktopAnimationSetting::DesktopAnimationSetting(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
}

bool DesktopAnimationSetting::enabled()
{
    if (m_override)
        return *m_override;
    if (!m_desktop)
        ask();
    return m_desktop.value_or(true);
}

void DesktopAnimationSetting::setOverride(std::optional<bool> enabled)
{
    // An empty optional lifts the override and lets the desktop's answer through again.
    m_override = enabled;
    emit changed();
}

std::optional<bool> DesktopAnimationSetting::valueOf(const QVariant &reply)
{
    // Two wrappers around false take two rounds and leave false. The bound of four ends the loop
    // on deeper nesting, which then yields nothing.
    QVariant value = reply;
    // Older portals wrap the value once more.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    // Data QtDBus has not demarshalled yet: a variant inside is extracted and examined from the
    // start, anything else is no boolean.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        const QDBusArgument argument = value.value<QDBusArgument>();
        if (argument.currentType() == QDBusArgument::VariantType)
            return valueOf(QVariant::fromValue(qdbus_cast<QDBusVariant>(argument)));
        return std::nullopt;
    }
    // The type is checked first because toBool() would also convert numbers and strings.
    if (value.metaType() != QMetaType::fromType<bool>())
        return std::nullopt;
    return value.toBool();
}

void DesktopAnimationSetting::ask()
{
    // One call at a time: enabled() may be called repeatedly while the reply is pending.
    if (m_asking || !m_bus.isConnected())
        return;
    if (!m_subscribed) {
        // The slot's argument type must be known before QtDBus matches it against the signal.
        qRegisterMetaType<QDBusVariant>();
        // Subscribing before the read means that a change made between the two is still heard.
        m_subscribed = m_bus.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                                     SLOT(settingChanged(QString, QString, QDBusVariant)));
    }
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << interfaceNamespace << animationsKey;
    m_asking = true;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, replyTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        m_asking = false;
        const QDBusMessage reply = finished->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            // No portal, or one without the key: stay with animations, and do not ask again.
            take(valueOf(reply.arguments().constFirst()).value_or(true));
        } else {
            take(true);
        }
    });
}

void DesktopAnimationSetting::take(std::optional<bool> value)
{
    // An unreadable value keeps the last answer. The first answer emits changed() even when it is
    // true, because it is compared with an empty optional.
    if (!value || value == m_desktop)
        return;
    m_desktop = value;
    emit changed();
}

void DesktopAnimationSetting::settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value)
{
    // The portal sends this signal for its other settings too.
    if (nameSpace == interfaceNamespace && key == animationsKey)
        take(valueOf(QVariant::fromValue(value)));
}

} // namespace pondry

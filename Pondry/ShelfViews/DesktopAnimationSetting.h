#pragma once

#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QString>
#include <QVariant>

#include <optional>

namespace pondry {

// Whether the desktop wants animations, as its settings portal says ("enable-animations" of
// "org.gnome.desktop.interface"). The answer is fetched without waiting and kept fresh from the
// portal's change signal; until it comes, and without a portal, animations are on.
class DesktopAnimationSetting : public QObject
{
    Q_OBJECT

public:
    // On the session bus; never touches a bus that is not there.
    static DesktopAnimationSetting &shared();

    explicit DesktopAnimationSetting(const QDBusConnection &bus, QObject *parent = nullptr);

    // Also asks the portal again when no answer has come yet.
    bool enabled();
    // Overrides the desktop's answer; nothing goes back to it.
    void setOverride(std::optional<bool> enabled);

    // The value in a portal reply: a boolean, possibly wrapped in variants; nothing otherwise.
    static std::optional<bool> valueOf(const QVariant &reply);

signals:
    void changed();

private slots:
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    void ask();
    void take(std::optional<bool> value);

    QDBusConnection m_bus;
    std::optional<bool> m_desktop;
    std::optional<bool> m_override;
    bool m_asking = false;
    bool m_subscribed = false;
};

} // namespace pondry

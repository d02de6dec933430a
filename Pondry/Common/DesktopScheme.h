#pragma once

#include <QObject>
#include <QPalette>
#include <QWindow>

#include <memory>
#include <optional>

namespace pondry {

// Keeps the application palette on the desktop's light or dark setting while the program runs.
// Qt's GTK platform theme (Xfce, GNOME, MATE, Cinnamon) says at once when the desktop's theme
// turns dark or light, but the palette it gives out is the one made at start, so without this
// every window, the dynamic colours and the tray icon would keep the start's scheme until a
// restart. Where the platform names no scheme (KDE's own theme updates the palette itself), the
// palette is left as the platform gives it.
class DesktopScheme final : public QObject
{
    Q_OBJECT

public:
    enum class Appearance { unknown, light, dark };

    // Follows the desktop from now on; once, after the application object is made.
    static void install();

    // What the platform theme says the desktop's scheme is now.
    static Appearance platformAppearance();

    // The palette the application should take when the platform says `appearance`, the
    // application's palette is `current` and the style's own palette for the platform's scheme
    // is `standard`; none when `current` already matches, the platform says nothing, or there
    // is no palette of that scheme to take.
    static std::optional<QPalette> paletteFor(Appearance appearance, const QPalette &current, const QPalette &standard);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit DesktopScheme(QObject *parent);
    ~DesktopScheme() override;
    void follow();

    // Qt tells every window it knows of a theme change, shown or not: this one, never shown, is
    // there for the times the program has no other.
    std::unique_ptr<QWindow> m_listener;
    bool m_following = false;
};

} // namespace pondry

#include "Common/ButtonStyle.h"

#include "Common/Palette.h"

#include <QApplication>
#include <QEvent>
#include <QPushButton>
#include <QVariant>

namespace pondry::ButtonStyle {

namespace {

// The scheme a button is drawn in: its own palette is the one its style sheet made (a link's
// transparent ground would read as dark), so the application's palette for it decides.
QPalette schemeOf(const QPushButton *button)
{
    return QApplication::palette(button);
}

// The accent is baked into a button's style sheet: the sheet is made again when the button's
// palette turns between light and dark, as when the desktop's scheme is switched while the
// window is open.
class SchemeFollower final : public QObject
{
public:
    SchemeFollower(QPushButton *button, void (*style)(QPushButton *))
        : QObject(button)
        , m_style(style)
        , m_dark(Palette::isDark(schemeOf(button)))
    {
        button->installEventFilter(this);
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange && !m_styling) {
            auto *button = static_cast<QPushButton *>(watched);
            const bool dark = Palette::isDark(schemeOf(button));
            if (dark != m_dark) {
                m_dark = dark;
                m_styling = true;
                m_style(button);
                m_styling = false;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void (*m_style)(QPushButton *);
    bool m_dark;
    bool m_styling = false;
};

void follow(QPushButton *button, void (*style)(QPushButton *))
{
    if (button->property("pondrySchemeFollower").toBool())
        return;
    button->setProperty("pondrySchemeFollower", true);
    new SchemeFollower(button, style);
}

} // namespace

void prominent(QPushButton *button)
{
    follow(button, &prominent);
    const QColor accent = Palette::accent().resolve(schemeOf(button));
    button->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: white; border: none;"
                                         " border-radius: 6px; padding: 5px 16px; }"
                                         "QPushButton:pressed { background-color: %2; }"
                                         "QPushButton:disabled { background-color: %3; }"
                                         "QPushButton:focus { outline: none; }")
                              .arg(accent.name(), accent.darker(115).name(),
                                   QStringLiteral("rgba(%1, %2, %3, 50%)")
                                       .arg(accent.red())
                                       .arg(accent.green())
                                       .arg(accent.blue())));
}

void link(QPushButton *button)
{
    follow(button, &link);
    const QColor accent = Palette::accent().resolve(schemeOf(button));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent;"
                                         " padding: 4px 2px; }")
                              .arg(accent.name()));
}

} // namespace pondry::ButtonStyle

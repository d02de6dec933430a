#include "Common/ButtonStyle.h"

#include "Common/Palette.h"

#include <QPushButton>

namespace pondry::ButtonStyle {

void prominent(QPushButton *button)
{
    const QColor accent = Palette::accent().resolve(button->palette());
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
    const QColor accent = Palette::accent().resolve(button->palette());
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; background: transparent;"
                                         " padding: 4px 2px; }")
                              .arg(accent.name()));
}

} // namespace pondry::ButtonStyle

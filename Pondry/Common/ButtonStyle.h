#pragma once

class QPushButton;

namespace pondry::ButtonStyle {

// The filled accent button that carries a window's main action.
void prominent(QPushButton *button);
// A borderless button drawn as a link in the accent colour.
void link(QPushButton *button);

} // namespace pondry::ButtonStyle

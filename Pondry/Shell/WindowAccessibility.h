#pragma once

class QAccessibleInterface;
class QObject;
class QString;

namespace pondry::WindowAccessibility {

// Pondry's own windows (the shelves, Settings and the other windows the presenter opens) are
// plain widgets, which Qt reports to assistive technology as a "filler" inside nothing. This
// makes every top-level window, dialog or tool window that has no accessible of its own report
// itself as a window ("frame"), as the desktop's other windows do. Menus, tooltips and
// widgets inside windows are left as Qt has them.
void install();

// The factory install() adds; exposed for tests.
QAccessibleInterface *factory(const QString &className, QObject *object);

} // namespace pondry::WindowAccessibility

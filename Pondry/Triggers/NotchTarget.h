#pragma once

#include "Common/NotchTargetInterface.h"
#include "model/ShelfItem.h"

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace pondry {

class AppModel;
class NotchDropView;
class Scheduler;
class ScreenProvider;

// The drop zone over a display's camera notch: while a drag is under way, a transparent panel
// lies over the notch, and a drop onto it opens a new shelf just below with the dropped items.
// No screen on Linux reports a notch, so in the running program the zone never shows; it does
// for a screen that one day reports one. GUI thread only.
class NotchTarget final : public NotchTargetInterface
{
public:
    // What a screen says of its top edge, in the design's coordinates (origin bottom left).
    struct ScreenInsets
    {
        QRectF frame;
        double topInset = 0;
        std::optional<QRectF> topLeftArea;  // the visible strip left of the notch
        std::optional<QRectF> topRightArea; // and right of it
    };

    struct Environment
    {
        AppModel *model = nullptr;
        // The screens' top edges, main first; none reports a notch here.
        std::function<QList<ScreenInsets>()> screens;
        // Turns the design's coordinates into Qt's.
        const ScreenProvider *screenProvider = nullptr;
        // Opens a new shelf with the items, centred on a point in Qt's global coordinates.
        std::function<void(const QList<ShelfItem> &items, const QPoint &at)> openShelf;
        // Times the wait for promised files.
        std::shared_ptr<Scheduler> scheduler;
        // Without a compositor a transparent window shows black: the panel is then cut to its
        // rounded shape and drawn opaque.
        bool compositing = true;
    };

    // How far below the panel's bottom edge the new shelf is centred.
    static constexpr int shelfDrop = 130;

    NotchTarget() = default;
    explicit NotchTarget(Environment environment);
    ~NotchTarget() override;
    NotchTarget(const NotchTarget &) = delete;
    NotchTarget &operator=(const NotchTarget &) = delete;

    // The notch's rectangle, when the screen has one.
    static std::optional<QRectF> notchRect(const ScreenInsets &screen);
    // The drop zone: 40 points wider on each side and reaching 8 points below the notch.
    static QRectF zoneFor(const QRectF &notch);

    void update(bool dragging) override;
    // The items a drop onto the zone brought: the panel goes, and a new shelf opens below it.
    void drop(const QList<ShelfItem> &items);
    // Imports a drop onto the panel (waiting for promised files) and then calls drop().
    void receive(const QMimeData *data);
    // Whether the panel draws its highlight while a drag is over it.
    bool highlightsOnHover() const;
    // A drag left the panel without a drop.
    void dragLeft();

    // The panel, once a drag has shown it.
    QWidget *panel() const;
    NotchDropView *view() const;

private:
    void show();
    void hide();

    Environment m_env;
    std::unique_ptr<QWidget> m_panel;
    QPointer<NotchDropView> m_view;
    bool m_dragging = false;
};

} // namespace pondry

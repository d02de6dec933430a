#include "ShelfViews/EmptyShelfView.h"

#include "Common/AppModel.h"
#include "Common/Palette.h"
#include "Common/ShelfCoordinatorInterface.h"
#include "Common/ShellServices.h"
#include "ShelfViews/EasedFlag.h"
#include "ShelfViews/ShelfSymbol.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowHost.h"
#include "model/ShelfLibrary.h"

#include <QAbstractButton>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <chrono>
#include <cmath>

namespace pondry {

namespace {

constexpr int padding = 12;
constexpr int spacing = 10;

QColor secondary(const QPalette &palette, qreal opacity = 0.6)
{
    return Palette::withOpacity(palette.color(QPalette::WindowText), opacity);
}

// A symbol and a line of text in the secondary colour, without any button chrome.
class PlainButton final : public QAbstractButton
{
public:
    PlainButton(const QString &symbol, const QString &text, QWidget *parent)
        : QAbstractButton(parent)
        , m_symbol(symbol)
    {
        setText(text);
        QFont f = font();
        f.setPixelSize(11);
        setFont(f);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        const qreal icon = metrics.height();
        return {int(std::ceil(icon + 4 + metrics.horizontalAdvance(text()))) + 2, int(std::ceil(metrics.height())) + 4};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        const QFontMetricsF metrics(font());
        const qreal icon = metrics.height();
        const QColor color = secondary(palette(), underMouse() ? 0.85 : 0.6);
        ShelfSymbol::paint(painter, QRectF(1, (height() - icon) / 2, icon, icon), m_symbol, color);
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(QRectF(icon + 5, 0, width() - icon - 5, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    QString m_symbol;
};

} // namespace

EmptyShelfView::EmptyShelfView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_targeted(new EasedFlag(this, std::chrono::milliseconds(150)))
{
    m_reopen = new PlainButton(QStringLiteral("arrow.uturn.backward"), tr("Bring back last shelf"), this);
    m_reopen->setToolTip(tr("Reopen the shelf you closed last, files and all"));
    connect(m_reopen, &QAbstractButton::clicked, this, &EmptyShelfView::bringBackLastShelf);
    connect(&vm, &ShelfViewModel::dropTargetedChanged, this, &EmptyShelfView::refresh);
    connect(&vm.model(), &AppModel::libraryChanged, this, &EmptyShelfView::refresh);
    refresh();
}

void EmptyShelfView::refresh()
{
    const bool canReopen = !m_vm.model().library().recent.isEmpty();
    m_targeted->setOn(m_vm.isDropTargeted());
    if (canReopen == m_reopen->isHidden()) {
        m_reopen->setVisible(canReopen);
        resizeEvent(nullptr);
        update();
    }
}

bool EmptyShelfView::isTargeted() const
{
    return m_targeted->isOn();
}

qreal EmptyShelfView::targetedLevel() const
{
    return m_targeted->level();
}

QRect EmptyShelfView::dropBoxRect() const
{
    QRect box = rect().adjusted(padding, padding, -padding, -padding);
    if (!m_reopen->isHidden())
        box.setBottom(box.bottom() - spacing - m_reopen->sizeHint().height());
    return box;
}

void EmptyShelfView::resizeEvent(QResizeEvent *)
{
    const QSize hint = m_reopen->sizeHint();
    const QRect inner = rect().adjusted(padding, padding, -padding, -padding);
    m_reopen->setGeometry(QRect(inner.center().x() - hint.width() / 2, inner.bottom() + 1 - hint.height(),
                                hint.width(), hint.height()));
}

void EmptyShelfView::bringBackLastShelf()
{
    ShelfCoordinatorInterface *coordinator = ShellServices::shared().coordinator;
    if (ShelfWindowHost *host = m_vm.host())
        host->closeShelf(false);
    // Nothing of this view is touched from here on: the close may have taken it away.
    if (coordinator)
        coordinator->reopenLastClosed();
}

void EmptyShelfView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = Palette::accent().resolve(palette());
    const QRectF box = QRectF(dropBoxRect());
    constexpr qreal radius = 10;
    constexpr qreal line = 1.5;
    const QRectF inner = box.adjusted(line / 2, line / 2, -line / 2, -line / 2);
    const qreal t = m_targeted->level();
    if (t > 0) {
        QPainterPath shape;
        shape.addRoundedRect(box, radius, radius);
        painter.fillPath(shape, Palette::withOpacity(accent, 0.12 * t));
    }
    QPen pen(m_targeted->blend(secondary(palette(), 0.45 * 0.6), accent), line);
    pen.setDashPattern({5 / line, 4 / line});
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.drawRoundedRect(inner, radius - line / 2, radius - line / 2);

    // The tray over the words, centred in the box.
    const QColor ink = m_targeted->blend(secondary(palette()), accent);
    QFont font = this->font();
    font.setPixelSize(13);
    font.setWeight(QFont::Medium);
    const QFontMetricsF metrics(font);
    constexpr qreal icon = 36;
    const qreal total = icon + 6 + metrics.height();
    const qreal top = box.center().y() - total / 2;
    ShelfSymbol::paint(painter, QRectF(box.center().x() - icon / 2, top, icon, icon), QStringLiteral("tray.and.arrow.down"),
                       ink);
    painter.setPen(ink);
    painter.setFont(font);
    painter.drawText(QRectF(box.left(), top + icon + 6, box.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     tr("Drag files in"));
}

} // namespace pondry

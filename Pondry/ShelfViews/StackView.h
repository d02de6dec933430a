#pragma once

#include "model/Shelf.h"
#include "model/ShelfItem.h"

#include <QList>
#include <QPixmap>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QWidget>

#include <optional>
#include <utility>

namespace pondry {

class CountBadge;
class ItemInteraction;
class ShelfViewModel;

// A shelf in its pile form: the last three items of its sort order fanned out like cards, a
// badge with the number of items, the shelf's name and the size of everything on it. The pile
// is one target: a click opens the detail view, a double click opens every item, the context
// menu acts on every item and a drag carries every item.
class StackView final : public QWidget
{
    Q_OBJECT

public:
    static constexpr qreal thumbnailSize = 120;
    static constexpr qreal pileHeight = 160;
    static constexpr int maxCards = 3;

    // One card of the pile, bottom to top: turned clockwise by `degrees` about its centre and
    // moved by `offset` (right, down) from the pile's centre.
    struct Card
    {
        ShelfItem item;
        qreal degrees = 0;
        QPointF offset;
    };

    explicit StackView(ShelfViewModel &vm, QWidget *parent = nullptr);

    // The cards for the last items of a list in sort order.
    static QList<Card> cards(const QList<ShelfItem> &sortedItems);

    const QList<Card> &shownCards() const { return m_cards; }
    QString titleText() const { return m_title; }
    QString sizeText() const { return m_sizeText; }
    CountBadge *badge() const { return m_badge; }
    ItemInteraction *interaction() const { return m_interaction; }
    // The part of the view that takes presses (the pile, its title and size line, padded);
    // presses elsewhere move the panel.
    QRectF hitRect() const;
    QPointF pileCentre() const;
    // How much the pile is shrunk so that it, its title and its size line fit the view's height
    // (a panel at its smallest, or one whose bottom the quick-action trigger takes): 1 when they
    // fit, never below `minimumPileScale`.
    qreal pileScale() const;
    static constexpr qreal minimumPileScale = 0.4;

    // Every item of the shelf in sort order: the pile draws only the last few, but assistive
    // technology lists them all.
    QList<ShelfItem> sortedItems() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();
    void refreshSize();
    void placeChildren();
    void clicked(Qt::KeyboardModifiers modifiers, int clickCount);
    QFont titleFont() const;
    QFont sizeFont() const;

    ShelfViewModel &m_vm;
    CountBadge *m_badge = nullptr;
    ItemInteraction *m_interaction = nullptr;
    QList<Card> m_cards;
    // The turned, shadowed cards as last drawn, and what they were drawn from: finding the
    // outline that casts each shadow is dear, and the pile is drawn again on every repaint of
    // the panel (and into the picture that fades out as the grid comes).
    QPixmap m_pile;
    QString m_pileKey;
    QList<EncodedUrl> m_urls;
    QString m_title;
    QString m_sizeText;
    // The shelf as last drawn (none once it is gone) and the naming setting then.
    std::optional<std::pair<std::optional<Shelf>, bool>> m_drawn;
};

} // namespace pondry

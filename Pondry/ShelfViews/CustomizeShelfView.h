#pragma once

#include "model/Shelf.h"
#include "model/ShelfColor.h"

#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QLineEdit;

namespace pondry {

class ShelfViewModel;

// The sheet that renames, colours and pins a shelf. Colours and switches write to the shelf at
// once; the name only when it is committed (Return in the field, or "Done"), so a half-typed
// name never shows on the shelf. When the shelf closes while the card shows, the controls read
// false and every write but pinning does nothing.
class CustomizeShelfView : public QWidget
{
    Q_OBJECT

public:
    explicit CustomizeShelfView(ShelfViewModel &vm, QWidget *parent = nullptr);

    // Room kept around the card for its shadow: the card is the widget's rect inset by this.
    static constexpr int shadowMargin = 6;
    static constexpr qreal cornerRadius = 10;
    static constexpr int swatchSize = 16;

    // The desktop's standard colour of the same name (graphite is gray), in the palette's scheme.
    static QColor swatchColor(ShelfColor color, const QPalette &palette);
    // Trims blanks at both ends, keeping line breaks and inner blanks.
    static QString trimmedName(const QString &name);

    QRectF cardRect() const;
    QLineEdit *nameField() const { return m_nameField; }
    QAbstractButton *doneButton() const { return m_done; }
    QAbstractButton *swatch(ShelfColor color) const;
    // The swatch drawn with the white ring, if any.
    std::optional<ShelfColor> markedSwatch() const;
    QAbstractButton *alwaysShowIndicatorSwitch() const { return m_alwaysShowIndicator; }
    QAbstractButton *pinnedSwitch() const { return m_pinned; }
    QAbstractButton *ownSpaceSwitch() const { return m_ownSpace; }

    // Writes the field's name to the shelf.
    void commitName();
    // Commits the name and closes the card.
    void done();

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    const Shelf *shelf() const;
    void changeShelf(const std::function<void(Shelf &)> &change);
    void setPinned(bool pinned);
    void setKeepInOwnSpace(bool ownSpace);
    // Follows the library: placeholder, marked swatch and switches.
    void refresh();

    ShelfViewModel &m_vm;
    QLineEdit *m_nameField = nullptr;
    QAbstractButton *m_done = nullptr;
    QList<QAbstractButton *> m_swatches; // in ShelfColor order
    QAbstractButton *m_alwaysShowIndicator = nullptr;
    QAbstractButton *m_pinned = nullptr;
    QAbstractButton *m_ownSpace = nullptr;
};

} // namespace pondry

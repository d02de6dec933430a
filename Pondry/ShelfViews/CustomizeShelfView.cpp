/*
 * Edits one shelf's name, colour and switches, with the library deciding what the controls show. A
 * click does not check a control by itself: it changes a copy of the library and sets that on the
 * model, and refresh(), connected to libraryChanged, then sets the checks. The name waits in its
 * field until commitName() writes it. The shelf is looked up by its ID at each use, and where the
 * lookup gives null the controls fall back to unchecked and a plain placeholder.
 */
#include "ShelfViews/CustomizeShelfView.h"
#include "ShelfViews/ShelfBackground.h"
#include "ShelfViews/SheetCard.h"

#include "Common/AppModel.h"
#include "Common/ButtonStyle.h"
#include "Common/Palette.h"
#include "Common/TextStyle.h"
#include "Shelves/ShelfViewModel.h"
#include "Shelves/ShelfWindowController.h"
#include "model/ShelfLibrary.h"

#include <QAbstractButton>
#include <QEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <array>
#include <cmath>

namespace pondry {

namespace {

// The constructor adds the swatches in this order and swatch() finds them by enum value, so the
// order must be that of ShelfColor. A new colour has to be added both here and in colorName().
constexpr std::array allColors{ShelfColor::blue,   ShelfColor::purple, ShelfColor::pink,
                               ShelfColor::red,    ShelfColor::orange, ShelfColor::yellow,
                               ShelfColor::green,  ShelfColor::teal,   ShelfColor::graphite};

// Having no default lets the compiler warn when a ShelfColor lacks a name. The return at the end
// is reached only by a value outside the enum.
QString colorName(ShelfColor color)
{
    switch (color) {
    case ShelfColor::blue: return CustomizeShelfView::tr("Blue");
    case ShelfColor::purple: return CustomizeShelfView::tr("Purple");
    case ShelfColor::pink: return CustomizeShelfView::tr("Pink");
    case ShelfColor::red: return CustomizeShelfView::tr("Red");
    case ShelfColor::orange: return CustomizeShelfView::tr("Orange");
    case ShelfColor::yellow: return CustomizeShelfView::tr("Yellow");
    case ShelfColor::green: return CustomizeShelfView::tr("Green");
    case ShelfColor::teal: return CustomizeShelfView::tr("Teal");
    case ShelfColor::graphite: return CustomizeShelfView::tr("Graphite");
    }
    return {};
}

// A filled circle; the current colour carries a white ring inside its edge.
class ColorSwatch final : public QAbstractButton
{
public:
    ColorSwatch(ShelfColor color, QWidget *parent)
        : QAbstractButton(parent)
        , m_color(color)
    {
        setCheckable(true);
        setFixedSize(CustomizeShelfView::swatchSize, CustomizeShelfView::swatchSize);
        setCursor(Qt::PointingHandCursor);
        // Picking a colour leaves the focus where it was, so a name being typed keeps the
        // keyboard.
        setFocusPolicy(Qt::NoFocus);
        setToolTip(colorName(color));
        setAccessibleName(colorName(color));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF bounds(rect());
        QPainterPath circle;
        circle.addEllipse(bounds);
        painter.fillPath(circle, CustomizeShelfView::swatchColor(m_color, palette()));
        if (isChecked()) {
            constexpr qreal ring = 2;
            painter.setPen(QPen(Qt::white, ring));
            // A pen straddles its path, so moving the path in by 1 keeps the 2 pixel ring inside
            // the circle: on a 16 pixel swatch it covers radius 6 to 8.
            painter.drawEllipse(bounds.adjusted(ring / 2, ring / 2, -ring / 2, -ring / 2));
        }
    }

    // Only the program marks a swatch: a click picks the colour, the library then marks it.
    void nextCheckState() override {}

private:
    ShelfColor m_color;
};

// A small switch with its label in front, the desktop having no switch control of its own.
class SwitchToggle final : public QAbstractButton
{
public:
    static constexpr qreal trackWidth = 26;
    static constexpr qreal trackHeight = 15;
    static constexpr qreal gap = 8;

    SwitchToggle(const QString &text, QWidget *parent)
        : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // The height depends on how often the label wraps, so the layout has to ask
        // heightForWidth() for it.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }

    QSize sizeHint() const override
    {
        const QFontMetricsF metrics(font());
        // Measured for the label on a single line: a text 200 wide asks for 200 + 8 + 26 + 2 =
        // 236.
        return QSizeF(metrics.horizontalAdvance(text()) + gap + trackWidth + 2,
                      std::max<qreal>(metrics.height(), trackHeight) + 2)
            .toSize();
    }
    // Leaves some 40 pixels for the text, so that the layout may go well below the single-line
    // width and have the label wrap.
    QSize minimumSizeHint() const override { return QSize(int(trackWidth + gap + 40), sizeHint().height()); }
    bool hasHeightForWidth() const override { return true; }
    // A long label wraps under a narrow shelf rather than losing its end.
    int heightForWidth(int width) const override
    {
        // At a width of 136 the text gets 136 - 8 - 26 - 2 = 100 pixels. max() keeps that positive
        // in a very narrow widget, and 10000 is merely a height no label reaches. paintEvent()
        // gives the text one pixel more than is measured here, so it does not need further lines.
        const QRectF bounds = QFontMetricsF(font()).boundingRect(
            QRectF(0, 0, std::max<qreal>(1, width - gap - trackWidth - 2), 10000), Qt::TextWordWrap, text());
        // Rounded up so that a fraction of a pixel is not cut off. A label of a single low line
        // still gets the height of the track.
        return int(std::ceil(std::max<qreal>(bounds.height(), trackHeight) + 2));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette &pal = palette();
        const QRectF bounds(rect());
        const QRectF track(bounds.right() - trackWidth - 1, bounds.center().y() - trackHeight / 2, trackWidth,
                           trackHeight);
        const QRectF textRect(bounds.left(), bounds.top(), track.left() - gap - bounds.left(), bounds.height());
        painter.setPen(pal.color(QPalette::WindowText));
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap, text());

        // The off track is the text colour thinned out, with more of it kept on a dark palette.
        const QColor off = Palette::withOpacity(pal.color(QPalette::WindowText), Palette::isDark(pal) ? 0.25 : 0.15);
        const QColor on = Palette::accent().resolve(pal);
        painter.setPen(Qt::NoPen);
        painter.setBrush(isChecked() ? on : off);
        painter.drawRoundedRect(track, trackHeight / 2, trackHeight / 2);
        // The knob is 15 - 3 = 12 across, which leaves 1.5 around it in the track. Between off and
        // on it moves 26 - 3 - 12 = 11 pixels.
        const qreal knob = trackHeight - 3;
        const qreal knobX = isChecked() ? track.right() - 1.5 - knob : track.left() + 1.5;
        painter.setBrush(Qt::white);
        painter.drawEllipse(QRectF(knobX, track.top() + 1.5, knob, knob));
        if (hasFocus()) {
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(Palette::withOpacity(on, 0.6), 1.5));
            // The radius grows by the same 1.5 as the rectangle, so that the focus ring runs
            // parallel to the track's round ends.
            painter.drawRoundedRect(track.adjusted(-1.5, -1.5, 1.5, 1.5), trackHeight / 2 + 1.5, trackHeight / 2 + 1.5);
        }
    }

    // The library decides the state: a click asks for the change and the library's answer shows.
    void nextCheckState() override {}
};

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    // The range holds line feed, vertical tab, form feed and carriage return. The others are next
    // line, line separator and paragraph separator.
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

bool isBlank(QChar c)
{
    // The tab is named apart because Unicode classes it as a control character. The space category
    // also takes in the no-break space, so that is trimmed too.
    return !isLineBreak(c) && (c == u'\t' || c.category() == QChar::Separator_Space);
}

} // namespace

CustomizeShelfView::CustomizeShelfView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    QFont base = font();
    base.setPixelSize(12);
    setFont(base);
    setAttribute(Qt::WA_TranslucentBackground);
    // Clicking the card beside the name field takes the focus out of it, after which Return means
    // "Done" again.
    setFocusPolicy(Qt::ClickFocus);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12 + shadowMargin, 12 + shadowMargin, 12 + shadowMargin, 12 + shadowMargin);
    column->setSpacing(10);

    auto *titleRow = new QHBoxLayout;
    titleRow->addWidget(TextStyle::label(tr("Customize"), TextStyle::Style::headline));
    titleRow->addStretch(1);
    auto *doneButton = new QPushButton(tr("Done"), this);
    ButtonStyle::prominent(doneButton);
    doneButton->setFocusPolicy(Qt::TabFocus);
    connect(doneButton, &QPushButton::clicked, this, &CustomizeShelfView::done);
    m_done = doneButton;
    titleRow->addWidget(doneButton);
    column->addLayout(titleRow);

    auto *nameSection = new QVBoxLayout;
    nameSection->setSpacing(3);
    nameSection->addWidget(TextStyle::label(tr("Name"), TextStyle::Style::caption, TextStyle::Tone::secondary));
    m_nameField = new QLineEdit(this);
    m_nameField->setClearButtonEnabled(false);
    // The filter gives Return in this field its own meaning, apart from the card's.
    m_nameField->installEventFilter(this);
    nameSection->addWidget(m_nameField);
    column->addLayout(nameSection);

    auto *colorSection = new QVBoxLayout;
    colorSection->setSpacing(3);
    colorSection->addWidget(TextStyle::label(tr("Color"), TextStyle::Style::caption, TextStyle::Tone::secondary));
    auto *swatchRow = new QHBoxLayout;
    swatchRow->setSpacing(6);
    for (ShelfColor color : allColors) {
        auto *swatch = new ColorSwatch(color, this);
        // The colour is captured by value, since the lambda runs long after the loop variable has
        // gone.
        connect(swatch, &QAbstractButton::clicked, this, [this, color] {
            changeShelf([color](Shelf &shelf) { shelf.color = color; });
        });
        m_swatches.append(swatch);
        swatchRow->addWidget(swatch, 0, Qt::AlignVCenter);
    }
    swatchRow->addStretch(1);
    colorSection->addLayout(swatchRow);
    column->addLayout(colorSection);

    m_alwaysShowIndicator = new SwitchToggle(tr("Show the color dot even with colors off"), this);
    connect(m_alwaysShowIndicator, &QAbstractButton::clicked, this, [this] {
        // SwitchToggle leaves its state alone on a click, so isChecked() is still the old value
        // here and the wanted one is its opposite. The two switches below rely on the same.
        const bool on = !m_alwaysShowIndicator->isChecked();
        changeShelf([on](Shelf &shelf) { shelf.alwaysShowIndicator = on; });
    });
    column->addWidget(m_alwaysShowIndicator);
    m_pinned = new SwitchToggle(tr("Save this shelf"), this);
    connect(m_pinned, &QAbstractButton::clicked, this, [this] { setPinned(!m_pinned->isChecked()); });
    column->addWidget(m_pinned);
    // Desktops stand in for the design's Spaces.
    m_ownSpace = new SwitchToggle(tr("Stay on this desktop only"), this);
    connect(m_ownSpace, &QAbstractButton::clicked, this, [this] { setKeepInOwnSpace(!m_ownSpace->isChecked()); });
    column->addWidget(m_ownSpace);

    auto *note = TextStyle::label(tr("Changes here affect this shelf alone."), TextStyle::Style::caption,
                                  TextStyle::Tone::secondary);
    note->setWordWrap(true);
    column->addWidget(note);
    // Given more room than it needs, the card keeps its rows together at the top.
    column->addStretch(1);

    // Also brings in changes made elsewhere while the card is open.
    connect(&m_vm.model(), &AppModel::libraryChanged, this, &CustomizeShelfView::refresh);
    refresh();
}

QColor CustomizeShelfView::swatchColor(ShelfColor color, const QPalette &palette)
{
    return ShelfBackground::color(color, palette);
}

QString CustomizeShelfView::trimmedName(const QString &name)
{
    // For two blanks, "My shelf" and one blank, begin stops at 2 and end at 10, which keeps the 8
    // characters between. In a name of blanks alone begin runs up to end, and the result is empty.
    qsizetype begin = 0;
    qsizetype end = name.size();
    while (begin < end && isBlank(name.at(begin)))
        ++begin;
    while (end > begin && isBlank(name.at(end - 1)))
        --end;
    return name.mid(begin, end - begin);
}

QRectF CustomizeShelfView::cardRect() const
{
    return QRectF(rect()).adjusted(shadowMargin, shadowMargin, -shadowMargin, -shadowMargin);
}

QAbstractButton *CustomizeShelfView::swatch(ShelfColor color) const
{
    // An index outside the list gives null. The callers here use the result unchecked, which holds
    // because they go through allColors, the same array that filled the list.
    return m_swatches.value(static_cast<qsizetype>(color));
}

std::optional<ShelfColor> CustomizeShelfView::markedSwatch() const
{
    // refresh() checks at most the one swatch of the shelf's colour, so the first found is the
    // only one.
    for (ShelfColor color : allColors) {
        if (swatch(color)->isChecked())
            return color;
    }
    return std::nullopt;
}

// Null when the library has no shelf of this ID. Ask again after a write instead of keeping the
// pointer, since the write sets another library on the model.
const Shelf *CustomizeShelfView::shelf() const
{
    return m_vm.model().library().shelf(m_vm.shelfID());
}

// The change is made on a copy that is then set whole, so those who follow the model see it
// finished.
void CustomizeShelfView::changeShelf(const std::function<void(Shelf &)> &change)
{
    ShelfLibrary library = m_vm.model().library();
    library.update(m_vm.shelfID(), change);
    m_vm.model().setLibrary(library);
}

void CustomizeShelfView::setPinned(bool pinned)
{
    // Pinning also reaches a shelf that was closed meanwhile and sits in the recent list.
    ShelfLibrary library = m_vm.model().library();
    // Goes through the library's own setPinned() instead of changeShelf(), which is why this write
    // works where the others do nothing.
    library.setPinned(pinned, m_vm.shelfID());
    m_vm.model().setLibrary(library);
}

void CustomizeShelfView::setKeepInOwnSpace(bool ownSpace)
{
    // Written before the controller is told, so that the stored setting is already the new one
    // when the panel's behaviour is applied.
    changeShelf([ownSpace](Shelf &shelf) { shelf.keepInOwnSpace = ownSpace; });
    // The panel follows the setting at once rather than at its next placement.
    if (auto *controller = dynamic_cast<ShelfWindowController *>(m_vm.host()))
        controller->applyCollectionBehavior();
}

void CustomizeShelfView::commitName()
{
    const QString name = trimmedName(m_nameField->text());
    changeShelf([name](Shelf &shelf) {
        // A name that is empty after trimming is stored as no custom name, so the next showing has
        // an empty field with the placeholder in it.
        shelf.customName = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    });
}

void CustomizeShelfView::done()
{
    // The name has to be written before the card goes, since showEvent() replaces the field's text
    // with the stored name.
    commitName();
    m_vm.setShowCustomize(false);
}

// Leaves the text of the name field alone, so that a library change from elsewhere does not wipe
// out a name being typed.
void CustomizeShelfView::refresh()
{
    const Shelf *s = shelf();
    m_nameField->setPlaceholderText(s ? s->displayName(true) : tr("Shelf"));
    // setChecked() does not emit clicked, so following the library here does not write back to it.
    for (ShelfColor color : allColors)
        swatch(color)->setChecked(s && s->color == color);
    m_alwaysShowIndicator->setChecked(s && s->alwaysShowIndicator);
    m_pinned->setChecked(s && s->isPinned);
    m_ownSpace->setChecked(s && s->keepInOwnSpace);
}

void CustomizeShelfView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Edits never committed are dropped: each showing starts from the stored name.
    const Shelf *s = shelf();
    m_nameField->setText(s && s->customName ? *s->customName : QString());
    // The card may show again without any library change since, so the controls are brought up to
    // date here as well.
    refresh();
    // The card takes the keys so that Return is its "Done" at once; typing a name starts with a
    // click into the field, where Return commits the name only.
    setFocus(Qt::OtherFocusReason);
}

void CustomizeShelfView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QPalette &pal = palette();
    SheetCard{cardRect(), cornerRadius}.paint(painter, pal);
}

void CustomizeShelfView::keyPressEvent(QKeyEvent *event)
{
    // "Done" is the card's default action.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        // Enter on the keypad carries the keypad modifier, which is therefore disregarded. With
        // Shift, Ctrl or Alt held the key goes to the base class instead.
        done();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CustomizeShelfView::eventFilter(QObject *watched, QEvent *event)
{
    // Return in the name field commits the name and keeps the card open, so it must not travel
    // on to the card's default action.
    if (watched == m_nameField && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Modifiers are not looked at here, unlike in keyPressEvent(): Shift+Return commits the
        // name too.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            commitName();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace pondry

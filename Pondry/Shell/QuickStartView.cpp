/*
 * Builds a fixed-size introduction of five stacked pages over a bottom bar with Skip, page dots,
 * Back and a primary button. The pages are built once by the constructor; afterwards go() changes
 * the page number and refresh() derives what is shown from that number, the settings and the count
 * of open shelves. The model's change signals lead to the same refresh(), so a shelf opened or a
 * setting changed elsewhere shows up without a page change. The small widgets at the top paint
 * themselves and know nothing of the model, except that the example card is given a function that
 * supplies its file.
 */
#include "Shell/QuickStartView.h"

#include "Common/AppModel.h"
#include "Common/ButtonStyle.h"
#include "Common/Palette.h"
#include "Shell/StatusItemIcon.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"
#include "storage/PrivateFiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDrag>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>

namespace pondry {

using TextStyle::Style;
using TextStyle::Tone;

namespace {

QColor primaryText(const QWidget *widget)
{
    return widget->palette().color(QPalette::WindowText);
}

// A rounded plate behind its children, filled with a colour taken from the palette when
// painted, so that it follows the scheme.
class Plate : public QWidget
{
public:
    // The fill is a function rather than a colour, and each paint calls it with the widget's
    // current palette. A radius of half the side gives a circle, as the share badge uses it (24
    // square, radius 12).
    Plate(qreal radius, std::function<QColor(const QPalette &)> fill, QWidget *parent = nullptr)
        : QWidget(parent)
        , m_radius(radius)
        , m_fill(std::move(fill))
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), m_radius, m_radius);
        painter.fillPath(shape, m_fill(palette()));
    }

private:
    qreal m_radius;
    std::function<QColor(const QPalette &)> m_fill;
};

std::function<QColor(const QPalette &)> faintPrimary(qreal opacity)
{
    // The opacity is captured by value because the returned function is kept by a Plate and called
    // long after this call has ended.
    return [opacity](const QPalette &palette) {
        return Palette::withOpacity(palette.color(QPalette::WindowText), opacity);
    };
}

// The pixmap is rendered here once, in the colour given and at the parent's pixel ratio, unlike a
// Plate's fill, which is looked up at each paint. The parent must not be null, since its ratio is
// read.
QLabel *symbolLabel(const QString &symbol, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(SymbolIcon::pixmap(symbol, size, color, parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignCenter);
    return label;
}

QLabel *centredText(const QString &text, Style style, Tone tone, int maxWidth, QWidget *parent)
{
    QLabel *label = TextStyle::label(text, style, tone, false, parent);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // A wrapping label asks for little width; give it the whole measure so it wraps there.
    label->setFixedWidth(maxWidth);
    return label;
}

// A page: a centred column with its own spacing and inset.
QVBoxLayout *pageLayout(QWidget *page, int spacing, int inset)
{
    // The alignment set below belongs to the layout itself, so the column keeps its preferred
    // height and sits in the middle of the page instead of spreading its rows from top to bottom.
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(spacing);
    layout->setContentsMargins(inset, inset, inset, inset);
    layout->setAlignment(Qt::AlignCenter);
    return layout;
}

// Adds a row or column of items as one block, centred across the page.
void addCentred(QVBoxLayout *page, QLayout *block)
{
    // The layout must already be installed on its page, as pageLayout does, or there is no parent
    // widget to find. Giving the block to the holder also moves the block's widgets from the page
    // to the holder. The Maximum policy keeps the holder from growing past its size hint, so the
    // block stays together.
    auto *holder = new QWidget(page->parentWidget());
    block->setContentsMargins(0, 0, 0, 0);
    holder->setLayout(block);
    holder->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    page->addWidget(holder, 0, Qt::AlignHCenter);
}

// A symbol and a text side by side, as the steps and the tray list show them.
QWidget *symbolRow(const QString &symbol, const QString &text, QWidget *parent)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    const QFont font = TextStyle::font(Style::callout);
    const QColor tone = Palette::withOpacity(primaryText(parent), 0.62);
    // The symbol is sized by the height of the text's own font, so the two keep their proportion
    // when the font is larger.
    layout->addWidget(symbolLabel(symbol, QFontMetrics(font).height(), tone, row));
    layout->addWidget(TextStyle::label(text, Style::callout, Tone::secondary, false, row));
    row->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return row;
}

// What one of the three cards on the welcome page shows.
struct Feature
{
    QString symbol;
    QString title;
    QString subtitle;
};

constexpr int cardInset = 8;

// The cards are a row of equals: the design's width, or wider where a title needs it at the font
// in use, since a bold title cut at both ends reads as another word.
int featureCardWidth(const QList<Feature> &features)
{
    // The two insets and 2 spare pixels are added to the title: one 140 wide gives 140 + 16 + 2 =
    // 158, while titles up to 132 leave the width at 150. The widest title decides for the whole
    // row.
    const QFontMetrics metrics(TextStyle::font(Style::headline));
    int width = 150;
    for (const Feature &feature : features)
        width = std::max(width, metrics.horizontalAdvance(feature.title) + 2 * cardInset + 2);
    return width;
}

// One of the three cards on the welcome page.
QWidget *featureCard(const Feature &feature, int width, QWidget *parent)
{
    auto *card = new Plate(12, faintPrimary(0.05), parent);
    card->setFixedWidth(width);
    auto *layout = new QVBoxLayout(card);
    layout->setSpacing(6);
    layout->setContentsMargins(cardInset, 10, cardInset, 8);
    QLabel *glyph = symbolLabel(feature.symbol, 26, Palette::accent().resolve(parent->palette()), card);
    glyph->setFixedHeight(30);
    layout->addWidget(glyph);
    QLabel *heading = TextStyle::label(feature.title, Style::headline, Tone::primary, false, card);
    heading->setAlignment(Qt::AlignHCenter);
    layout->addWidget(heading);
    QLabel *text = TextStyle::label(feature.subtitle, Style::caption, Tone::secondary, false, card);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The caption takes the spare height, so when the card is made taller to match its neighbours,
    // the symbol and the title stay at the top and line up across the row.
    layout->addWidget(text, 1);
    // The design's height, or what a caption wrapped at this width needs.
    card->setFixedHeight(std::max(110, layout->heightForWidth(width)));
    return card;
}

// The example file on the shake page: dragging it drags "Example.txt".
class ExampleFileCard : public Plate
{
public:
    ExampleFileCard(std::function<QString()> file, QWidget *parent)
        : Plate(10, faintPrimary(0.05), parent)
        , m_file(std::move(file))
    {
        auto *layout = new QVBoxLayout(this);
        layout->setSpacing(4);
        layout->setContentsMargins(14, 14, 14, 14);
        layout->addWidget(symbolLabel(QStringLiteral("doc.richtext.fill"), 54,
                                      Palette::orange().resolve(palette()), this));
        QLabel *name = TextStyle::label(QStringLiteral("Example.txt"), Style::caption, Tone::primary, false, this);
        name->setAlignment(Qt::AlignHCenter);
        layout->addWidget(name);
        setCursor(Qt::OpenHandCursor);
    }

protected:
    // Only remembers where the left button went down; the drag itself starts in mouseMoveEvent,
    // once the pointer has gone far enough from that point. A plain click therefore drags nothing.
    void mousePressEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton)
            m_pressedAt = event->position().toPoint();
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // A move event carries no button of its own, so the held buttons are asked for here. Below
        // the platform's drag distance the move counts as an unsteady click.
        if (!(event->buttons() & Qt::LeftButton)
            || (event->position().toPoint() - m_pressedAt).manhattanLength() < QApplication::startDragDistance())
            return;
        auto *data = new QMimeData;
        // The path is asked for when a drag starts and not when the card is built, so the example
        // file is written only if someone tries the page.
        const QString path = m_file();
        // A file that could not be written is dragged as nothing rather than as a dead link.
        if (QFileInfo(path).isFile())
            data->setUrls({QUrl::fromLocalFile(path)});
        auto *drag = new QDrag(this);
        drag->setMimeData(data);
        drag->setPixmap(grab());
        // The picture is a grab of the whole card, so the pointer's position in the card is also
        // its place in the picture, and the card seems to be picked up where it was held.
        drag->setHotSpot(event->position().toPoint());
        // The drag object takes over the data and Qt deletes the drag itself when it is over. On
        // Linux this call waits for the drop while other events are still delivered, so a shelf
        // opened by the shake can show the success mark before the file is dropped.
        drag->exec(Qt::CopyAction);
    }

private:
    std::function<QString()> m_file;
    QPoint m_pressedAt;
};

// The check mark that appears over the example file once a shelf opened.
class SuccessMark : public QWidget
{
public:
    explicit SuccessMark(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(32, 32);
        // The mark lies over the example card, and without this it would swallow a press meant to
        // start another drag there.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // A disc in the window's colour goes beneath the symbol, so that the card doesn't show
        // through it and a thin rim sets it apart. The symbol's 28 and a margin of 2 on each side
        // make up the 32 of the widget.
        painter.setBrush(palette().color(QPalette::Window));
        painter.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
        const QPixmap mark = SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"), 28,
                                                Palette::green().resolve(palette()), devicePixelRatioF());
        painter.drawPixmap(2, 2, mark);
    }
};

// Holds the example card centred and the success mark 46 to the right of and 40 above its
// centre.
class TryOut : public QWidget
{
public:
    // Takes both widgets as its own children and places them by hand, with no layout, because they
    // have to overlap. Neither may be null.
    TryOut(QWidget *card, QWidget *mark, QWidget *parent)
        : QWidget(parent)
        , m_card(card)
        , m_mark(mark)
    {
        card->setParent(this);
        mark->setParent(this);
        mark->raise();
        const QSize cardSize = card->sizeHint();
        // A child is clipped to its parent, so there must be room for the mark as well as the
        // card. It reaches 46 + 16 = 62 to the right of the centre, which the 64 added on each
        // side covers whatever the card's width.
        setMinimumSize(cardSize.width() + 2 * 64, cardSize.height() + 2 * 20);
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QSize cardSize = m_card->sizeHint();
        const QPoint centre = rect().center();
        m_card->setGeometry(QRect(centre - QPoint(cardSize.width() / 2, cardSize.height() / 2), cardSize));
        const QPoint markCentre = centre + QPoint(46, -40);
        m_mark->move(markCentre - QPoint(m_mark->width() / 2, m_mark->height() / 2));
    }

private:
    QWidget *m_card;
    QWidget *m_mark;
};

// The row of page dots in the bottom bar.
class PageDots : public QWidget
{
public:
    PageDots(int count, QWidget *parent)
        : QWidget(parent)
        , m_count(count)
    {
        // Dots are 7 wide with gaps of 6: five of them take 5 * 7 + 4 * 6 = 59. The painting below
        // uses the same figures as a step of 13, so the fifth dot starts at 52 and ends at 59.
        // Change both together.
        setFixedSize(count * 7 + (count - 1) * 6, 7);
    }

    void setCurrent(int current)
    {
        m_current = current;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const QColor accent = Palette::accent().resolve(palette());
        // The other dots come out at an opacity of about 0.19.
        const QColor other = Palette::withOpacity(primaryText(this), 0.62 * 0.3);
        for (int i = 0; i < m_count; ++i) {
            painter.setBrush(i == m_current ? accent : other);
            painter.drawEllipse(QRectF(i * 13, 0, 7, 7));
        }
    }

private:
    int m_count;
    int m_current = 0;
};

} // namespace

// The model is kept by reference and must outlive the view. The number of pages is a parameter of
// its own: it sets the dots, the range of go() and which page is the last, but not which pages are
// built.
QuickStartView::QuickStartView(AppModel &model, int pages, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_pages(pages)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The order of these calls fixes the page numbers. go() relies on the shake page being 1, and
    // refresh() uses the page number as the index in the stack.
    m_stack = new QStackedWidget(this);
    m_stack->addWidget(makeWelcomePage());
    m_stack->addWidget(makeShakePage());
    m_stack->addWidget(makeLinksPage());
    m_stack->addWidget(makeClipboardPage());
    m_stack->addWidget(makeTrayPage());
    layout->addWidget(m_stack, 1);
    // Comes before the shortcuts and the first refresh(), which both use the buttons created here.
    layout->addWidget(makeBottomBar());

    // Return presses the primary button, as a dialog's default button.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // Return and the keypad's Enter are separate keys, so each needs its own shortcut. They
        // belong to the view and work wherever the focus is in its window, without that window
        // having to be a QDialog.
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, m_primary, &QPushButton::click);
    }
    // Opening a shelf by any means shows the success on the shake page at once.
    connect(&m_model, &AppModel::libraryChanged, this, &QuickStartView::refresh);
    connect(&m_model, &AppModel::settingsChanged, this, &QuickStartView::refresh);
    // Several texts are still empty at this point, among them the primary button's and the shake
    // page's; filling them in before the measuring below lets them count towards the size.
    refresh();
    // The design's size, grown where the pages need more at a larger font; measured with the
    // style's fonts and margins in place.
    ensurePolished();
    // Width and height grow independently: a hint of 600 by 430 gives 600 by 440. A stacked
    // widget's hint covers all its pages, so the window needn't change size when the page does.
    setFixedSize(QSize(580, 440).expandedTo(sizeHint()).expandedTo(minimumSizeHint()));
}

QWidget *QuickStartView::makeWelcomePage()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = pageLayout(page, 18, 26);
    auto *icon = new QLabel(page);
    icon->setPixmap(StatusItemIcon::applicationIcon(72, devicePixelRatioF()));
    icon->setFixedSize(72, 72);
    layout->addWidget(icon, 0, Qt::AlignHCenter);
    layout->addWidget(TextStyle::label(tr("Welcome to Pondry"), Style::title, Tone::primary, true, page), 0,
                      Qt::AlignHCenter);
    layout->addWidget(centredText(tr("Three things that save you time every day. Each takes a few seconds to try."),
                                  Style::title3, Tone::secondary, 440, page),
                      0, Qt::AlignHCenter);
    auto *cards = new QHBoxLayout;
    cards->setSpacing(12);
    const QList<Feature> features = {
        {QStringLiteral("arrow.left.and.right"), tr("Shake to open"), tr("a shelf appears under your cursor")},
        {QStringLiteral("link"), tr("One-click links"), tr("share files with anyone")},
        {QStringLiteral("list.clipboard"), tr("Clipboard history"), tr("everything you copied, one shortcut away")},
    };
    // The cards are made equal in two passes. They all get the common width first, since the
    // height of a wrapped caption depends on it; then the tallest card's height, read back from
    // its fixed size, is given to all of them.
    const int cardWidth = featureCardWidth(features);
    QList<QWidget *> row;
    int cardHeight = 0;
    for (const Feature &feature : features) {
        row.append(featureCard(feature, cardWidth, page));
        cardHeight = std::max(cardHeight, row.last()->minimumHeight());
    }
    for (QWidget *card : row) {
        card->setFixedHeight(cardHeight);
        cards->addWidget(card);
    }
    addCentred(layout, cards);
    return page;
}

QWidget *QuickStartView::makeShakePage()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = pageLayout(page, 14, 24);
    layout->addWidget(TextStyle::label(tr("1 · Shake to open a shelf"), Style::title2, Tone::primary, true, page), 0,
                      Qt::AlignHCenter);
    m_shakeText = centredText(QString(), Style::body, Tone::secondary, 460, page);
    // Room for two lines is kept from the start, so that a change between a short and a longer
    // message doesn't shift the card and the steps below.
    m_shakeText->setMinimumHeight(2 * QFontMetrics(m_shakeText->font()).lineSpacing());
    layout->addWidget(m_shakeText, 0, Qt::AlignHCenter);

    // The card is a descendant of the view and calls back only while it is being dragged, so
    // capturing the view is enough. TryOut then takes the card and the mark over from the page.
    auto *card = new ExampleFileCard([this] { return exampleFilePath(); }, page);
    m_successMark = new SuccessMark(page);
    layout->addWidget(new TryOut(card, m_successMark, page), 0, Qt::AlignHCenter);

    auto *steps = new QHBoxLayout;
    steps->setSpacing(18);
    steps->addWidget(symbolRow(QStringLiteral("hand.point.up.left"), tr("Drag"), page));
    steps->addWidget(symbolRow(QStringLiteral("arrow.left.and.right"), tr("Shake"), page));
    steps->addWidget(symbolRow(QStringLiteral("tray.and.arrow.down"), tr("Drop on the shelf"), page));
    addCentred(layout, steps);
    layout->addWidget(centredText(tr("Prefer not to shake? Settings › Shelf Triggers can open a shelf when you hold "
                                     "a key or reach the screen edge."),
                                  Style::caption, Tone::tertiary, 500, page),
                      0, Qt::AlignHCenter);
    return page;
}

QWidget *QuickStartView::makeLinksPage()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = pageLayout(page, 16, 24);
    layout->addWidget(TextStyle::label(tr("2 · Turn files into a link"), Style::title2, Tone::primary, true, page), 0,
                      Qt::AlignHCenter);
    layout->addWidget(centredText(tr("On any shelf, click the share button. Pondry uploads the files and copies a "
                                     "link you can paste anywhere — the recipient doesn't need Pondry."),
                                  Style::body, Tone::secondary, 470, page),
                      0, Qt::AlignHCenter);

    auto *illustration = new QHBoxLayout;
    illustration->setSpacing(22);

    auto *shelf = new QVBoxLayout;
    shelf->setSpacing(6);
    auto *plate = new Plate(14, [](const QPalette &p) { return p.color(QPalette::Base); }, page);
    auto *plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(18, 18, 18, 18);
    plateLayout->addWidget(symbolLabel(QStringLiteral("photo.stack.fill"), 46, QColor(0x2F7CF6), plate));
    // The badge is a child of the plate but not in its layout, because it has to overlap the
    // plate's corner.
    auto *badge = new Plate(12, [](const QPalette &p) { return Palette::accent().resolve(p); }, plate);
    badge->setFixedSize(24, 24);
    auto *badgeLayout = new QVBoxLayout(badge);
    badgeLayout->setContentsMargins(3, 3, 3, 3);
    badgeLayout->addWidget(symbolLabel(QStringLiteral("square.and.arrow.up.circle.fill"), 18, Qt::white, badge));
    // The size is fixed before the badge is moved, since the position is worked out from the
    // plate's width and height, which are not yet meaningful without it. The badge ends up 2 from
    // the right and bottom edges.
    plate->setFixedSize(plate->sizeHint());
    badge->move(plate->width() - badge->width() - 2, plate->height() - badge->height() - 2);
    shelf->addWidget(plate, 0, Qt::AlignHCenter);
    shelf->addWidget(TextStyle::label(tr("Shelf · 3 photos"), Style::caption, Tone::secondary, false, page), 0,
                     Qt::AlignHCenter);
    illustration->addLayout(shelf);

    const QColor secondary = Palette::withOpacity(primaryText(page), 0.62);
    illustration->addWidget(symbolLabel(QStringLiteral("arrow.right"),
                                        QFontMetrics(TextStyle::font(Style::title2)).height(), secondary, page),
                            0, Qt::AlignVCenter);

    auto *result = new QVBoxLayout;
    result->setSpacing(6);
    auto *copied = new QHBoxLayout;
    copied->setSpacing(6);
    const QFont headline = TextStyle::font(Style::headline);
    copied->addWidget(symbolLabel(QStringLiteral("checkmark.circle.fill"), QFontMetrics(headline).height(),
                                  Palette::green().resolve(page->palette()), page));
    copied->addWidget(TextStyle::label(tr("Link copied"), Style::headline, Tone::primary, false, page));
    copied->addStretch(1);
    result->addLayout(copied);
    auto *linkPlate = new Plate(8, faintPrimary(0.06), page);
    auto *linkLayout = new QVBoxLayout(linkPlate);
    linkLayout->setContentsMargins(10, 6, 10, 6);
    // Part of the picture only: a plain label, neither clickable nor tied to a real share.
    auto *link = new QLabel(QStringLiteral("pondry.link/s/k4T9qe"), linkPlate);
    link->setTextFormat(Qt::PlainText);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed-width font has a size of its own, so it is given the body style's to
    // match the text around it.
    mono.setPointSizeF(TextStyle::font(Style::body).pointSizeF());
    link->setFont(mono);
    linkLayout->addWidget(link);
    result->addWidget(linkPlate, 0, Qt::AlignLeft);
    result->addWidget(TextStyle::label(tr("Add a password or an expiry in Share Options."), Style::caption,
                                       Tone::secondary, false, page));
    illustration->addLayout(result);

    addCentred(layout, illustration);
    layout->addWidget(centredText(tr("Your files stay on your computer until you share them."), Style::caption,
                                  Tone::tertiary, 470, page),
                      0, Qt::AlignHCenter);
    return page;
}

QWidget *QuickStartView::makeClipboardPage()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = pageLayout(page, 16, 24);
    layout->addWidget(TextStyle::label(tr("3 · Clipboard history"), Style::title2, Tone::primary, true, page), 0,
                      Qt::AlignHCenter);
    layout->addWidget(centredText(tr("Pondry can remember what you copy — text, links, images — and show it as a "
                                     "shelf you can drag from."),
                                  Style::body, Tone::secondary, 460, page),
                      0, Qt::AlignHCenter);
    layout->addWidget(symbolLabel(QStringLiteral("list.clipboard.fill"), 52,
                                  Palette::accent().resolve(page->palette()), page),
                      0, Qt::AlignHCenter);
    m_clipboardSwitch = new QCheckBox(tr("Keep clipboard history"), page);
    // Changes one field in a copy of the current settings and stores the whole, so the other
    // settings keep their values. The box has no state yet here; refresh() sets it from the model,
    // with signals blocked so that this handler doesn't run.
    connect(m_clipboardSwitch, &QCheckBox::toggled, this, [this](bool on) {
        AppSettings settings = m_model.settings();
        settings.clipboardHistoryEnabled = on;
        m_model.setSettings(settings);
    });
    layout->addWidget(m_clipboardSwitch, 0, Qt::AlignHCenter);
    m_clipboardCaption = centredText(QString(), Style::caption, Tone::secondary, 440, page);
    // Two lines are reserved here too, as the caption changes when the box above it is ticked.
    m_clipboardCaption->setMinimumHeight(2 * QFontMetrics(m_clipboardCaption->font()).lineSpacing());
    layout->addWidget(m_clipboardCaption, 0, Qt::AlignHCenter);
    return page;
}

QWidget *QuickStartView::makeTrayPage()
{
    auto *page = new QWidget(this);
    QVBoxLayout *layout = pageLayout(page, 14, 26);
    layout->addWidget(symbolLabel(QStringLiteral("menubar.rectangle"), 56, Palette::accent().resolve(page->palette()),
                                  page),
                      0, Qt::AlignHCenter);
    layout->addWidget(TextStyle::label(tr("Pondry lives in the system tray"), Style::title, Tone::primary, true, page),
                      0, Qt::AlignHCenter);
    auto *list = new QVBoxLayout;
    list->setSpacing(8);
    list->addWidget(symbolRow(QStringLiteral("plus.rectangle.on.rectangle"),
                              tr("New shelf, reopen a closed one, or take a screenshot"), page),
                    0, Qt::AlignLeft);
    list->addWidget(symbolRow(QStringLiteral("clock.arrow.circlepath"), tr("Recent links and Share History"), page),
                    0, Qt::AlignLeft);
    list->addWidget(symbolRow(QStringLiteral("questionmark.circle"),
                              tr("Getting Started stays in the Help menu if you want it again"), page),
                    0, Qt::AlignLeft);
    addCentred(layout, list);
    return page;
}

QWidget *QuickStartView::makeBottomBar()
{
    auto *bar = new QWidget(this);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(16, 16, 16, 16);

    m_skip = new QPushButton(tr("Skip"), bar);
    ButtonStyle::link(m_skip);
    // Keeps Skip, and Back below, from becoming the default button of an enclosing dialog when
    // focused, so that Return stays with the primary button.
    m_skip->setAutoDefault(false);
    // On the last page Skip goes invisible but keeps its place in the row.
    QSizePolicy keepPlace = m_skip->sizePolicy();
    keepPlace.setRetainSizeWhenHidden(true);
    m_skip->setSizePolicy(keepPlace);
    connect(m_skip, &QPushButton::clicked, this, &QuickStartView::finish);
    layout->addWidget(m_skip);
    layout->addStretch(1);

    auto *dots = new PageDots(m_pages, bar);
    // The header knows this only as a QWidget, since PageDots is local to this source file;
    // refresh() casts it back. Nothing but a PageDots may be stored here.
    m_dots = dots;
    layout->addWidget(dots);
    layout->addStretch(1);

    m_back = new QPushButton(tr("Back"), bar);
    m_back->setAutoDefault(false);
    connect(m_back, &QPushButton::clicked, this, &QuickStartView::back);
    layout->addWidget(m_back);

    m_primary = new QPushButton(bar);
    ButtonStyle::prominent(m_primary);
    m_primary->setDefault(true);
    connect(m_primary, &QPushButton::clicked, this, &QuickStartView::advance);
    layout->addWidget(m_primary);
    return bar;
}

// Compares numbers of shelves and not the shelves themselves: with 2 open on entering the shake
// page, a third makes this true, and closing one again makes it false. The page test comes first
// so that the library is not touched on the welcome page.
bool QuickStartView::shakeSucceeded() const
{
    // The first page shows no result, and asking would wait for a library still being read.
    return m_page >= 1 && m_baseline < m_model.library().open.size();
}

// Ignores a page out of range, so going back from the first page does nothing.
void QuickStartView::go(int page)
{
    if (page < 0 || page >= m_pages)
        return;
    // Taken before refresh(), which compares against it; with the old count, shelves that were
    // open already could pass for a success. Each entry counts afresh, also when coming back from
    // a later page, so the user can try again.
    if (page == 1)
        m_baseline = int(m_model.library().open.size());
    m_page = page;
    refresh();
}

// The primary button and the Return key both end up here. On the last page there is nowhere
// further to go, so the same button finishes instead.
void QuickStartView::advance()
{
    if (m_page == m_pages - 1)
        finish();
    else
        go(m_page + 1);
}

void QuickStartView::back()
{
    go(m_page - 1);
}

// Shared by Skip and by Done on the last page. Closing the window by its frame doesn't pass
// through here, so this code doesn't mark the introduction as seen then.
void QuickStartView::finish()
{
    AppSettings settings = m_model.settings();
    settings.hasSeenQuickStart = true;
    m_model.setSettings(settings);
    // Closes the top-level window that holds the view, or the view itself when it has no parent.
    // The flag is stored first, so anything that reacts to the closing finds it set.
    window()->close();
}

QString QuickStartView::exampleFilePath() const
{
    const QString path = QDir(m_model.folders().folder(AppFolders::Kind::temporary))
                             .filePath(QStringLiteral("Example.txt"));
    // A failed write is not reported: the path is returned all the same, and the example card
    // checks that a file is there before it puts a link into the drag.
    if (!QFileInfo::exists(path))
        PrivateFiles::writeAtomically(path, exampleText.toUtf8());
    return path;
}

// Can be called at any time after construction and any number of times, because it sets everything
// from the current state and keeps nothing of its own.
void QuickStartView::refresh()
{
    // With more pages asked for than were built, the extra ones keep showing the last: page 6 of 7
    // gives index 4.
    m_stack->setCurrentIndex(qMin(m_page, m_stack->count() - 1));
    const bool last = m_page == m_pages - 1;
    // The first page is tested before the last, so a view with a single page says "Show Me"
    // although the button finishes it.
    m_primary->setText(m_page == 0 ? tr("Show Me") : last ? tr("Done") : tr("Next"));
    m_skip->setVisible(!last);
    m_back->setVisible(m_page >= 1);
    static_cast<PageDots *>(m_dots)->setCurrent(m_page);

    const bool success = shakeSucceeded();
    m_shakeText->setText(success ? tr("That's it. Drop the file on the shelf, then drag it out anywhere — another "
                                      "app, a folder, an email.")
                                 : tr("Grab the file and, without letting go, wiggle the pointer quickly from side "
                                      "to side."));
    m_successMark->setVisible(success);

    const bool keeping = m_model.settings().clipboardHistoryEnabled;
    {
        // Setting the box would otherwise emit toggled whenever its state changes, and the handler
        // would store the settings again from inside a refresh that a settings change may have
        // started. The block ends with this scope, so the user's own clicks still get through.
        const QSignalBlocker quiet(m_clipboardSwitch);
        m_clipboardSwitch->setChecked(keeping);
    }
    m_clipboardCaption->setText(keeping ? tr("Open it from the tray menu › Clipboard History. Password managers are "
                                             "ignored, and history never leaves your computer.")
                                        : tr("Off by default. You can change this later in Settings › Clipboard."));
}

} // namespace pondry

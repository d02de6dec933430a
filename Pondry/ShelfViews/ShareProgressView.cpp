/*
 * Shows a shelf's upload as a tinted banner with one of three lines in a stacked layout. The
 * constructor builds all three lines once; refresh() then runs on every shareChanged signal,
 * copies the share state into the widgets and picks the line. The choice is kept in m_line, which
 * text() and paintEvent() read, so words, tint and page agree. The buttons don't change the banner
 * directly: Cancel and Close act on the view model, and Open and Show Details read its state again
 * at the click.
 */
#include "ShelfViews/ShareProgressView.h"

#include "Common/AlertPresenter.h"
#include "Common/Palette.h"
#include "ShelfViews/ShelfSymbol.h"
#include "Common/TextStyle.h"
#include "Common/WebLink.h"
#include "Shelves/ShelfViewModel.h"
#include "platform/Desktop.h"

#include <QPointer>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>

namespace pondry {

namespace {

using State = ShelfViewModel::ShareState;

constexpr int outerMargin = 6;
constexpr int horizontalInset = 10;
constexpr int verticalInset = 8;
constexpr int iconSize = 18; // the title-3 size
// The bar counts in thousandths, finer than the whole percent of the label, so that it moves more
// smoothly on long uploads.
constexpr int barSteps = 1000;

// Scales the body font by 11/13, so a 13-point body gives 11 points and the banner follows the
// body style's size.
QFont bannerFont()
{
    QFont font = TextStyle::font(TextStyle::Style::body);
    font.setPointSizeF(font.pointSizeF() * 11.0 / 13.0);
    return font;
}

QPushButton *smallButton(const QString &text, const QString &name, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    button->setFont(font);
    return button;
}

// A page must not fill its own background, or it would cover the tinted plate that paintEvent()
// draws on the banner beneath it.
QWidget *lineWidget(QWidget *parent)
{
    auto *line = new QWidget(parent);
    line->setAutoFillBackground(false);
    return line;
}

} // namespace

ShareProgressView::ShareProgressView(ShelfViewModel &vm, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
{
    // Set before the lines are built, because the percentage label below takes its point size from
    // font().
    setFont(bannerFont());
    // Fixed height works with the stacked layout, whose size hint covers the largest of its pages,
    // so the banner doesn't change height from one line to the next.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // A stacked layout keeps no margins of its own: the insets go on a box around it.
    auto *frame = new QVBoxLayout(this);
    frame->setContentsMargins(outerMargin + horizontalInset, outerMargin + verticalInset,
                              outerMargin + horizontalInset, outerMargin + verticalInset);
    auto *stack = new QWidget(this);
    frame->addWidget(stack);
    m_lines = new QStackedLayout(stack);
    m_lines->setContentsMargins(0, 0, 0, 0);

    // Running: phase, percentage and Cancel over the bar.
    m_running = lineWidget(this);
    auto *running = new QVBoxLayout(m_running);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(6);
    auto *top = new QHBoxLayout;
    m_phase = new QLabel(m_running);
    // Plain text, so that a "<" in the words is shown as it is rather than read as markup.
    m_phase->setTextFormat(Qt::PlainText);
    m_percent = TextStyle::label(QString(), TextStyle::Style::caption, TextStyle::Tone::secondary, false, m_running);
    // Fixed-width digits keep the label from jittering as the number runs: 11% and 88% take the
    // same room. Only the size comes from the banner's font.
    QFont digits = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    digits.setPointSizeF(font().pointSizeF());
    m_percent->setFont(digits);
    m_cancel = smallButton(tr("Cancel"), QStringLiteral("shareCancel"), m_running);
    top->addWidget(m_phase);
    top->addStretch();
    top->addWidget(m_percent);
    top->addWidget(m_cancel);
    running->addLayout(top);
    m_bar = new QProgressBar(m_running);
    m_bar->setTextVisible(false);
    m_bar->setMaximumHeight(6);
    // The accent goes into a copy of the bar's own palette, so only the Highlight role changes and
    // the other roles stay as they were.
    QPalette tinted = m_bar->palette();
    tinted.setColor(QPalette::Highlight, Palette::accent().resolve(tinted));
    m_bar->setPalette(tinted);
    running->addWidget(m_bar);
    m_lines->addWidget(m_running);

    // Done: a tick, "Uploaded" over "Link copied", and Open.
    m_done = lineWidget(this);
    auto *done = new QHBoxLayout(m_done);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(8);
    m_doneIcon = new QLabel(m_done);
    m_doneIcon->setFixedSize(iconSize, iconSize);
    auto *words = new QVBoxLayout;
    words->setSpacing(1);
    auto *uploaded = new QLabel(tr("Uploaded"), m_done);
    QFont semibold = bannerFont();
    semibold.setWeight(QFont::DemiBold);
    uploaded->setFont(semibold);
    QLabel *copied = TextStyle::label(tr("Link copied"), TextStyle::Style::caption, TextStyle::Tone::secondary, false,
                                      m_done);
    copied->setFont(bannerFont());
    words->addWidget(uploaded);
    words->addWidget(copied);
    m_open = smallButton(tr("Open"), QStringLiteral("shareOpen"), m_done);
    done->addWidget(m_doneIcon);
    done->addLayout(words);
    done->addStretch();
    done->addWidget(m_open);
    m_lines->addWidget(m_done);

    // Failed: a warning sign, the short message, Show Details and a close button.
    m_failed = lineWidget(this);
    auto *failed = new QHBoxLayout(m_failed);
    failed->setContentsMargins(0, 0, 0, 0);
    failed->setSpacing(8);
    m_failedIcon = new QLabel(m_failed);
    m_failedIcon->setFixedSize(iconSize, iconSize);
    m_message = new QLabel(m_failed);
    // The message comes from the failed state and may hold any characters, so the label must not
    // guess at rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(semibold);
    m_details = smallButton(tr("Show Details"), QStringLiteral("shareDetails"), m_failed);
    m_close = new QPushButton(m_failed);
    m_close->setObjectName(QStringLiteral("shareDismiss"));
    m_close->setFlat(true);
    m_close->setToolTip(tr("Close"));
    m_close->setFixedSize(20, 20);
    m_close->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
    failed->addWidget(m_failedIcon);
    // The stretch gives the message the spare width and keeps both buttons at the right edge.
    failed->addWidget(m_message, 1);
    failed->addWidget(m_details);
    failed->addWidget(m_close);
    m_lines->addWidget(m_failed);

    connect(m_cancel, &QPushButton::clicked, this, [this] { m_vm.cancelShare(); });
    connect(m_open, &QPushButton::clicked, this, &ShareProgressView::openLink);
    connect(m_details, &QPushButton::clicked, this, &ShareProgressView::showDetails);
    // Closing only puts the share state back to idle. The banner doesn't hide itself here;
    // refresh() does that from the new state.
    connect(m_close, &QPushButton::clicked, this, [this] { m_vm.setShare(State::idle()); });
    connect(&vm, &ShelfViewModel::shareChanged, this, &ShareProgressView::refresh);
    // The signal tells only of later changes, so a banner made while an upload is already running
    // needs this first call to show it.
    refresh();
}

QString ShareProgressView::phaseText(UploadProgress::Phase phase)
{
    switch (phase) {
    case UploadProgress::Phase::preparing: return tr("Preparing…");
    case UploadProgress::Phase::uploading: return tr("Uploading…");
    case UploadProgress::Phase::finalizing: return tr("Making the link…");
    case UploadProgress::Phase::done: return tr("Uploading…");
    }
    // Reached only by a value outside the enum; the switch has no default, so compilers can warn
    // when a phase is added and not handled.
    return {};
}

std::optional<int> ShareProgressView::percent(const UploadProgress &progress)
{
    // No total means no percentage, and this also keeps the divisions below away from zero.
    if (progress.totalBytes < 1)
        return std::nullopt;
    // A count beyond the total or below zero is pulled into range, so the result stays within 0 to
    // 100: 1200 of 1000 bytes gives 100, while 999 of 1000 gives 99 by truncation.
    const qint64 sent = std::clamp<qint64>(progress.sentBytes, 0, progress.totalBytes);
    // Whole percent, truncated; the division goes first where sent × 100 could overflow.
    if (sent > std::numeric_limits<qint64>::max() / 100)
        return int(sent / (progress.totalBytes / 100));
    return int(sent * 100 / progress.totalBytes);
}

QString ShareProgressView::text() const
{
    switch (m_line) {
    case Line::none: return {};
    case Line::running: return m_phase->text();
    case Line::done: return tr("Uploaded");
    case Line::failed: return m_message->text();
    }
    return {};
}

QString ShareProgressView::percentText() const
{
    // isHidden() looks at the label's own flag. isVisible() would also be false while the banner
    // or its window isn't on screen, and the text would then seem missing.
    return m_percent->isHidden() ? QString() : m_percent->text();
}

void ShareProgressView::refresh()
{
    // Counts each call, even one that leaves the banner looking the same.
    ++m_refreshes;
    const State &share = m_vm.share();
    const QPalette colours = palette();
    if (const auto *running = share.as<State::Running>()) {
        m_line = Line::running;
        const UploadProgress &progress = running->progress;
        m_phase->setText(phaseText(progress.phase));
        const std::optional<int> whole = percent(progress);
        if (whole)
            m_percent->setText(QStringLiteral("%1%").arg(*whole));
        // Without a known total the label is hidden, and the old number left in it is kept from
        // callers by percentText().
        m_percent->setVisible(whole.has_value());
        if (progress.phase == UploadProgress::Phase::preparing) {
            // An empty range turns QProgressBar into a busy indicator, since there is no amount to
            // show while preparing.
            m_bar->setRange(0, 0);
        } else {
            // Restores the real range before the value is set; after the busy range of 0 to 0, a
            // value above 0 would be out of range and ignored.
            m_bar->setRange(0, barSteps);
            qint64 value = 0;
            if (progress.totalBytes >= 1) {
                const qint64 sent = std::clamp<qint64>(progress.sentBytes, 0, progress.totalBytes);
                // Worked in double, so the multiplication can't overflow: 1 of 3 bytes gives 333
                // of 1000 steps beside a label of 33%. With an unknown total the bar stays at 0.
                value = qint64(double(sent) / double(progress.totalBytes) * barSteps);
            }
            m_bar->setValue(int(value));
        }
        m_lines->setCurrentWidget(m_running);
    } else if (const auto *done = share.as<State::Done>()) {
        m_line = Line::done;
        // Rendered anew on each refresh, with the current palette and the pixel ratio of the
        // screen the banner is on.
        m_doneIcon->setPixmap(ShelfSymbol::pixmap(QStringLiteral("checkmark.circle.fill"), iconSize,
                                                 Palette::green().resolve(colours), devicePixelRatioF()));
        // Same test as in openLink(), so the button is enabled just when a click would lead
        // somewhere.
        m_open->setEnabled(WebLink::isWebLink(done->link));
        m_lines->setCurrentWidget(m_done);
    } else if (const auto *failed = share.as<State::Failed>()) {
        m_line = Line::failed;
        m_failedIcon->setPixmap(ShelfSymbol::pixmap(QStringLiteral("exclamationmark.triangle.fill"), iconSize,
                                                   Palette::orange().resolve(colours), devicePixelRatioF()));
        m_close->setIcon(QIcon(ShelfSymbol::pixmap(QStringLiteral("xmark"), 12,
                                                  Palette::withOpacity(colours.color(QPalette::WindowText), 0.62),
                                                  devicePixelRatioF())));
        m_message->setText(failed->message);
        m_lines->setCurrentWidget(m_failed);
    } else {
        // Any other state hides the banner. The stack keeps its last page, which doesn't matter
        // because text() and paintEvent() go by m_line.
        m_line = Line::none;
    }
    const bool showing = m_line != Line::none;
    // Touches visibility only when it has to change, since progress can call this many times
    // during one upload.
    if (isHidden() == showing)
        setVisible(showing);
    // The plate's colour depends on m_line, so going from running to done needs a repaint even
    // though the banner stays visible.
    update();
}

void ShareProgressView::openLink()
{
    const auto *done = m_vm.share().as<State::Done>();
    // The link came from a server: only a web address goes to the browser.
    if (!done || !WebLink::isWebLink(done->link))
        return;
    // The answer may come after the shelf is gone. The callback therefore holds a guarded pointer
    // to the view model, tests it before use, and doesn't capture this banner at all.
    QPointer<ShelfViewModel> vm(&m_vm);
    Desktop::shared().open({done->link}, [vm](const QString &error) {
        if (!error.isEmpty() && vm)
            vm->notify(tr("Couldn't open the link: %1").arg(error));
    });
}

void ShareProgressView::showDetails()
{
    // Read at the click rather than stored, so the alert shows the current failure, and nothing
    // opens if the state has moved on.
    const auto *failed = m_vm.share().as<State::Failed>();
    if (!failed)
        return;
    Alert alert;
    alert.message = failed->message;
    alert.informativeText = failed->details;
    alert.buttons = {tr("OK")};
    alert.style = Alert::Style::warning;
    AlertPresenter::shared().show(alert, {});
}

void ShareProgressView::paintEvent(QPaintEvent *)
{
    if (m_line == Line::none)
        return;
    QColor colour = Palette::accent().resolve(palette());
    if (m_line == Line::failed)
        colour = Palette::orange().resolve(palette());
    else if (m_line == Line::done)
        colour = Palette::green().resolve(palette());
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(Palette::withOpacity(colour, 0.14));
    // Must use the same outerMargin as the frame's margins in the constructor, or the lines would
    // no longer sit evenly inside the plate.
    painter.drawRoundedRect(QRectF(rect()).adjusted(outerMargin, outerMargin, -outerMargin, -outerMargin),
                            Palette::cornerRadius, Palette::cornerRadius);
}

} // namespace pondry

/*
 * Adds up the known sizes of the files an action would work on and shows the sum next to the
 * limits that those files exceed. Model, selection and size changes all lead to refresh(), which
 * gathers the numbers, lets the static warnings() judge them and rebuilds the warning rows when
 * the texts differ. While the bar is hidden refresh() returns at once, so showEvent() runs it
 * again to catch up on what changed meanwhile.
 */
#include "ShelfViews/LimitsBar.h"

#include "Common/AppModel.h"
#include "Common/Palette.h"
#include "ShelfViews/ShelfSymbol.h"
#include "Common/TextStyle.h"
#include "ShelfViews/SizeStore.h"
#include "Shelves/ShelfViewModel.h"
#include "model/FileSize.h"
#include "model/SizeCache.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace pondry {

namespace {

constexpr int iconSize = 12;

QLabel *symbolLabel(const QString &symbol, const QColor &color, QWidget *parent)
{
    auto *icon = new QLabel(parent);
    icon->setPixmap(ShelfSymbol::pixmap(symbol, iconSize, color, parent->devicePixelRatioF()));
    icon->setFixedSize(iconSize, iconSize);
    return icon;
}

} // namespace

LimitsBar::LimitsBar(ShelfViewModel &vm, const ShareCapabilities &caps, QWidget *parent)
    : QWidget(parent)
    , m_vm(vm)
    , m_caps(caps)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(2);

    auto *totals = new QHBoxLayout;
    totals->setSpacing(10);
    auto *totalLabel = new QHBoxLayout;
    totalLabel->setSpacing(4);
    const QColor secondary = Palette::withOpacity(palette().color(QPalette::WindowText), 0.62);
    m_totalIcon = symbolLabel(QStringLiteral("arrow.up.doc"), secondary, this);
    m_total = TextStyle::label(QString(), TextStyle::Style::caption, TextStyle::Tone::secondary, false, this);
    m_total->setObjectName(QStringLiteral("limitsTotal"));
    totalLabel->addWidget(m_totalIcon);
    totalLabel->addWidget(m_total);
    totals->addLayout(totalLabel);
    m_perFile = TextStyle::label(QString(), TextStyle::Style::caption, TextStyle::Tone::secondary, false, this);
    m_perFile->setObjectName(QStringLiteral("limitsPerFile"));
    totals->addWidget(m_perFile);
    totals->addStretch();
    column->addLayout(totals);

    m_warningRows = new QWidget(this);
    m_warningLayout = new QVBoxLayout(m_warningRows);
    m_warningLayout->setContentsMargins(0, 0, 0, 0);
    m_warningLayout->setSpacing(2);
    column->addWidget(m_warningRows);

    // Sizes measured later, and a change of what would be shared, redraw the lines.
    connect(&SizeStore::shared(), &SizeStore::versionChanged, this, &LimitsBar::refresh);
    // Both signals have the same pointer type, which the braced list needs to deduce its element
    // type; a signal with other parameters needs its own connect().
    for (auto signal : {&ShelfViewModel::selectionChanged, &ShelfViewModel::actionOverrideChanged})
        connect(&vm, signal, this, &LimitsBar::refresh);
    connect(&vm.model(), &AppModel::libraryChanged, this, &LimitsBar::refresh);
    refresh();
}

void LimitsBar::setCapabilities(const ShareCapabilities &caps)
{
    m_caps = caps;
    refresh();
}

QStringList LimitsBar::warnings(const ShareCapabilities &caps, qsizetype count, qint64 largest, qint64 total)
{
    QStringList out;
    // The three checks are independent, and a limit that is not set is skipped. Files of 6 MB and
    // 3 MB against 5 MB each and 8 MB together give two lines: 6 > 5 and 9 > 8.
    if (caps.maxItems && count > *caps.maxItems)
        out.append(tr("Too many items (max %1).").arg(*caps.maxItems));
    if (caps.maxItemSize && largest > *caps.maxItemSize)
        out.append(tr("A file is larger than %1.").arg(FileSize::formatted(*caps.maxItemSize)));
    if (caps.maxCombinedSize && total > *caps.maxCombinedSize)
        out.append(tr("Together the files are larger than %1.").arg(FileSize::formatted(*caps.maxCombinedSize)));
    return out;
}

QString LimitsBar::totalText() const
{
    return m_total->text();
}

QString LimitsBar::perFileText() const
{
    // refresh() hides the label without clearing it, so its old text must not be reported.
    // isHidden() looks at the label's own flag and stays right while the bar itself is out of
    // sight.
    return m_perFile->isHidden() ? QString() : m_perFile->text();
}

void LimitsBar::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    refresh();
}

void LimitsBar::refresh()
{
    // A hidden bar measures nothing: the sheet it belongs to stays built while no share asks.
    if (!isVisible())
        return;
    const QList<ShelfItem> targets = m_vm.actionTargets();
    qint64 total = 0;
    qint64 largest = 0;
    for (const ShelfItem &item : targets) {
        const std::optional<qint64> bytes = SizeCache::shared().size(item.url, [] { SizeStore::shared().sizesArrived(); });
        // A size not known yet leaves the sums too low for now, so a size warning may appear only
        // on a later refresh(). The item still counts towards maxItems through targets.size().
        if (!bytes)
            continue;
        total += *bytes;
        largest = std::max(largest, *bytes);
    }
    m_total->setText(FileSize::formatted(total));
    if (m_caps.maxItemSize)
        m_perFile->setText(tr("Max %1 per file").arg(FileSize::formatted(*m_caps.maxItemSize)));
    m_perFile->setVisible(m_caps.maxItemSize.has_value());

    const QStringList now = warnings(m_caps, targets.size(), largest, total);
    if (now == m_warnings)
        return;
    m_warnings = now;
    // takeAt() hands over the layout item, and deleting that does not delete its widget, so both
    // go. For a widget row layout() is null, which delete accepts.
    while (QLayoutItem *row = m_warningLayout->takeAt(0)) {
        delete row->widget();
        delete row->layout();
        delete row;
    }
    const QColor orange = Palette::orange().resolve(palette());
    for (const QString &text : std::as_const(m_warnings)) {
        auto *row = new QWidget(m_warningRows);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addWidget(symbolLabel(QStringLiteral("exclamationmark.triangle.fill"), orange, row));
        QLabel *label = TextStyle::label(text, TextStyle::Style::caption, TextStyle::Tone::primary, false, row);
        QPalette tinted = label->palette();
        tinted.setColor(QPalette::WindowText, orange);
        label->setPalette(tinted);
        label->setWordWrap(true);
        // The stretch gives the label the rest of the row's width, within which it wraps.
        line->addWidget(label, 1);
        m_warningLayout->addWidget(row);
    }
    m_warningRows->setVisible(!m_warnings.isEmpty());
}

} // namespace pondry

#include "Devices/NearbyPairRow.h"

#include "Devices/PeerNameLabel.h"

#include "Common/Palette.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace pondry {

namespace {

constexpr int iconSize = 16;

const DynamicColor &red()
{
    static const DynamicColor color = Palette::dynamic(0xFFFF3B30, 0xFFFF453A);
    return color;
}

} // namespace

NearbyPairRow::NearbyPairRow(DirectLink &link, const DirectLink::Nearby &nearby, QWidget *parent)
    : QWidget(parent)
    , m_link(link)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(2);
    auto *row = new QHBoxLayout;
    m_icon = new QLabel(this);
    m_icon->setFixedSize(iconSize, iconSize);
    m_name = new PeerNameLabel(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_code = new QLineEdit(this);
    m_code->setObjectName(QStringLiteral("code"));
    m_code->setPlaceholderText(tr("Code shown there"));
    m_code->setFixedWidth(130);
    m_pair = new QPushButton(tr("Pair"), this);
    m_pair->setObjectName(QStringLiteral("pair"));
    m_pair->setEnabled(false);
    row->addWidget(m_icon);
    row->addSpacing(2);
    row->addWidget(m_name, 1);
    row->addWidget(m_code);
    row->addWidget(m_pair);
    outer->addLayout(row);

    m_status = TextStyle::label({}, TextStyle::Style::caption, TextStyle::Tone::primary, false, this);
    m_status->setObjectName(QStringLiteral("status"));
    m_status->setWordWrap(true);
    QPalette palette = m_status->palette();
    palette.setColor(QPalette::WindowText, red().resolve(palette));
    m_status->setPalette(palette);
    m_status->hide();
    outer->addWidget(m_status);

    connect(m_code, &QLineEdit::textChanged, this, [this](const QString &text) { m_pair->setEnabled(canPair(text)); });
    connect(m_code, &QLineEdit::returnPressed, this, [this] {
        if (m_pair->isEnabled())
            pair();
    });
    connect(m_pair, &QPushButton::clicked, this, &NearbyPairRow::pair);
    setNearby(nearby);
}

void NearbyPairRow::setNearby(const DirectLink::Nearby &nearby)
{
    m_nearby = nearby;
    m_name->setName(nearby.name);
    m_icon->setPixmap(SymbolIcon::pixmap(symbolForKind(nearby.kind), iconSize,
                                         palette().color(QPalette::WindowText), devicePixelRatioF()));
}

bool NearbyPairRow::canPair(const QString &code)
{
    int numbers = 0;
    for (const char32_t c : code.toUcs4()) {
        if (QChar::isNumber(c))
            ++numbers;
    }
    return numbers == 6;
}

QString NearbyPairRow::trimmedCode(const QString &code)
{
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype begin = 0;
    qsizetype end = code.size();
    while (begin < end && blank(code.at(begin)))
        ++begin;
    while (end > begin && blank(code.at(end - 1)))
        --end;
    return code.mid(begin, end - begin);
}

QString NearbyPairRow::symbolForKind(const QString &kind)
{
    if (kind == QLatin1String("mac"))
        return QStringLiteral("laptopcomputer");
    if (kind == QLatin1String("ipad"))
        return QStringLiteral("ipad");
    return QStringLiteral("iphone");
}

void NearbyPairRow::pair()
{
    // No busy state: another press starts another pairing, and the last to end has the say.
    QPointer<NearbyPairRow> self(this);
    m_link.pair(m_nearby, trimmedCode(m_code->text()), [self](bool paired) {
        if (!self)
            return;
        if (paired) {
            self->m_status->clear();
            self->m_status->hide();
            self->m_code->clear();
        } else {
            self->m_status->setText(DirectLink::description(DirectLink::DirectError::rejected));
            self->m_status->show();
        }
    });
}

} // namespace pondry

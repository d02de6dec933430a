/*
 * Shows a stored password as a fixed mask or in clear, switched by a button. setShown() is the one
 * place that changes the state, so label text, icon, tooltip and `symbol` property agree; the
 * constructor calls it to start masked.
 */
#include "ShelfViews/PasswordCell.h"

#include "ShelfViews/ShelfSymbol.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

namespace pondry {

PasswordCell::PasswordCell(const QString &password, QWidget *parent)
    : QWidget(parent)
    , m_password(password)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(4);
    m_text = new QLabel(this);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_reveal = new QToolButton(this);
    m_reveal->setAutoRaise(true);
    m_reveal->setObjectName(QStringLiteral("revealPassword"));
    row->addWidget(m_text, 1);
    row->addWidget(m_reveal);
    connect(m_reveal, &QToolButton::clicked, this, [this] { setShown(!m_shown); });
    setShown(false);
}

void PasswordCell::setShown(bool shown)
{
    m_shown = shown;
    // The label holds just what is on screen, so selecting and copying while hidden yields the
    // bullets.
    m_text->setText(shown ? m_password : masked);
    const QString symbol = shown ? QStringLiteral("eye.slash") : QStringLiteral("eye");
    m_reveal->setIcon(QIcon(ShelfSymbol::pixmap(symbol, 14, palette().color(QPalette::Text), devicePixelRatioF())));
    m_reveal->setToolTip(shown ? tr("Hide Password") : tr("Show Password"));
    // A QIcon does not tell which symbol it was drawn from; the property does.
    m_reveal->setProperty("symbol", symbol);
}

QString PasswordCell::text() const
{
    return m_text->text();
}

} // namespace pondry

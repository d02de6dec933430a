/*
 * Lays out the release notes as a heading, one row of symbol and texts for each item, and a
 * Continue button at the bottom. The constructor builds everything once from the items it is
 * given. The button, and Return or Enter through it, leads to acknowledge(), which stores the
 * running version in the settings and then closes the surrounding window.
 */
#include "Shell/WhatsNewView.h"

#include "Common/AppModel.h"
#include "Common/ButtonStyle.h"
#include "Common/Palette.h"
#include "Common/SymbolIcon.h"
#include "Common/TextStyle.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace pondry {

using TextStyle::Style;
using TextStyle::Tone;

QList<WhatsNewView::Item> WhatsNewView::releaseNotes()
{
    return {
        {QStringLiteral("arrow.up.arrow.down"), QStringLiteral("Put files in order"),
         QStringLiteral("Line up a shelf by when files arrived, their name, kind or size.")},
        {QStringLiteral("camera.viewfinder"), QStringLiteral("Screenshots on a shelf"),
         QStringLiteral("Capture from the tray menu or with a shortcut and the image lands on a shelf.")},
        {QStringLiteral("square.grid.2x2"), QStringLiteral("Arrange Shelves"),
         QStringLiteral("Gather every open shelf into a tidy grid or stack with one command.")},
        {QStringLiteral("doc.on.clipboard"), QStringLiteral("Clipboard History"),
         QStringLiteral("Everything you copy, ready to drag out of a shelf later.")},
        {QStringLiteral("laptopcomputer.and.arrow.down"), QStringLiteral("Send to my devices"),
         QStringLiteral("Push a shelf to your other computers in one click.")},
        {QStringLiteral("key"), QStringLiteral("Link passwords remembered"),
         QStringLiteral("Passwords of protected links are kept in your keyring and shown in Shared Links.")},
    };
}

WhatsNewView::WhatsNewView(AppModel &model, QList<Item> items, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_items(std::move(items))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(18);

    layout->addWidget(TextStyle::label(heading(), Style::title, Tone::primary, true, this));

    const QColor tint = Palette::accent().resolve(palette());
    // The symbols take the line height of the title2 font, so they grow and shrink with the text.
    const int symbolSize = QFontMetrics(TextStyle::font(Style::title2)).height();
    for (const Item &item : std::as_const(m_items)) {
        auto *row = new QHBoxLayout;
        row->setSpacing(14);
        auto *symbol = new QLabel(this);
        symbol->setPixmap(SymbolIcon::pixmap(item.symbol, symbolSize, tint, devicePixelRatioF()));
        // One width for all symbols, whatever their shape, keeps the texts of every row starting
        // at the same x position.
        symbol->setFixedWidth(34);
        symbol->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        row->addWidget(symbol, 0, Qt::AlignTop);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(TextStyle::label(item.title, Style::headline, Tone::primary, false, this));
        QLabel *body = TextStyle::label(item.body, Style::body, Tone::secondary, false, this);
        body->setWordWrap(true);
        texts->addWidget(body);
        // The stretch gives the texts all the width the symbol leaves, which is what the wrapped
        // body is broken to.
        row->addLayout(texts, 1);
        layout->addLayout(row);
    }
    // Takes up the spare height, so the rows stay together at the top and the button sits at the
    // bottom.
    layout->addStretch(1);

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    m_continue = new QPushButton(tr("Continue"), this);
    m_continue->setDefault(true);
    ButtonStyle::prominent(m_continue);
    bottom->addWidget(m_continue);
    layout->addLayout(bottom);
    connect(m_continue, &QPushButton::clicked, this, &WhatsNewView::acknowledge);

    // Return presses the default button, as in a dialog.
    for (int key : {Qt::Key_Return, Qt::Key_Enter}) {
        // A QShortcut works by default for the whole window, so the keys act wherever the focus is
        // inside it. Going through click() keeps one path to acknowledge().
        auto *shortcut = new QShortcut(QKeySequence(key), this);
        connect(shortcut, &QShortcut::activated, m_continue, &QPushButton::click);
    }
}

QString WhatsNewView::heading() const
{
    return tr("Pondry %1: What Changed").arg(m_model.version());
}

void WhatsNewView::acknowledge()
{
    // Changes one field in a copy and hands the whole copy back, so the other settings keep their
    // values. Closing the window by its title bar does not come through here and records no
    // version.
    AppSettings settings = m_model.settings();
    settings.lastSeenVersion = m_model.version();
    m_model.setSettings(settings);
    // window() is the top-level widget that holds this view, or the view itself when it has no
    // parent.
    window()->close();
}

} // namespace pondry

#include "Shelves/ShelfPlaceholderView.h"

#include "Common/AppModel.h"
#include "Common/TextStyle.h"
#include "Shelves/ShelfViewModel.h"

#include <QLabel>
#include <QVBoxLayout>

#include <utility>

namespace pondry {

ShelfPlaceholderView::ShelfPlaceholderView(ShelfViewModel &viewModel, QWidget *parent)
    : QWidget(parent)
    , m_viewModel(viewModel)
{
    // Clicks and drags here move the panel, which handles what its content leaves alone.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title = TextStyle::label(QString(), TextStyle::Style::headline, TextStyle::Tone::primary, true, this);
    m_count = TextStyle::label(QString(), TextStyle::Style::callout, TextStyle::Tone::secondary, false, this);
    for (QLabel *label : {m_title, m_count}) {
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addStretch();
    layout->addWidget(m_title);
    layout->addWidget(m_count);
    layout->addStretch();

    AppModel &model = viewModel.model();
    connect(&model, &AppModel::libraryChanged, this, &ShelfPlaceholderView::refresh);
    connect(&model, &AppModel::settingsChanged, this, &ShelfPlaceholderView::refresh);
    refresh();
}

QString ShelfPlaceholderView::titleText() const
{
    return m_title->text();
}

QString ShelfPlaceholderView::countText() const
{
    return m_count->text();
}

void ShelfPlaceholderView::refresh()
{
    const Shelf *shelf = m_viewModel.model().library().shelf(m_viewModel.shelfID());
    const bool intelligentNames = m_viewModel.model().settings().intelligentNames;
    // Every library change reaches every open shelf; naming one reads its files' kinds, so only
    // a change of this shelf, or of the naming setting, is worth it.
    const std::optional<Shelf> current = shelf ? std::optional<Shelf>(*shelf) : std::nullopt;
    if (m_shown && current == m_shown->first && intelligentNames == m_shown->second)
        return;
    m_shown = std::pair{current, intelligentNames};
    const qsizetype count = shelf ? shelf->items.size() : 0;
    m_title->setText(m_viewModel.title());
    m_count->setText(count == 1 ? tr("1 item") : tr("%1 items").arg(count));
}

} // namespace pondry

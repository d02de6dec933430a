#include "Shelves/ShelfPlaceholderView.h"

#include "Common/AppModel.h"
#include "Common/CountBadge.h"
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
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setWordWrap(true);
    m_count = new CountBadge(0, 12, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(8);
    layout->addStretch();
    layout->addWidget(m_title);
    layout->addWidget(m_count, 0, Qt::AlignHCenter);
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

int ShelfPlaceholderView::shownCount() const
{
    return m_count->isHidden() ? 0 : m_count->count();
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
    m_count->setCount(int(count));
    m_count->setVisible(count > 0);
}

} // namespace pondry

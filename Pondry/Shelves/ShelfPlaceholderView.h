#pragma once

#include "model/Shelf.h"

#include <QWidget>

#include <optional>
#include <utility>

class QLabel;

namespace pondry {

class CountBadge;
class ShelfViewModel;

// What a shelf's panel shows until the shelf views exist: the shelf's title and how many items
// it holds, kept up to date with the library.
class ShelfPlaceholderView final : public QWidget
{
    Q_OBJECT

public:
    ShelfPlaceholderView(ShelfViewModel &viewModel, QWidget *parent = nullptr);

    QString titleText() const;
    // The number on the badge; the badge hides while the shelf is empty, as the title says so.
    int shownCount() const;

private:
    void refresh();

    ShelfViewModel &m_viewModel;
    QLabel *m_title = nullptr;
    CountBadge *m_count = nullptr;
    // What the labels show: the shelf as it was then (none once it is gone) and the naming setting.
    std::optional<std::pair<std::optional<Shelf>, bool>> m_shown;
};

} // namespace pondry

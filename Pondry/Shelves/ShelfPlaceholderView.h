#pragma once

#include <QWidget>

class QLabel;

namespace pondry {

class ShelfViewModel;

// What a shelf's panel shows until the shelf views exist: the shelf's title and how many items
// it holds, kept up to date with the library.
class ShelfPlaceholderView final : public QWidget
{
    Q_OBJECT

public:
    ShelfPlaceholderView(ShelfViewModel &viewModel, QWidget *parent = nullptr);

    QString titleText() const;
    QString countText() const;

private:
    void refresh();

    ShelfViewModel &m_viewModel;
    QLabel *m_title = nullptr;
    QLabel *m_count = nullptr;
};

} // namespace pondry

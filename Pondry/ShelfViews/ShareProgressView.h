#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace pondry {

class ShelfViewModel;

// The upload banner under a shelf's content: hidden while no upload runs or has just ended;
// otherwise one line on the upload (its progress, the link made, or why it failed) and, while
// it runs, Cancel.
class ShareProgressView final : public QWidget
{
    Q_OBJECT

public:
    explicit ShareProgressView(ShelfViewModel &vm, QWidget *parent = nullptr);

    QString text() const;
    QPushButton *cancelButton() const { return m_cancel; }

private:
    void refresh();

    ShelfViewModel &m_vm;
    QLabel *m_text = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace pondry

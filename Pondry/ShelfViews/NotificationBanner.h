#pragma once

#include <QWidget>

namespace pondry {

class ShelfViewModel;

// The banner at the top of a shelf with the view model's message and a close button.
class NotificationBanner : public QWidget
{
    Q_OBJECT

public:
    explicit NotificationBanner(ShelfViewModel &vm, QWidget *parent = nullptr);
    void setText(const QString &text);

signals:
    // The close button: the root view clears the view model's message.
    void dismissRequested();

private:
    ShelfViewModel &m_vm;
};

} // namespace pondry

#pragma once

#include <QString>
#include <QWidget>

namespace pondry {

class ElidedLabel;
class HeaderButton;
class ShelfViewModel;

// The row at the top of every shelf: close, back (while a folder or group is open), the title,
// collapse (in the detail view), pin and the actions menu.
class ShelfHeader final : public QWidget
{
    Q_OBJECT

public:
    explicit ShelfHeader(ShelfViewModel &vm, QWidget *parent = nullptr);

    // The title's text by the header's rule (possibly empty).
    QString title() const;

    HeaderButton *closeButton() const { return m_close; }
    HeaderButton *backButton() const { return m_back; }
    HeaderButton *collapseButton() const { return m_collapse; }
    HeaderButton *pinButton() const { return m_pin; }
    HeaderButton *actionsButton() const { return m_actions; }
    ElidedLabel *titleLabel() const { return m_title; }

    // The button actions; `emptying` is whether Alt was held at the click.
    void closeShelf(bool emptying);
    void goBack();
    void showActionsMenu();

protected:
    // The pin's colours come from the palette, which a switch of the desktop's scheme changes.
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    bool isPinned() const;

    ShelfViewModel &m_vm;
    HeaderButton *m_close = nullptr;
    HeaderButton *m_back = nullptr;
    ElidedLabel *m_title = nullptr;
    HeaderButton *m_collapse = nullptr;
    HeaderButton *m_pin = nullptr;
    HeaderButton *m_actions = nullptr;
};

} // namespace pondry

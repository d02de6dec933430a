/*
 * Asks the user for a file location or a group name in modal Qt dialogs, and lets another
 * implementation take their place. Callers go through ShelfDialogs::shared, which prefers the
 * installed replacement and otherwise uses one built-in object. Both questions block in exec until
 * answered and return nullopt when the user cancels.
 */
#include "Shelves/ShelfDialogs.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace pondry {

namespace {

class WidgetShelfDialogs final : public ShelfDialogs
{
public:
    std::optional<QUrl> locate(const QString &message, const QUrl &folder, bool foldersAllowed,
                               QWidget *parent) override
    {
        QFileDialog dialog(parent, message, folder.toLocalFile());
        // Qt's dialog cannot offer files and folders in one mode: a folder item picks folders.
        dialog.setFileMode(foldersAllowed ? QFileDialog::Directory : QFileDialog::ExistingFile);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, QObject::tr("Locate"));
        bringForward(dialog);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty())
            return std::nullopt;
        return dialog.selectedUrls().constFirst();
    }

    std::optional<QString> renameGroup(const QString &current, QWidget *parent) override
    {
        QDialog dialog(parent);
        dialog.setWindowTitle(QObject::tr("Rename Group"));
        auto *layout = new QVBoxLayout(&dialog);
        auto *label = new QLabel(QObject::tr("Rename Group"), &dialog);
        label->setTextFormat(Qt::PlainText);
        auto *field = new QLineEdit(current, &dialog);
        field->setMinimumWidth(240);
        auto *buttons = new QDialogButtonBox(&dialog);
        QPushButton *rename = buttons->addButton(QObject::tr("Rename"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QObject::tr("Cancel"), QDialogButtonBox::RejectRole);
        rename->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(label);
        layout->addWidget(field);
        layout->addWidget(buttons);
        // The current name starts out focused and selected, so typing replaces it at once.
        field->setFocus();
        field->selectAll();
        bringForward(dialog);
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        // The text is returned as typed, neither trimmed nor checked for being empty or unchanged,
        // so that is up to the caller.
        return field->text();
    }

private:
    // The flag is set before show because changing window flags hides a widget that is already
    // visible. Raising and activating come after show, as they need a window on screen. The exec
    // that follows still blocks, although the dialog is already showing.
    static void bringForward(QDialog &dialog)
    {
        dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
        dialog.show();
        dialog.raise();
        dialog.activateWindow();
    }
};

std::unique_ptr<ShelfDialogs> &replacement()
{
    static std::unique_ptr<ShelfDialogs> dialogs;
    return dialogs;
}

} // namespace

ShelfDialogs &ShelfDialogs::shared()
{
    if (replacement())
        return *replacement();
    // Built on the first call that finds no replacement, then kept for the rest of the process.
    static WidgetShelfDialogs widgets;
    return widgets;
}

void ShelfDialogs::setShared(std::unique_ptr<ShelfDialogs> dialogs)
{
    // Destroys the earlier replacement, so references to it from shared must no longer be used.
    // Passing null brings the built-in dialogs back.
    replacement() = std::move(dialogs);
}

} // namespace pondry

/*
 * Asks the user for a new file name or a folder in modal widget dialogs and returns the answer as
 * an optional that is empty on cancel. Callers go through shared(), which gives out the
 * replacement stored by setShared() if there is one, and otherwise a widget implementation built
 * on first use. Both dialogs are brought to the front and then block in exec(), so a caller must
 * expect other events to have run before it gets its answer.
 */
#include "Actions/ActionDialogs.h"

#include "actions/FileOperations.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPushButton>
#include <QVBoxLayout>

namespace pondry {

namespace {

void bringForward(QDialog &dialog)
{
    // Set while the dialog is still hidden, because changing window flags hides a widget that is
    // already shown. Raising and activating then need show() to have come first.
    dialog.setWindowFlag(Qt::WindowStaysOnTopHint);
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
}

class WidgetActionDialogs final : public ActionDialogs
{
public:
    std::optional<QString> renameFile(const QString &fileName, QWidget *parent) override
    {
        QDialog dialog(parent);
        dialog.setWindowTitle(QObject::tr("Rename File"));
        auto *layout = new QVBoxLayout(&dialog);
        auto *title = new QLabel(QObject::tr("Rename File"), &dialog);
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        auto *detail = new QLabel(QObject::tr("Enter a new name for “%1”.").arg(fileName), &dialog);
        detail->setTextFormat(Qt::PlainText);
        auto *field = new QLineEdit(fileName, &dialog);
        field->setFixedSize(260, 24);
        auto *buttons = new QDialogButtonBox(&dialog);
        QPushButton *rename = buttons->addButton(QObject::tr("Rename"), QDialogButtonBox::AcceptRole);
        buttons->addButton(QObject::tr("Cancel"), QDialogButtonBox::RejectRole);
        rename->setDefault(true);
        QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
        QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
        layout->addWidget(title);
        layout->addWidget(detail);
        layout->addWidget(field);
        layout->addWidget(buttons);
        bringForward(dialog);
        field->setFocus();
        // Typing a new name keeps the extension unless the user reaches for it.
        field->setSelection(0, baseNameLength(fileName));
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return field->text();
    }

    std::optional<QString> chooseFolder(const QString &message, const QString &prompt, QWidget *parent) override
    {
        QFileDialog dialog(parent, message);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        bringForward(dialog);
        // constFirst() below needs a list with something in it.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }
};

std::unique_ptr<ActionDialogs> &replacement()
{
    static std::unique_ptr<ActionDialogs> dialogs;
    return dialogs;
}

} // namespace

int ActionDialogs::baseNameLength(const QString &fileName)
{
    const QString extension = FileOperations::pathExtension(fileName);
    if (extension.isEmpty())
        return int(fileName.size());
    // The 1 is the dot: “report.pdf” has 10 units and “pdf” has 3, so 10 - 3 - 1 = 6 selects
    // “report”.
    return int(fileName.size() - extension.size() - 1);
}

ActionDialogs &ActionDialogs::shared()
{
    // Asked on each call, so a replacement set after the widget dialogs were built still wins, and
    // clearing it brings them back.
    if (replacement())
        return *replacement();
    static WidgetActionDialogs widgets;
    return widgets;
}

void ActionDialogs::setShared(std::unique_ptr<ActionDialogs> dialogs)
{
    // The assignment destroys the previous replacement, so a reference to it taken from shared()
    // is dead after this.
    replacement() = std::move(dialogs);
}

} // namespace pondry

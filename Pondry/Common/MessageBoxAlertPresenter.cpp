#include "Common/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPushButton>

namespace pondry {

int MessageBoxAlertPresenter::run(const Alert &alert)
{
    QMessageBox box(alert.style == Alert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                    QStringLiteral("Pondry"), alert.message);
    box.setTextFormat(Qt::PlainText);
    box.setInformativeText(alert.informativeText);
    box.setWindowModality(Qt::ApplicationModal);
    QList<QAbstractButton *> buttons;
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // Roles only order the buttons the platform way; the index is what callers act on.
        const auto role = i == 0 ? QMessageBox::AcceptRole
                                 : (i == titles.size() - 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        buttons.append(box.addButton(titles.at(i), role));
    }
    box.setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    box.setEscapeButton(buttons.last());
    box.show();
    box.raise();
    box.activateWindow();
    box.exec();
    const qsizetype chosen = buttons.indexOf(box.clickedButton());
    return chosen < 0 ? int(titles.size() - 1) : int(chosen);
}

} // namespace pondry

#include "Common/MessageBoxAlertPresenter.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPushButton>

namespace pondry {

namespace {

// A message box for the alert; the buttons are in the alert's order.
QMessageBox *makeBox(const Alert &alert, QList<QAbstractButton *> &buttons)
{
    auto *box = new QMessageBox(alert.style == Alert::Style::warning ? QMessageBox::Warning : QMessageBox::Information,
                                QStringLiteral("Pondry"), alert.message);
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(alert.informativeText);
    // The box gives its informative text the format it guesses, and "<b>" in a file name would
    // make it rich text: a name could then hide the names after it.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        informative->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    }
    // Names and links in an alert are worth copying.
    box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    if (!alert.detailedText.isEmpty())
        box->setDetailedText(alert.detailedText);
    box->setWindowModality(Qt::ApplicationModal);
    const QStringList titles = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    for (qsizetype i = 0; i < titles.size(); ++i) {
        // Roles only order the buttons the platform way; the index is what callers act on.
        const auto role = i == 0 ? QMessageBox::AcceptRole
                                 : (i == titles.size() - 1 ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        buttons.append(box->addButton(titles.at(i), role));
    }
    box->setDefaultButton(qobject_cast<QPushButton *>(buttons.first()));
    box->setEscapeButton(buttons.last());
    return box;
}

int answerOf(const QMessageBox *box, const QList<QAbstractButton *> &buttons)
{
    const qsizetype chosen = buttons.indexOf(box->clickedButton());
    return chosen < 0 ? int(buttons.size() - 1) : int(chosen);
}

void bringToFront(QMessageBox *box)
{
    box->show();
    box->raise();
    box->activateWindow();
}

} // namespace

int MessageBoxAlertPresenter::run(const Alert &alert)
{
    QList<QAbstractButton *> buttons;
    const std::unique_ptr<QMessageBox> box(makeBox(alert, buttons));
    bringToFront(box.get());
    box->exec();
    return answerOf(box.get(), buttons);
}

void MessageBoxAlertPresenter::show(const Alert &alert, std::function<void(int answer)> done)
{
    QList<QAbstractButton *> buttons;
    QMessageBox *box = makeBox(alert, buttons);
    QObject::connect(box, &QDialog::finished, box, [box, buttons, done = std::move(done)] {
        const int answer = answerOf(box, buttons);
        box->deleteLater();
        if (done)
            done(answer);
    });
    m_shown.removeAll(nullptr);
    m_shown.append(box);
    bringToFront(box);
}

void MessageBoxAlertPresenter::withdraw(const Alert &alert)
{
    m_shown.removeAll(nullptr);
    for (const QPointer<QMessageBox> &box : QList(m_shown)) {
        // Closing counts as the escape button, the last one, as a window closed without a choice.
        if (box && box->isVisible() && box->text() == alert.message && box->informativeText() == alert.informativeText)
            box->close();
    }
}

} // namespace pondry

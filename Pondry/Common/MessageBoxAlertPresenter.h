#pragma once

#include "Common/AlertPresenter.h"

#include <QList>
#include <QPointer>

class QMessageBox;

namespace pondry {

// Alerts as application-modal message boxes brought to the front.
class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    int run(const Alert &alert) override;
    void show(const Alert &alert, std::function<void(int answer)> done) override;
    void withdraw(const Alert &alert) override;

private:
    // The boxes show() opened that are still open.
    QList<QPointer<QMessageBox>> m_shown;
};

} // namespace pondry

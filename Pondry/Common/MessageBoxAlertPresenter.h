#pragma once

#include "Common/AlertPresenter.h"

namespace pondry {

// Alerts as application-modal message boxes brought to the front.
class MessageBoxAlertPresenter : public AlertPresenter
{
public:
    int run(const Alert &alert) override;
    void show(const Alert &alert, std::function<void(int answer)> done) override;
};

} // namespace pondry

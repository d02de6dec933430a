#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

namespace pondry {

// Where files handed to Pondry from outside a drag go, and whether dropped styled text is kept
// as plain text.
class AddingPane : public SettingsForm
{
    Q_OBJECT

public:
    explicit AddingPane(const SettingsEnvironment &environment, QWidget *parent = nullptr);
};

} // namespace pondry

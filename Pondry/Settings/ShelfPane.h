#pragma once

#include "Settings/SettingsEnvironment.h"
#include "Settings/SettingsForm.h"

namespace pondry {

// How shelves behave when files are dragged out, how new shelves are sorted and placed, what
// double clicks do, and a few behaviours of the shelf windows. The shelves read these fields
// whenever they act.
class ShelfPane : public SettingsForm
{
    Q_OBJECT

public:
    explicit ShelfPane(const SettingsEnvironment &environment, QWidget *parent = nullptr);
};

} // namespace pondry

#pragma once

#include "model/KeyboardAction.h"

namespace pondry {

// Carries out a keyboard action on the model and its shelves: new shelf, paste into a new
// shelf, show, dock or close shelves, captures, numbered shelves.
class KeyboardActionPerformerInterface
{
public:
    virtual ~KeyboardActionPerformerInterface() = default;
    virtual void perform(KeyboardAction action) = 0;
};

} // namespace pondry

#pragma once

#include "model/KeyCombo.h"
#include "model/KeyboardAction.h"

#include <QMap>
#include <QString>

#include <functional>

namespace pondry {

// The global shortcuts.
class HotKeyCenterInterface
{
public:
    virtual ~HotKeyCenterInterface() = default;
    virtual void setOnTrigger(std::function<void(KeyboardAction action)> handler) = 0;
    // Drops every registered shortcut and registers the valid ones of the table, keyed by the
    // actions' raw values as the settings store it.
    virtual void registerShortcuts(const QMap<QString, KeyCombo> &shortcuts) = 0;
};

} // namespace pondry

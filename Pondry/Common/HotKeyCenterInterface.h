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
    // Paused while a shortcut is being recorded: an X11 key grab would take the key from the
    // recorder, so pausing releases every grab and resuming takes the registered ones again. A
    // table registered while paused is kept without grabbing until the pause ends.
    virtual void setPaused(bool paused) = 0;
};

} // namespace pondry

#pragma once

#include "model/AppSettings.h"

#include <functional>

namespace pondry {

// One field of the settings that a control edits: how to read it and how to change it in a
// copy of the settings.
template <class T>
struct SettingsField
{
    std::function<T(const AppSettings &)> get;
    std::function<void(AppSettings &, const T &)> set;
};

template <class T>
SettingsField<T> settingsField(T AppSettings::*member)
{
    return {[member](const AppSettings &s) { return s.*member; },
            [member](AppSettings &s, const T &value) { s.*member = value; }};
}

// A field of the upload defaults.
template <class T>
SettingsField<T> uploadDefaultsField(T ShareOptions::*member)
{
    return {[member](const AppSettings &s) { return s.uploadDefaults.*member; },
            [member](AppSettings &s, const T &value) { s.uploadDefaults.*member = value; }};
}

} // namespace pondry

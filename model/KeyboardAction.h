/*
 * Wraps a plain enum in a small value class, so an action can be compared and switched on like the
 * enum yet carry methods for its key, title and section. The EnumTraits tables after the class
 * pair the values with their stored text, and the Codec passes JSON work to the codec of the
 * wrapped enum. A new action therefore needs an enumerator, a table entry and a case in title().
 */
#pragma once

#include "model/Json.h"

#include <QString>

#include <optional>
#include <vector>

namespace pondry {

// The actions a global shortcut can run. The raw value (the case name) is the action's key in
// the settings' shortcut map; the group is the section the settings list it under.
class KeyboardAction
{
public:
    enum Value {
        newShelf,
        newClipboardShelf,
        reopenLastShelf,
        closeAllShelves,
        toggleDockAll,
        arrangeShelves,
        openActionMenu,
        openCommandBar,
        clearShelf,
        closeShelf,
        copyContent,
        paste,
        dockLeft,
        dockRight,
        dockNearest,
        openDetail,
        quickLook,
        selectShelf,
        captureArea,
        captureWindow,
        captureScreen,
        // The texts of these nine in the table below must stay "shelf" and a digit, because
        // title() and shelfNumber() read the number from what follows the fifth character.
        shelf1,
        shelf2,
        shelf3,
        shelf4,
        shelf5,
        shelf6,
        shelf7,
        shelf8,
        shelf9,
    };

    // Stored by its section title.
    enum class Group { shelves, frontShelf, screenshots, goTo };

    // Implicit, so a Value can be assigned where an action is wanted, as decode() does below. With
    // no default constructor, an action cannot be made without a value.
    constexpr KeyboardAction(Value value) noexcept
        : m_value(value)
    {}
    // Equality and switch statements work through this conversion; the class declares no
    // operator== of its own.
    constexpr operator Value() const noexcept { return m_value; }

    static std::vector<KeyboardAction> allCases();
    static std::optional<KeyboardAction> fromRawValue(QStringView raw);
    QString rawValue() const;

    QString title() const;
    Group group() const;
    // 1 to 9 for the "Go to Shelf" actions, nothing for the others.
    std::optional<int> shelfNumber() const;

private:
    Value m_value;
};

// Hashes the enum's number, which agrees with equality by value. The leading :: is needed because
// this overload hides Qt's integer ones inside the namespace.
inline size_t qHash(KeyboardAction action, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(KeyboardAction::Value(action)), seed);
}

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::KeyboardAction::Value>
{
    using A = pondry::KeyboardAction;
    // The literals decay to const char *, so the pairs share one type and the array can deduce its
    // type and size. The texts are keys in the saved shortcut map: renaming one cuts off entries
    // stored under the old name.
    static constexpr std::array entries{
        std::pair{A::newShelf, "newShelf"},
        std::pair{A::newClipboardShelf, "newClipboardShelf"},
        std::pair{A::reopenLastShelf, "reopenLastShelf"},
        std::pair{A::closeAllShelves, "closeAllShelves"},
        std::pair{A::toggleDockAll, "toggleDockAll"},
        std::pair{A::arrangeShelves, "arrangeShelves"},
        std::pair{A::openActionMenu, "openActionMenu"},
        std::pair{A::openCommandBar, "openCommandBar"},
        std::pair{A::clearShelf, "clearShelf"},
        std::pair{A::closeShelf, "closeShelf"},
        std::pair{A::copyContent, "copyContent"},
        std::pair{A::paste, "paste"},
        std::pair{A::dockLeft, "dockLeft"},
        std::pair{A::dockRight, "dockRight"},
        std::pair{A::dockNearest, "dockNearest"},
        std::pair{A::openDetail, "openDetail"},
        std::pair{A::quickLook, "quickLook"},
        std::pair{A::selectShelf, "selectShelf"},
        std::pair{A::captureArea, "captureArea"},
        std::pair{A::captureWindow, "captureWindow"},
        std::pair{A::captureScreen, "captureScreen"},
        std::pair{A::shelf1, "shelf1"},
        std::pair{A::shelf2, "shelf2"},
        std::pair{A::shelf3, "shelf3"},
        std::pair{A::shelf4, "shelf4"},
        std::pair{A::shelf5, "shelf5"},
        std::pair{A::shelf6, "shelf6"},
        std::pair{A::shelf7, "shelf7"},
        std::pair{A::shelf8, "shelf8"},
        std::pair{A::shelf9, "shelf9"},
    };
};

template <>
struct pondry::json::EnumTraits<pondry::KeyboardAction::Group>
{
    using G = pondry::KeyboardAction::Group;
    // Plain literals, not translated text, so the stored section does not change with the
    // language.
    static constexpr std::array entries{std::pair{G::shelves, "Shelves"},
                                        std::pair{G::frontShelf, "Front Shelf"},
                                        std::pair{G::screenshots, "Screenshots"},
                                        std::pair{G::goTo, "Go to Shelf"}};
};

// An action is written as its raw value.
template <>
struct pondry::json::Codec<pondry::KeyboardAction>
{
    static QJsonValue encode(pondry::KeyboardAction v) { return Codec<pondry::KeyboardAction::Value>::encode(v); }
    static bool decode(const QJsonValue &j, pondry::KeyboardAction &out, QString &error)
    {
        // Decoding goes into a local first, so a failure leaves out untouched; the starting value,
        // newShelf, is not handed over in that case.
        pondry::KeyboardAction::Value value{};
        if (!Codec<pondry::KeyboardAction::Value>::decode(j, value, error))
            return false;
        out = value;
        return true;
    }
};

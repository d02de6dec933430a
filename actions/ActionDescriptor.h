#pragma once

#include "actions/ActionID.h"

#include <QString>
#include <QStringList>

namespace pondry {

// One catalogue entry: what a user sees of an action and what selection it needs.
struct ActionDescriptor
{
    enum class Group { share, open, clipboard, file, shelf };
    enum class Requirement { none, anyItems, oneItem, images };

    ActionID id = ActionID::copyLink;
    QString title;
    QString symbol; // a symbol name; the views map it to a themed icon
    QStringList keywords; // lower-case words the command-bar search matches
    Group group = Group::share;
    Requirement requirement = Requirement::none;

    // Whether `count` items, all images or not, are a selection this action can act on.
    bool allows(int count, bool allImages) const;

    friend bool operator==(const ActionDescriptor &, const ActionDescriptor &) = default;
};

size_t qHash(const ActionDescriptor &descriptor, size_t seed = 0) noexcept;

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::ActionDescriptor::Group>
{
    using G = pondry::ActionDescriptor::Group;
    static constexpr std::array entries{std::pair{G::share, "share"}, std::pair{G::open, "open"},
                                        std::pair{G::clipboard, "clipboard"},
                                        std::pair{G::file, "file"}, std::pair{G::shelf, "shelf"}};
};

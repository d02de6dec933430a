/*
 * Decides whether a selection suits an action, and hashes catalogue entries over the same six
 * fields that their equality compares.
 */
#include "actions/ActionDescriptor.h"

#include <QHashFunctions>

namespace pondry {

bool ActionDescriptor::allows(int count, bool allImages) const
{
    switch (requirement) {
    case Requirement::none:
        return true;
    case Requirement::anyItems:
        return count > 0;
    case Requirement::oneItem:
        return count == 1;
    // The count is checked as well, so 0 items with allImages true are still refused.
    case Requirement::images:
        return count > 0 && allImages;
    }
    // Reached only by a value outside the four enumerators.
    return false;
}

size_t qHash(const ActionDescriptor &d, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, rawValue(d.id));
    seed = combine(seed, d.title);
    seed = combine(seed, d.symbol);
    seed = combine(seed, d.keywords.size());
    for (const QString &keyword : d.keywords)
        seed = combine(seed, keyword);
    seed = combine(seed, json::toString(d.group));
    seed = combine(seed, static_cast<int>(d.requirement));
    return seed;
}

} // namespace pondry

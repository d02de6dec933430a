/*
 * Looks up the translated label of a link type on every call, so the text follows the translators
 * installed at that moment.
 */
#include "model/LinkType.h"

#include <QCoreApplication>

namespace pondry {

QString title(LinkType type)
{
    switch (type) {
    case LinkType::page:
        return QCoreApplication::translate("LinkType", "Page");
    case LinkType::download:
        return QCoreApplication::translate("LinkType", "Direct Download");
    case LinkType::direct:
        return QCoreApplication::translate("LinkType", "Direct Link");
    }
    // Reached only by a value cast from outside the three enumerators.
    return {};
}

} // namespace pondry

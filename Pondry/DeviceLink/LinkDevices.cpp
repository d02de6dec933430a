/*
 * Maps a link error to the translated sentence shown to the user.
 */
#include "Pondry/DeviceLink/LinkDevices.h"

#include <QCoreApplication>

namespace pondry {

QString describe(LinkError error)
{
    switch (error) {
    case LinkError::notNearby:
        return QCoreApplication::translate("DirectLink",
                                           "That device isn't nearby. Keep Pondry open on it, on the same network as this computer.");
    case LinkError::rejected:
        return QCoreApplication::translate("DirectLink",
                                           "Pairing failed. Check the code shown in Pondry Settings › My Devices on the other computer.");
    }
    // Reached only by a value outside the enumerators; with no default label, the compiler can
    // warn when a new error lacks a case.
    return {};
}

} // namespace pondry

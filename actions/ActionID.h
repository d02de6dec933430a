#pragma once

#include "model/Json.h"

#include <QHashFunctions>
#include <QString>
#include <QStringView>

#include <optional>

namespace pondry {

// The quick actions. The raw string is what settings store and what every caller passes around;
// the declaration order is the enumeration's case order, not the order users see.
enum class ActionID {
    copyLink,
    dropbox,
    googleDrive,
    oneDrive,
    icloud,
    s3,
    airdrop,
    mail,
    messages,
    notes,
    shareMore,
    sendToDevice,
    open,
    openWith,
    quickLook,
    reveal,
    copy,
    copyPaths,
    addFromClipboard,
    paste,
    compress,
    rename,
    copyToFolder,
    moveToFolder,
    showInNewShelf,
    moveToNewShelf,
    remove,
    clear,
    sort,
    dock,
    customize,
};

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::ActionID>
{
    using A = pondry::ActionID;
    static constexpr std::array entries{
        std::pair{A::copyLink, "link.copy"},
        std::pair{A::dropbox, "service.dropbox"},
        std::pair{A::googleDrive, "service.gdrive"},
        std::pair{A::oneDrive, "service.onedrive"},
        std::pair{A::icloud, "service.icloud"},
        std::pair{A::s3, "service.s3"},
        std::pair{A::airdrop, "airdrop"},
        std::pair{A::mail, "mail"},
        std::pair{A::messages, "messages"},
        std::pair{A::notes, "notes"},
        std::pair{A::shareMore, "share.more"},
        std::pair{A::sendToDevice, "device.send"},
        std::pair{A::open, "open"},
        std::pair{A::openWith, "open.with"},
        std::pair{A::quickLook, "quicklook"},
        std::pair{A::reveal, "reveal"},
        std::pair{A::copy, "copy"},
        std::pair{A::copyPaths, "copy.paths"},
        std::pair{A::addFromClipboard, "clipboard.add"},
        std::pair{A::paste, "paste"},
        std::pair{A::compress, "compress"},
        std::pair{A::rename, "rename"},
        std::pair{A::copyToFolder, "file.copy-to"},
        std::pair{A::moveToFolder, "file.move-to"},
        std::pair{A::showInNewShelf, "shelf.copy-new"},
        std::pair{A::moveToNewShelf, "shelf.move-new"},
        std::pair{A::remove, "shelf.remove"},
        std::pair{A::clear, "shelf.clear"},
        std::pair{A::sort, "shelf.sort"},
        std::pair{A::dock, "shelf.dock"},
        std::pair{A::customize, "shelf.customize"},
    };
};

namespace pondry {

// The stored identifier of an action.
inline QString rawValue(ActionID id)
{
    return json::toString(id);
}

// The action whose identifier is exactly `raw` (case-sensitive, no trimming), or nothing.
inline std::optional<ActionID> actionID(QStringView raw)
{
    return json::fromString<ActionID>(raw);
}

inline size_t qHash(ActionID id, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(id), seed);
}

} // namespace pondry

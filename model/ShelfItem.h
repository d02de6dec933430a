#pragma once

#include "model/EncodedUrl.h"
#include "model/FileKind.h"
#include "model/Json.h"

#include <QByteArray>
#include <QDateTime>
#include <QHashFunctions>
#include <QString>
#include <QTypeInfo>
#include <QUrl>
#include <QUuid>

#include <optional>

namespace pondry {

// File URLs without "." and empty components and with ".." resolved, so one file reached
// through differently spelled paths gives equal URLs. Links are not resolved.
QUrl standardizedFileUrl(const QUrl &url);

// Now, cut to whole seconds as the files store it, so a value survives a save and load equal.
QDateTime currentWholeSecondUtc();

// One file parked on a shelf. Only what the disk cannot tell is kept; name, kind, size and
// existence are read afresh on every call.
struct ShelfItem
{
    enum class Origin { file, text, image, promise, link, screenshot };

    QUuid id;
    EncodedUrl url;
    std::optional<QByteArray> bookmark;
    QDateTime addedAt;
    Origin origin = Origin::file;
    std::optional<QUuid> groupID;
    std::optional<QString> groupName;

    ShelfItem() = default;
    ShelfItem(QUuid id, const QUrl &url, std::optional<QByteArray> bookmark, QDateTime addedAt,
              Origin origin, std::optional<QUuid> groupID = std::nullopt,
              std::optional<QString> groupName = std::nullopt);

    // A new item for a file: fresh identifier, added now, no bookmark, no group.
    static ShelfItem make(const QUrl &url, Origin origin = Origin::file);
    // The items with a bookmark recorded for each local file that has none yet, so that a file
    // renamed or moved within its folder is found again wherever the item came from.
    static QList<ShelfItem> withFileBookmarks(QList<ShelfItem> items);

    QString fileName() const;
    FileKind kind() const;
    qint64 byteSize() const;
    bool fileExists() const;

    // URLs compare by their encoded text: two spellings Qt would call equal after its own
    // normalisation still count as different items unless standardised first.
    bool operator==(const ShelfItem &other) const;

    static auto jsonFields()
    {
        using json::field;
        using json::Presence;
        return std::tuple{field("id", &ShelfItem::id),
                          field("url", &ShelfItem::url),
                          field("bookmark", &ShelfItem::bookmark, Presence::Optional),
                          field("addedAt", &ShelfItem::addedAt),
                          field("origin", &ShelfItem::origin),
                          field("groupID", &ShelfItem::groupID, Presence::Optional),
                          field("groupName", &ShelfItem::groupName, Presence::Optional)};
    }
};

size_t qHash(const ShelfItem &item, size_t seed = 0) noexcept;

} // namespace pondry

// Every member moves as its bytes do, so a growing list of a shelf's items reallocates in place
// rather than copying each item.
Q_DECLARE_TYPEINFO(pondry::ShelfItem, Q_RELOCATABLE_TYPE);

template <>
struct pondry::json::EnumTraits<pondry::ShelfItem::Origin>
{
    using O = pondry::ShelfItem::Origin;
    static constexpr std::array entries{std::pair{O::file, "file"},       std::pair{O::text, "text"},
                                        std::pair{O::image, "image"},     std::pair{O::promise, "promise"},
                                        std::pair{O::link, "link"},       std::pair{O::screenshot, "screenshot"}};
};

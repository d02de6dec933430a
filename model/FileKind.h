#pragma once

#include "model/Json.h"

#include <QString>
#include <QUrl>

namespace pondry {

// What a file is, for icons, sorting and shelf names. The raw string is the stored form and the
// one the kind order compares.
enum class FileKind {
    folder,
    application,
    image,
    video,
    audio,
    pdf,
    text,
    document,
    presentation,
    archive,
    other
};

// Classifies a path by its extension, except that an existing directory is a folder (unless its
// extension names an application). The contents are never read, so a missing file still gets
// the kind of its extension.
FileKind fileKindOf(const QUrl &url);
FileKind fileKindOfPath(const QString &path);

// The kind a MIME type stands for, or nothing when no rule covers it. Exposed for the table test.
std::optional<FileKind> fileKindOfMimeType(const QString &mimeName);

} // namespace pondry

template <>
struct pondry::json::EnumTraits<pondry::FileKind>
{
    using K = pondry::FileKind;
    static constexpr std::array entries{
        std::pair{K::folder, "folder"},     std::pair{K::application, "application"},
        std::pair{K::image, "image"},       std::pair{K::video, "video"},
        std::pair{K::audio, "audio"},       std::pair{K::pdf, "pdf"},
        std::pair{K::text, "text"},         std::pair{K::document, "document"},
        std::pair{K::presentation, "presentation"}, std::pair{K::archive, "archive"},
        std::pair{K::other, "other"}};
};

#pragma once

#include <QString>

#include <optional>

namespace pondry {

// The name a file of a batch travels under: "<batch id>|<position>|<file name>", the file name
// keeping any "|" of its own.
struct ResourceName
{
    QString batch;
    qint64 index = 0;
    QString fileName;

    friend bool operator==(const ResourceName &, const ResourceName &) = default;

    QString toString() const;
    // Splits on "|" into at most three parts, skipping empty parts; nothing unless there are
    // exactly three and the middle one is a decimal integer (a leading sign allowed).
    static std::optional<ResourceName> parse(const QString &name);

    // Eight upper-case hexadecimal digits: the first characters of a new UUID.
    static QString newBatchId();
    static bool isBatchId(const QString &text);

    // The name a received file is stored under: "/" and ":" become "-", control characters
    // too; an empty name or one beginning with "." becomes "File<index>"; then the file-name
    // rules every outside name passes. Never empty, never "." or "..", never hidden.
    static QString cleanFileName(const QString &fileName, qint64 index);
};

} // namespace pondry

#pragma once

#include <QString>

#include <optional>

namespace pondry {

// What went wrong in a file operation of the data folder. `message` is the platform's own
// wording (strerror or the Qt file error); callers decide what the user sees.
struct StorageError
{
    enum class Code {
        encode,       // the value could not be turned into JSON
        createFolder, // a folder on the way to the file could not be made
        moveAside,    // an unreadable file could not be set aside before overwriting it
        write,        // the file could not be written or replaced
        list,         // a folder could not be listed
        remove,       // an item could not be removed
    };

    Code code = Code::write;
    QString path;
    QString message;

    bool operator==(const StorageError &) const = default;

    // One line for logs: "write /path: No space left on device".
    QString toString() const;
};

// The file a writer made, or why it could not.
struct WriteResult
{
    QString path;
    std::optional<StorageError> error;

    bool ok() const { return !error.has_value(); }
};

} // namespace pondry

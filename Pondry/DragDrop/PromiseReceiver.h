#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace pondry {

// A drag source that writes its files only after the drop, into a folder the receiver names.
class PromiseReceiver
{
public:
    // One call per promised file, from any thread: the file written, or why it was not.
    using Reader = std::function<void(const QString &path, const std::optional<QString> &error)>;

    virtual ~PromiseReceiver() = default;
    // The names the source announced; may be empty when it did not say.
    virtual QStringList fileNames() const = 0;
    // Asks the source to write its files into `folder`. It may answer late, partly or never.
    virtual void receive(const QString &folder, Reader reader) = 0;
};

} // namespace pondry

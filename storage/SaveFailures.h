#pragma once

#include "storage/StorageError.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <mutex>
#include <optional>

namespace pondry {

// Where every store tells how its saves end. The stores live in the layers below the windows
// that could tell the user (the clipboard history, the watched folders, the services, the
// device link), so they report here and the program listens in one place: a save that fails
// in any of them reaches the same alert.
class SaveFailures final : public QObject
{
    Q_OBJECT

public:
    // The one of the process. Never destroyed: a store's worker may still report while the
    // program ends.
    static SaveFailures &instance();

    // From any thread, once a store's save has ended: the error, or nothing when the file now
    // holds the store's value.
    void report(const QString &path, const std::optional<StorageError> &error);

Q_SIGNALS:
    // Each failed save of the file at `path`, with the system's reason (`message`) and the
    // log's line (`detail`). Emitted on the thread that saved: listen with a queued connection.
    void failed(const QString &path, const QString &message, const QString &detail);
    // The first save that succeeded after saves of `path` had failed.
    void recovered(const QString &path);

private:
    SaveFailures() = default;

    std::mutex m_mutex;
    QSet<QString> m_failing; // guarded by m_mutex
};

} // namespace pondry

#include "storage/SaveFailures.h"

namespace pondry {

SaveFailures &SaveFailures::instance()
{
    static SaveFailures *const failures = new SaveFailures;
    return *failures;
}

void SaveFailures::report(const QString &path, const std::optional<StorageError> &error)
{
    // Emitted under the lock, so that two saves of one file ending on two threads are heard in
    // the order their outcomes were recorded; the listeners' connections are queued.
    std::lock_guard lock(m_mutex);
    if (error) {
        m_failing.insert(path);
        Q_EMIT failed(path, error->message, error->toString());
    } else if (m_failing.remove(path)) {
        // A save that succeeds while nothing was failing is the usual case: it costs no signal.
        Q_EMIT recovered(path);
    }
}

} // namespace pondry

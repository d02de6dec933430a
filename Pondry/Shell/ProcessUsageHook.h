#pragma once

#include <QObject>

namespace pondry {

// Test builds only: how often the whole program has been woken (every thread, also those that
// have ended), for the benchmarks that count wake-ups while it idles. Nothing outside the
// process can read that figure: /proc reports it one thread at a time.
class ProcessUsageHook : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.pondry.Pondry.TestHooks")

public:
    static inline const QString objectPath = QStringLiteral("/org/pondry/Pondry/TestHooks");

    using QObject::QObject;

public Q_SLOTS:
    // Voluntary and involuntary context switches of the process so far.
    Q_SCRIPTABLE qlonglong ContextSwitches() const;
};

} // namespace pondry

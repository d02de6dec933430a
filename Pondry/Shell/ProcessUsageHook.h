#pragma once

#include <QObject>

namespace pondry {

// Test builds only: what only the running process can tell. How often the whole program has been
// woken (every thread, also those that have ended), for the benchmarks that count wake-ups while
// it idles (/proc reports that one thread at a time); and whether a symbol draws, which depends
// on the order the program set up its icon theme in.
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
    // Whether the symbol draws anything at the given size.
    Q_SCRIPTABLE bool SymbolDrawn(const QString &symbol, int size) const;
};

} // namespace pondry

#pragma once

#include "storage/Scheduler.h"

#include <QList>
#include <QRect>

#include <chrono>

namespace pondry {

// Tells the program's own frame changes of a window from the user's. Each change the program
// makes takes a token, which covers its animation and then the configure events that follow,
// until the window reports the change's final geometry or a short settling time has passed:
// X11 reports moves late, and the window manager may shift the last one (openbox keeps part
// of every window on screen), so neither a flag around the call nor one compared frame will do.
class ProgrammaticMoves
{
public:
    using Token = quint64;
    static constexpr std::chrono::milliseconds defaultSettle{300};

    explicit ProgrammaticMoves(Scheduler &scheduler, std::chrono::milliseconds settle = defaultSettle);
    ~ProgrammaticMoves();
    ProgrammaticMoves(const ProgrammaticMoves &) = delete;
    ProgrammaticMoves &operator=(const ProgrammaticMoves &) = delete;

    // A change about to start that ends at `target`, in the coordinates the window reports.
    Token begin(const QRect &target);
    // The change's animation has ended (at once for a change without one): from now on its
    // final geometry, or the settling time, ends the token.
    void finished(Token token);
    // A geometry the window reported. True when a programmatic change was under way, so the
    // report is the program's own and is neither saved nor snapped.
    bool report(const QRect &geometry);
    bool isActive() const { return !m_tokens.isEmpty(); }
    // The user has taken the window (a press on it): what follows is theirs.
    void clear();

private:
    struct Pending
    {
        Token token = 0;
        QRect target;
        bool animationDone = false;
        Scheduler::TaskId timeout = 0;
    };
    void end(Token token);

    Scheduler &m_scheduler;
    std::chrono::milliseconds m_settle;
    QList<Pending> m_tokens;
    Token m_next = 1;
};

} // namespace pondry

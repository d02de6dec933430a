/*
 * Keeps a list of the program's pending window moves and answers whether a reported geometry
 * belongs to one. A token passes from begin to finished, then leaves through a matching report,
 * the settle timeout or clear.
 */
#include "Shelves/ProgrammaticMoves.h"

namespace pondry {

ProgrammaticMoves::ProgrammaticMoves(Scheduler &scheduler, std::chrono::milliseconds settle)
    : m_scheduler(scheduler)
    , m_settle(settle)
{
}

ProgrammaticMoves::~ProgrammaticMoves()
{
    // The scheduled tasks capture this, so they must be cancelled before the object goes.
    clear();
}

ProgrammaticMoves::Token ProgrammaticMoves::begin(const QRect &target)
{
    const Token token = m_next++;
    m_tokens.append({token, target, false, 0});
    return token;
}

void ProgrammaticMoves::finished(Token token)
{
    for (Pending &pending : m_tokens) {
        if (pending.token != token || pending.animationDone)
            continue;
        pending.animationDone = true;
        // The scheduler may outlive this object only by its tasks being cancelled in clear().
        pending.timeout = m_scheduler.schedule(m_settle, [this, token] { end(token); });
        return;
    }
}

bool ProgrammaticMoves::report(const QRect &geometry)
{
    // Read before tokens are ended, so the report that ends the last one still counts as the
    // program's.
    const bool ours = !m_tokens.isEmpty();
    // Collected first because end removes entries from m_tokens, which would upset the loop over
    // it.
    QList<Token> arrived;
    for (const Pending &pending : m_tokens) {
        if (pending.animationDone && pending.target == geometry)
            arrived.append(pending.token);
    }
    for (Token token : arrived)
        end(token);
    return ours;
}

void ProgrammaticMoves::clear()
{
    for (const Pending &pending : m_tokens) {
        if (pending.timeout)
            m_scheduler.cancel(pending.timeout);
    }
    m_tokens.clear();
}

void ProgrammaticMoves::end(Token token)
{
    for (qsizetype i = 0; i < m_tokens.size(); ++i) {
        if (m_tokens[i].token != token)
            continue;
        if (m_tokens[i].timeout)
            m_scheduler.cancel(m_tokens[i].timeout);
        m_tokens.removeAt(i);
        return;
    }
}

} // namespace pondry

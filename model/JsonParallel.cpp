#include "model/JsonParallel.h"

#include "model/HeapRoom.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>

namespace pondry::json {

namespace {
// The first `c` in [from, end) that begins its line after exactly `indent` spaces, or nothing.
// Found by the character, which is rare, rather than by the line's start, which is everywhere.
const char *atIndent(const char *from, const char *end, char c, qsizetype indent, const char *lineFloor)
{
    while (from < end) {
        const auto *hit = static_cast<const char *>(std::memchr(from, c, size_t(end - from)));
        if (!hit)
            return nullptr;
        const char *line = hit - indent - 1;
        if (line >= lineFloor && *line == '\n'
            && std::all_of(line + 1, hit, [](char space) { return space == ' '; }))
            return hit;
        from = hit + 1;
    }
    return nullptr;
}
} // namespace

std::vector<const char *> Reader::guessCuts(qsizetype bytesPerRun, qsizetype maxRuns) const
{
    std::vector<const char *> cuts;
    // Writer puts ",\n", the elements' indentation and the next element.
    const char *p = m_p;
    if (m_end - p < 3 || p[0] != ',' || p[1] != '\n')
        return cuts;
    const char *q = p + 2;
    while (q != m_end && *q == ' ')
        ++q;
    if (q == m_end || (*q != '{' && *q != '['))
        return cuts;
    const char open = *q;
    const qsizetype indent = q - (p + 2);
    // The array ends on a line of its own, one step less indented; strings hold no line breaks,
    // so the first such line is its end in Writer's layout. Elsewhere the guess only spreads
    // the cuts less evenly.
    const char *end = m_end;
    if (indent >= 4) {
        if (const char *close = atIndent(p, m_end, ']', indent - 4, p))
            end = close;
    }
    const qsizetype runs = std::min(maxRuns, qsizetype(end - p) / std::max<qsizetype>(1, bytesPerRun));
    for (qsizetype k = 1; k < runs; ++k) {
        const char *from = p + (end - p) * k / runs;
        if (!cuts.empty())
            from = std::max(from, cuts.back() + 2);
        while (const char *element = atIndent(from, end, open, indent, p)) {
            const char *comma = element - indent - 2;
            if (*comma == ',') {
                cuts.push_back(comma);
                break;
            }
            from = element + 1;
        }
    }
    return cuts;
}

namespace detail {

bool &parallelDecoding()
{
    thread_local bool inside = false;
    return inside;
}

bool forEachRange(qsizetype count, qsizetype wanted, const std::function<bool(qsizetype, qsizetype)> &part,
                  qsizetype bytes)
{
    // A few threads: the machine is shared with whatever else starts alongside. Counted from the
    // cores this process may run on (a `taskset` or a container's limit), not the machine's: more
    // threads than those only take turns and fault the same pages in against each other.
    const qsizetype threads = std::clamp<qsizetype>(QThread::idealThreadCount(), 1, 4);
    const qsizetype parts = std::max<qsizetype>(1, std::min(threads, wanted));
    std::atomic<bool> ok = true;
    const auto run = [&](qsizetype index) {
        const qsizetype begin = count * index / parts, end = count * (index + 1) / parts;
        bool &inside = parallelDecoding();
        const bool wasInside = std::exchange(inside, true);
        const HeapRoom room(qsizetype(double(bytes) / double(parts) * kRoomPerTextByte));
        if (!part(begin, end))
            ok = false;
        inside = wasInside;
    };
    std::vector<std::thread> helpers;
    helpers.reserve(size_t(parts - 1));
    for (qsizetype index = 1; index < parts; ++index) {
        try {
            helpers.emplace_back(run, index);
        } catch (const std::system_error &) {
            run(index); // no thread to be had: this one does that part too
        }
    }
    run(0);
    for (std::thread &helper : helpers)
        helper.join();
    return ok;
}

} // namespace detail

} // namespace pondry::json

#include "model/HeapRoom.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <utility>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define PONDRY_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PONDRY_SANITIZER_HEAP 1
#endif
#endif

namespace pondry {

namespace {
// Blocks small enough that the allocator carves them from the thread's heap rather than mapping
// each on its own (glibc maps 128 KiB and more), which is where the values will be built.
constexpr std::size_t kBlock = 64 * 1024;
// A bound on one thread's room whatever the estimate says.
constexpr qsizetype kMostBytes = qsizetype(256) * 1024 * 1024;
} // namespace

bool HeapRoom::available()
{
#if defined(MADV_POPULATE_WRITE) && !defined(PONDRY_SANITIZER_HEAP)
    static const bool kernelTakesIt = [] {
        const long page = sysconf(_SC_PAGESIZE);
        void *probe = mmap(nullptr, size_t(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (probe == MAP_FAILED)
            return false;
        const bool taken = madvise(probe, size_t(page), MADV_POPULATE_WRITE) == 0;
        munmap(probe, size_t(page));
        return taken;
    }();
    return kernelTakesIt;
#else
    return false;
#endif
}

HeapRoom::HeapRoom(qsizetype bytes)
{
    if (bytes < worthFrom || !available())
        return;
#ifdef MADV_POPULATE_WRITE
    const std::size_t count = std::size_t(std::min(bytes, kMostBytes)) / kBlock;
    std::vector<void *> blocks;
    blocks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        void *block = std::malloc(kBlock);
        if (!block)
            break;
        blocks.push_back(block);
    }
    if (blocks.empty())
        return;
    // The blocks mostly follow one another, a header apart: whole runs of them are made present
    // in one call each, the pages between neighbours included (they hold only the headers, which
    // stay as they are: making a page present does not change what it holds).
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    std::vector<std::pair<std::uintptr_t, std::uintptr_t>> ranges;
    ranges.reserve(blocks.size());
    for (void *block : blocks) {
        const auto at = reinterpret_cast<std::uintptr_t>(block);
        const std::uintptr_t from = (at + page - 1) & ~(page - 1), to = (at + kBlock) & ~(page - 1);
        if (from < to)
            ranges.emplace_back(from, to);
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 0; i < ranges.size();) {
        std::uintptr_t from = ranges[i].first, to = ranges[i].second;
        for (++i; i < ranges.size() && ranges[i].first <= to + page; ++i)
            to = std::max(to, ranges[i].second);
        // Refused (no memory to spare just now), the pages come a fault at a time as without it.
        madvise(reinterpret_cast<void *>(from), to - from, MADV_POPULATE_WRITE);
    }
    // All but the highest block: that one, taken last from the heap's top, stays until the room
    // goes, so that the freed blocks below it do not rejoin the top.
    const auto highest = std::max_element(blocks.begin(), blocks.end(), std::less<void *>());
    m_fence = *highest;
    blocks.erase(highest);
    for (void *block : blocks)
        std::free(block);
#endif
}

HeapRoom::~HeapRoom()
{
    std::free(m_fence);
}

} // namespace pondry

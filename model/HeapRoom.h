#pragma once

#include <QtGlobal>

namespace pondry {

// Room on this thread's heap for the many small values a thread is about to build (the items
// of a large library), made present in a few calls to the system instead of one page fault for
// each page as the values fill it. Faulting fresh memory in a page at a time is a large part of
// decoding a big library; asked for in bulk, the same pages cost about half.
//
// The room is taken as ordinary allocations, made present and freed again, so the values built
// next on this thread land in it; the highest of them is kept until the room goes out of scope,
// so that the freed room does not become the heap's top, which the allocator would hand straight
// back to the system. Then the allocator may return what was not used.
// Where it is not available(), this does nothing.
class HeapRoom
{
public:
    explicit HeapRoom(qsizetype bytes);
    // Whether room can be made here: the kernel faults memory in ahead when asked (Linux 5.14
    // and later), and the heap is the C library's (a sanitizer's allocator keeps freed blocks
    // aside instead of handing them out again).
    static bool available();
    ~HeapRoom();
    HeapRoom(const HeapRoom &) = delete;
    HeapRoom &operator=(const HeapRoom &) = delete;

    // Less than this is not worth the calls.
    static constexpr qsizetype worthFrom = 1024 * 1024;

private:
    void *m_fence = nullptr;
};

} // namespace pondry

// Room made on a thread's heap must be where that thread's next values go: building them then
// takes next to no page faults, also on a heap whose small freed blocks would otherwise take the
// room's last allocation elsewhere and let the allocator hand the whole room back at once.
#include "model/HeapRoom.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

long threadFaults()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

constexpr qsizetype kValuesBytes = 24 * 1024 * 1024;
constexpr std::size_t kValueSize = 136; // about a file name's text

// Page faults taken while building kValuesBytes of small values after making `room`, on a new
// thread that first runs `before`.
long faultsBuildingValues(qsizetype room, const std::function<void()> &before)
{
    long faults = -1;
    std::thread([&] {
        before();
        std::vector<char *> values;
        values.reserve(kValuesBytes / kValueSize);
        {
            const pondry::HeapRoom made(room);
            const long start = threadFaults();
            for (qsizetype built = 0; built < kValuesBytes; built += qsizetype(kValueSize)) {
                auto *value = static_cast<char *>(std::malloc(kValueSize));
                std::memset(value, 'x', kValueSize);
                values.push_back(value);
            }
            faults = threadFaults() - start;
        }
        for (char *value : values)
            std::free(value);
    }).join();
    return faults;
}

TEST(HeapRoom, ValuesBuiltAfterItLandInMemoryAlreadyFaultedIn)
{
    if (!pondry::HeapRoom::available())
        GTEST_SKIP() << "no room is made here: the kernel cannot fault memory in ahead, or a "
                        "sanitizer's allocator holds the heap";
    const long withoutRoom = faultsBuildingValues(0, [] {});
    // A heap already resident, or served in huge pages, leaves nothing for the room to spare.
    if (withoutRoom < kValuesBytes / 4096 / 2)
        GTEST_SKIP() << "building the values without room took only " << withoutRoom << " page faults";

    struct Case
    {
        const char *heap;
        std::function<void()> before;
    };
    const std::vector<Case> cases{
        {"fresh", [] {}},
        {"with small blocks just freed",
         [] {
             std::vector<void *> small;
             for (int i = 0; i < 200; ++i)
                 small.push_back(std::malloc(std::size_t(16 + i % 8 * 16)));
             for (void *block : small)
                 std::free(block);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.heap);
        const long withRoom = faultsBuildingValues(kValuesBytes + kValuesBytes / 4, c.before);
        EXPECT_LT(withRoom, withoutRoom / 10) << "without room: " << withoutRoom;
    }
}

} // namespace

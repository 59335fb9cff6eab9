// A test program that links vastrel_test_alloc gets its global operator new and delete
// replaced (alloc_counter.cpp), so its tests can see what the code under test allocates and
// releases, and can make an allocation fail on purpose. The delay lines' own allocation
// (engine/line_memory.h) is replaced as well and counts as one of these.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vastrel::test::alloc {

/// Number of calls to any operator new since the program started.
std::int64_t allocations();
/// Blocks currently allocated and not yet released.
std::int64_t liveBlocks();
/// Blocks of at least kLargeBlock bytes currently allocated and not yet released.
std::int64_t liveLargeBlocks();

/// A delay line is about 4 MiB; nothing else in these tests comes near that.
inline constexpr std::size_t kLargeBlock = std::size_t{1} << 22;

/// Lets `successes` more allocations of any size through, then fails the next one (once): the
/// throwing forms throw std::bad_alloc, the nothrow forms answer null. Negative: never fails.
void failAllocationAfter(int successes);
/// The same, counting only allocations of at least kLargeBlock bytes.
void failLargeAllocationAfter(int successes);

}  // namespace vastrel::test::alloc

#pragma once

#include <cstddef>
#include <cstdint>

// The test binary replaces the global operator new and delete (alloc_counter.cpp) so tests can
// see what the engine allocates, and can make a large allocation fail on purpose.
namespace alloc_counter {

/// Number of calls to any operator new since the program started.
std::int64_t allocations();
/// Blocks of at least kLargeBlock bytes currently allocated and not yet released.
std::int64_t liveLargeBlocks();

/// A delay line is about 4 MiB; nothing else in these tests comes near that.
inline constexpr std::size_t kLargeBlock = std::size_t{1} << 22;

/// Lets `successes` more large allocations through, then throws std::bad_alloc for the next
/// one (once). A negative value disables the fault.
void failLargeAllocationAfter(int successes);

} // namespace alloc_counter

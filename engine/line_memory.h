// Where delay lines get their memory.
#pragma once

#include <cstddef>

namespace vastrel::engine {

/// [control] `size` bytes, all zero, for the history ring or one coefficient plane of the
/// delay lines (engine/ring.h); null when there is no memory. The blocks come from calloc, which
/// hands out a block this large as fresh pages that are zero already: no byte is written until
/// the ring is, so making an effect costs no 16 MiB fill.
/// This file's functions sit alone in line_memory.cpp, so a test program that defines both
/// itself (tests/support/alloc_counter.cpp) counts and fails the lines' allocations.
void* allocateLineMemory(std::size_t size) noexcept;
/// [control] Gives back a block of allocateLineMemory; null is fine.
void releaseLineMemory(void* block) noexcept;

}  // namespace vastrel::engine

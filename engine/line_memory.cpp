// Nothing else may be defined here: see line_memory.h.
#include "engine/line_memory.h"

#include <cstdlib>

namespace vastrel::engine {

void* allocateLineMemory(std::size_t size) noexcept { return std::calloc(1, size); }

void releaseLineMemory(void* block) noexcept { std::free(block); }

}  // namespace vastrel::engine

/*
 * Keeps one shared handle for moduleHandle to return, null until setModuleHandle stores one.
 */
#include <atomic>

#include "toolkit/platform/platform.h"

namespace vastrel::toolkit::platform {
namespace {
std::atomic<void*> module{nullptr};
}
// Relaxed order publishes the pointer alone, not writes made before it.
void setModuleHandle(void* handle) { module.store(handle, std::memory_order_relaxed); }
void* moduleHandle() { return module.load(std::memory_order_relaxed); }
}  // namespace vastrel::toolkit::platform

// What the process records once for every backend: the module's handle and where pictures
// compiled into the program are found. Written when the module loads or the editor is built,
// read from any thread later, hence atomics.
#include <atomic>

#include "toolkit/platform/platform.h"

namespace vastrel::toolkit::platform {
namespace {

/// The instance handle recorded by the module's entry point; null in a plain executable.
std::atomic<void*> gModule{nullptr};
/// The program's picture table; null until the program installs one.
std::atomic<ResourceLookup> gResourceLookup{nullptr};

}  // namespace

void setModuleHandle(void* module) { gModule.store(module, std::memory_order_relaxed); }

void* moduleHandle() { return gModule.load(std::memory_order_relaxed); }

void setResourceLookup(ResourceLookup lookup) { gResourceLookup.store(lookup, std::memory_order_relaxed); }

ResourceLookup resourceLookup() { return gResourceLookup.load(std::memory_order_relaxed); }

}  // namespace vastrel::toolkit::platform

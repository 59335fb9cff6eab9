#include "tests/support/alloc_counter.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "engine/line_memory.h"

namespace {

namespace alloc = vastrel::test::alloc;

// Relaxed order is enough for these counters: they are tallies, and no other data is published
// through them.
std::atomic<std::int64_t> gAllocations{0};
std::atomic<std::int64_t> gLive{0};
std::atomic<std::int64_t> gLiveLarge{0};
std::atomic<int> gFailAfter{-1};
std::atomic<int> gFailLargeAfter{-1};

/// Counts one allocation against a countdown; true when this one is to fail.
bool countdownExpires(std::atomic<int>& countdown) {
  // After failAllocationAfter(2) two calls pass, taking the countdown from 2 to 1 to 0; the third
  // finds 0, resets it to -1 and fails, so later calls pass again.
  const int left = countdown.load(std::memory_order_relaxed);
  if (left == 0) {
    countdown.store(-1, std::memory_order_relaxed);
    return true;
  }
  if (left > 0) countdown.store(left - 1, std::memory_order_relaxed);
  return false;
}

// Each block carries a small header in front (its size and the address malloc gave), so delete
// knows whether it was a large one without relying on sized delete, and aligned requests work.
struct Header {
  std::size_t size;
  void* raw;
};
constexpr std::size_t kMinAlign = 16;

void* allocate(std::size_t n, std::size_t align = kMinAlign) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  const bool large = n >= alloc::kLargeBlock;
  if (countdownExpires(gFailAfter)) return nullptr;
  if (large && countdownExpires(gFailLargeAfter)) return nullptr;
  if (align < kMinAlign) {
    align = kMinAlign;
  }
  void* raw = std::malloc(n + align + sizeof(Header));
  if (raw == nullptr) {
    return nullptr;
  }
  const auto base = reinterpret_cast<std::uintptr_t>(raw) + sizeof(Header);
  const auto user = (base + align - 1) & ~static_cast<std::uintptr_t>(align - 1);
  auto* header = reinterpret_cast<Header*>(user - sizeof(Header));
  header->size = n;
  header->raw = raw;
  gLive.fetch_add(1, std::memory_order_relaxed);
  if (large) {
    gLiveLarge.fetch_add(1, std::memory_order_relaxed);
  }
  return reinterpret_cast<void*>(user);
}

void release(void* p) {
  if (p == nullptr) {
    return;
  }
  auto* header = reinterpret_cast<Header*>(reinterpret_cast<std::uintptr_t>(p) - sizeof(Header));
  gLive.fetch_sub(1, std::memory_order_relaxed);
  if (header->size >= alloc::kLargeBlock) {
    gLiveLarge.fetch_sub(1, std::memory_order_relaxed);
  }
  std::free(header->raw);
}

void* allocateOrThrow(std::size_t n, std::size_t align = kMinAlign) {
  void* p = allocate(n, align);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

}  // namespace

namespace vastrel::test::alloc {
std::int64_t allocations() { return gAllocations.load(std::memory_order_relaxed); }
std::int64_t liveBlocks() { return gLive.load(std::memory_order_relaxed); }
std::int64_t liveLargeBlocks() { return gLiveLarge.load(std::memory_order_relaxed); }
void failAllocationAfter(int successes) { gFailAfter.store(successes, std::memory_order_relaxed); }
void failLargeAllocationAfter(int successes) { gFailLargeAfter.store(successes, std::memory_order_relaxed); }
}  // namespace vastrel::test::alloc

// The delay lines' memory, counted like any other block; zeroed here, as calloc gives it.
void* vastrel::engine::allocateLineMemory(std::size_t size) noexcept {
  // Uses the form that answers null: an exception leaving this noexcept function would end the
  // program.
  void* block = allocate(size);
  if (block) std::memset(block, 0, size);
  return block;
}
void vastrel::engine::releaseLineMemory(void* block) noexcept { release(block); }

void* operator new(std::size_t n) { return allocateOrThrow(n); }
void* operator new[](std::size_t n) { return allocateOrThrow(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
// Size, alignment and nothrow arguments are ignored in the delete forms, since the header already
// holds what release needs.
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { release(p); }

void* operator new(std::size_t n, std::align_val_t a) { return allocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return allocateOrThrow(n, static_cast<std::size_t>(a)); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
  return allocate(n, static_cast<std::size_t>(a));
}
void operator delete(void* p, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { release(p); }

// The guards of function-local statics for the Windows module, on a slim reader/writer lock and
// a condition variable: both are plain words that need no set-up, no handle and no memory. The
// C++ runtime's own guards sit on winpthread, whose lazily made condition variable and mutex
// (two semaphores, heap blocks) and per-thread record (a thread handle, an event) would stay
// behind each time a host unloads the module.
#include <windows.h>

#include <cstdint>

namespace {

SRWLOCK guardLock = SRWLOCK_INIT;
CONDITION_VARIABLE guardChanged = CONDITION_VARIABLE_INIT;

// The guard is 64 bits; the code the compiler emits tests its first byte for "initialised". The
// second byte marks an initialisation in progress and is only touched under guardLock.
unsigned char* doneByte(std::int64_t* guard) { return reinterpret_cast<unsigned char*>(guard); }
unsigned char* busyByte(std::int64_t* guard) { return reinterpret_cast<unsigned char*>(guard) + 1; }

}  // namespace

/// Answers 1 when the caller is to run the initialisation, 0 when it has been done; waits while
/// another thread runs it.
extern "C" int __cxa_guard_acquire(std::int64_t* guard) {
  if (__atomic_load_n(doneByte(guard), __ATOMIC_ACQUIRE) != 0) return 0;
  AcquireSRWLockExclusive(&guardLock);
  while (*busyByte(guard) != 0) SleepConditionVariableSRW(&guardChanged, &guardLock, INFINITE, 0);
  const bool done = __atomic_load_n(doneByte(guard), __ATOMIC_RELAXED) != 0;
  if (!done) *busyByte(guard) = 1;
  ReleaseSRWLockExclusive(&guardLock);
  return done ? 0 : 1;
}

/// The initialisation has finished: the static is ready for every thread.
extern "C" void __cxa_guard_release(std::int64_t* guard) {
  AcquireSRWLockExclusive(&guardLock);
  __atomic_store_n(doneByte(guard), 1, __ATOMIC_RELEASE);
  *busyByte(guard) = 0;
  ReleaseSRWLockExclusive(&guardLock);
  WakeAllConditionVariable(&guardChanged);
}

/// The initialisation threw: the next caller tries again.
extern "C" void __cxa_guard_abort(std::int64_t* guard) {
  AcquireSRWLockExclusive(&guardLock);
  *busyByte(guard) = 0;
  ReleaseSRWLockExclusive(&guardLock);
  WakeAllConditionVariable(&guardChanged);
}

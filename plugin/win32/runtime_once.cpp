// pthread_once for the runtimes linked into the Windows module (the C++ runtime, libgcc's frame
// registry and emulated TLS reach it through the link's --wrap), on a slim reader/writer lock.
// winpthread's own version makes a record for the calling thread (a thread handle, an event,
// heap) and a mutex of its own, which a host that unloads the module would never get back.
#include <windows.h>

namespace {

SRWLOCK onceLock = SRWLOCK_INIT;
/// The thread running an initialisation under onceLock, so that one started from inside it
/// (for another once) runs instead of waiting for itself.
DWORD onceOwner = 0;

}  // namespace

/// 0 in `*once` is "not yet", 1 "done", as winpthread's PTHREAD_ONCE_INIT and its own version.
extern "C" int __wrap_pthread_once(long* once, void (*init)(void)) {
  if (__atomic_load_n(once, __ATOMIC_ACQUIRE) == 1) return 0;
  const DWORD self = GetCurrentThreadId();
  const bool nested = __atomic_load_n(&onceOwner, __ATOMIC_RELAXED) == self;
  if (!nested) {
    AcquireSRWLockExclusive(&onceLock);
    __atomic_store_n(&onceOwner, self, __ATOMIC_RELAXED);
  }
  if (__atomic_load_n(once, __ATOMIC_RELAXED) != 1) {
    init();
    __atomic_store_n(once, 1, __ATOMIC_RELEASE);
  }
  if (!nested) {
    __atomic_store_n(&onceOwner, 0, __ATOMIC_RELAXED);
    ReleaseSRWLockExclusive(&onceLock);
  }
  return 0;
}

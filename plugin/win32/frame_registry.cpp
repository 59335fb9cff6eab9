// The i686 module's exception tables are registered with libgcc's frame registry at load and
// taken out at unload. The registry guards its list with a mutex of its own, which winpthread
// backs with a heap block on first use and nobody destroys, so each load and unload of the
// module would leave one behind. The link's --wrap routes the two calls here: the mutex that
// registration locks is noted and destroyed once the tables are out again.
#include <pthread.h>

extern "C" {
void __real___register_frame_info(const void* begin, void* object);
void* __real___deregister_frame_info(const void* begin);
int __real_pthread_mutex_lock(pthread_mutex_t* mutex);
}

namespace {

// Load and unload run under the loader's lock, one at a time: plain variables are enough.
bool registering = false;
pthread_mutex_t* registryMutex = nullptr;

}  // namespace

extern "C" int __wrap_pthread_mutex_lock(pthread_mutex_t* mutex) {
  if (registering && registryMutex == nullptr) registryMutex = mutex;
  return __real_pthread_mutex_lock(mutex);
}

extern "C" void __wrap___register_frame_info(const void* begin, void* object) {
  registering = true;
  __real___register_frame_info(begin, object);
  registering = false;
}

extern "C" void* __wrap___deregister_frame_info(const void* begin) {
  void* object = __real___deregister_frame_info(begin);
  if (registryMutex) pthread_mutex_destroy(registryMutex);
  registryMutex = nullptr;
  return object;
}

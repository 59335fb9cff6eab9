// Windows load notification: the pictures and the window class are found through this handle.
#include <windows.h>

#include "toolkit/platform/platform.h"

// The statically linked C++ runtime's, for leak checkers: frees the exception-handling
// emergency pool that it allocated when the module was loaded.
namespace __gnu_cxx {
void __freeres();
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  vastrel::toolkit::platform::setModuleHandle(instance);
  // A host that unloads the module while its process goes on (reserved is null) gets the pool
  // back; at process exit nothing is released, as Windows asks of DllMain. The other set-up of
  // the linked runtimes is kept from leaking by static_guard.cpp, runtime_once.cpp
  // and frame_registry.cpp beside this file.
  if (reason == DLL_PROCESS_DETACH && reserved == nullptr) __gnu_cxx::__freeres();
  return TRUE;
}

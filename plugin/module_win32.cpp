// Windows load notification: the pictures and the window class are found through this handle.
#include <windows.h>

#include "toolkit/platform/platform.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD /*reason*/, LPVOID /*reserved*/) {
  vastrel::toolkit::platform::setModuleHandle(instance);
  return TRUE;
}

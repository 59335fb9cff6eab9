// The one contract between the toolkit and a windowing system. Everything above this header is
// portable; each backend (win32.cpp, x11.cpp, headless.cpp) implements it in one file and keeps
// its own handles there. A build links exactly one backend.
//
// Threads: `[ui]` is the thread that opened the window (the host's GUI thread), `[any]` any
// thread. Window and input calls are [ui]; a window is used on one thread only.
//
// Handles by backend:
//   Win32     parent and native handle are HWNDs; timers are thread timers that fire through the
//             host's message loop; pumpEvents does nothing.
//   X11       parent and native handle are X window ids (XIDs) cast to void*; every window has
//             its own xcb connection to $DISPLAY, xcb is loaded with dlopen on the first window,
//             so a process without X libraries only sees createChildWindow fail. The host gives
//             no message loop: events, paints and timer ticks happen only inside pumpEvents,
//             which the host's idle call must reach (effEditIdle, the LV2 idle interface).
//   headless  windows and timers in memory, driven by hand through headless.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/draw/image.h"
#include "toolkit/draw/irect.h"

namespace vastrel::toolkit::platform {

using vastrel::toolkit::IRect;
using vastrel::toolkit::PixelView;

/// Mouse buttons and modifier keys, as one bit set.
enum InputBits : std::uint32_t {
  kLeftButton = 1u << 0,
  kMiddleButton = 1u << 1,
  kRightButton = 1u << 2,
  kShiftKey = 1u << 3,
  kControlKey = 1u << 4,
  kAltKey = 1u << 5,
  kDoubleClick = 1u << 6,
};

/// What a window reports to its owner (the frame). Called on the window's thread only.
class WindowClient {
public:
  virtual ~WindowClient() = default;
  /// [ui] A button went down; `bits` holds it and every button and key held.
  virtual void platformMouseDown(int x, int y, std::uint32_t bits) = 0;
  /// [ui] The mouse moved inside the window, or anywhere while the window has the capture.
  virtual void platformMouseMoved(int x, int y, std::uint32_t bits) = 0;
  /// [ui] A button went up; `bits` still holds it.
  virtual void platformMouseUp(int x, int y, std::uint32_t bits) = 0;
  /// [ui] `distance` in wheel notches, positive away from the user.
  virtual void platformMouseWheel(int x, int y, float distance, std::uint32_t bits) = 0;
  /// [ui] Brings the pixels inside `rect` up to date and hands out the whole buffer to copy from.
  virtual PixelView platformPaint(const IRect& rect) = 0;
};

/// A child window inside a host's window; opaque, defined by the backend.
struct Window;

/// [ui] Creates a visible child window of `parent` at 0,0; null when there is no display, the
/// parent does not exist or the window cannot be made (nothing is left behind then). The window
/// keeps its size; on X11 its size hints say so before it is mapped.
Window* createChildWindow(void* parent, int width, int height, WindowClient* client);
/// [ui] Destroys the window at once; no callback reaches the client afterwards. Also for a
/// window whose parent or display is already gone.
void destroyWindow(Window* window);
/// [ui] The system's handle of the window (HWND, XID), for hosts and tests; null once it is gone.
void* nativeHandle(Window* window);
/// [ui] A file descriptor that becomes readable when the window has input waiting, for hosts that
/// watch descriptors in their own loop and then call pumpEvents (X11: the window's connection);
/// -1 where no descriptor does that (Win32's message loop, headless).
int eventFd(Window* window);
/// [ui] Marks `rect` for repainting; the backend later asks the client to paint it.
void invalidateRect(Window* window, const IRect& rect);
/// [ui] Keeps mouse input coming to the window while a drag leaves it.
void setMouseCapture(Window* window, bool capture);

/// [ui] Where a host without a message loop of its own lends us its GUI thread: delivers the
/// pending input of the windows made on this thread, fires this thread's due timers and paints
/// what is invalid. Returns at once when there is nothing to do. Nothing on Windows, where the
/// host's message loop does all this.
void pumpEvents();

/// Receives the ticks of a timer. Called on the thread that runs the timers (see startTimer).
class TimerClient {
public:
  virtual ~TimerClient() = default;
  /// [ui] One tick.
  virtual void platformTimerFired() = 0;
};

/// A periodic timer; opaque, defined by the backend.
struct Timer;

/// [any] Starts a timer that fires every `intervalMs` milliseconds; null on failure. It ticks on
/// the calling thread's message loop (Win32) or inside the calling thread's pumpEvents (X11;
/// in any thread's while the calling thread has no window), never on a thread of its own.
Timer* startTimer(std::uint32_t intervalMs, TimerClient* client);
/// [any] Stops and frees the timer; no tick reaches the client afterwards (on X11 a stop from
/// another thread waits for a tick of this timer that is running).
void stopTimer(Timer* timer);

/// Finds a picture compiled into the program: true, with its bytes, for a known id.
using ResourceLookup = bool (*)(int id, const unsigned char** data, std::size_t* size);
/// [any] Where loadResource looks on backends without module resources (X11, headless); null
/// removes it. The program that owns the pictures installs it before it loads any.
void setResourceLookup(ResourceLookup lookup);
/// [any] The lookup setResourceLookup installed; null before.
ResourceLookup resourceLookup();
/// [any] Bytes of resource `id` of type "PNG": the module's resources on Windows, the installed
/// lookup elsewhere.
bool loadResource(int id, const unsigned char** data, std::size_t* size);
/// [any] TrueType bytes of the named font family, or the closest the system has; empty if none.
std::vector<unsigned char> loadFontData(const char* family);

/// [any] Records the module's instance handle (HINSTANCE on Windows) when the module loads.
void setModuleHandle(void* module);
/// [any] The handle setModuleHandle recorded; null before.
void* moduleHandle();

}  // namespace vastrel::toolkit::platform

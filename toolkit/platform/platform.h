// The one contract between the toolkit and a windowing system. Everything above this header is
// portable; each backend (win32.cpp, headless.cpp) implements it in one file and keeps its own
// handles there. A build links exactly one backend.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vastrel::toolkit::platform {

/// Integer pixel rectangle, right and bottom exclusive.
struct IRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
};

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

/// Read-only view of the frame's pixels: premultiplied 0xAARRGGBB words, rows `stride` words apart.
struct PixelView {
  const std::uint32_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
};

/// What a window reports to its owner (the frame). Called on the window's thread only.
class WindowClient {
public:
  virtual ~WindowClient() = default;
  virtual void platformMouseDown(int x, int y, std::uint32_t bits) = 0;
  virtual void platformMouseMoved(int x, int y, std::uint32_t bits) = 0;
  virtual void platformMouseUp(int x, int y, std::uint32_t bits) = 0;
  /// `distance` in wheel notches, positive away from the user.
  virtual void platformMouseWheel(int x, int y, float distance, std::uint32_t bits) = 0;
  /// Brings the pixels inside `rect` up to date and hands out the whole buffer to copy from.
  virtual PixelView platformPaint(const IRect& rect) = 0;
};

/// A child window inside a host's window; opaque, defined by the backend.
struct Window;

/// Creates a visible child window of `parent` (an HWND on Windows) at 0,0; null on failure.
Window* createChildWindow(void* parent, int width, int height, WindowClient* client);
/// Destroys the window at once; no callback reaches the client afterwards.
void destroyWindow(Window* window);
/// The system's handle of the window (HWND on Windows), for hosts and tests.
void* nativeHandle(Window* window);
/// Marks `rect` for repainting; the backend later asks the client to paint it.
void invalidateRect(Window* window, const IRect& rect);
/// Keeps mouse input coming to the window while a drag leaves it.
void setMouseCapture(Window* window, bool capture);

/// Receives the ticks of a timer. Called on the thread that started the timer.
class TimerClient {
public:
  virtual ~TimerClient() = default;
  virtual void platformTimerFired() = 0;
};

/// A periodic timer of the calling thread; opaque, defined by the backend.
struct Timer;

/// Starts a timer that fires every `intervalMs` milliseconds on this thread; null on failure.
Timer* startTimer(std::uint32_t intervalMs, TimerClient* client);
/// Stops and frees the timer; no tick reaches the client afterwards.
void stopTimer(Timer* timer);

/// Bytes of resource `id` of type "PNG" (from the module on Windows, the embedded table elsewhere).
bool loadResource(int id, const unsigned char** data, std::size_t* size);
/// TrueType bytes of the named font family, or the closest the system has; empty if none.
std::vector<unsigned char> loadFontData(const char* family);

/// The module's instance handle (HINSTANCE on Windows), recorded when the module loads.
void setModuleHandle(void* module);
void* moduleHandle();

}  // namespace vastrel::toolkit::platform

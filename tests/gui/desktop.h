// The desktop side of the editor tests: the host's window, a message pump that always ends,
// hardware input, reading the screen back, and counting what a process holds of windows and
// GDI objects.
//
// Input is sent with SendInput. Under wine it enters the wine server's hardware queue like a
// pointer event from the X server (and warps the X pointer), so the editor's window gets the
// very WM_*BUTTON*/WM_MOUSEMOVE messages a user's mouse gives, with the key state (Ctrl) taken
// from the same queue. xdotool would be the other way to make X events, but a Windows process
// cannot start it and wait for it reliably (start /unix returns at once), and its events would
// race with the pump. Xvfb runs no window manager, so nothing else competes for the pointer or
// the foreground.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace vastrel::guitest {

/// Runs this thread's messages until `done` holds or `timeoutMs` passes; true if it held.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);
/// Runs this thread's messages for `ms` milliseconds.
void pumpFor(int ms);
/// Runs messages until no input, posted, sent or paint message waits (or `timeoutMs` passes).
bool settle(int timeoutMs = 1000);

/// A borderless top-level window of its own class at a fixed screen position, with a client
/// area of exactly the given size: the host's window around the editor.
class HostWindow {
 public:
  HostWindow(int x, int y, int width, int height);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;

  HWND handle() const { return hwnd; }
  /// Screen rectangle of the client area.
  RECT clientOnScreen() const;
  /// Screen position of client point (x, y).
  POINT toScreen(int x, int y) const;
  /// Makes it the foreground window, which input needs; does nothing when it already is.
  void activate() const;

 private:
  HWND hwnd = nullptr;
};

/// Why no window could be made, for a failure message.
std::string displayHint();

/// The direct and indirect child windows of `parent`.
std::vector<HWND> childWindows(HWND parent);
/// Top-level windows that belong to this thread.
int threadWindowCount();
/// GDI objects of this process. Wine's GetGuiResources answers 0 for everything, so there
/// the live entries of the GDI handle table are counted instead (see desktop.cpp).
int gdiObjectCount();
/// Under wine, the live GDI objects by handle; empty where GetGuiResources works.
std::vector<HGDIOBJ> liveGdiObjects();
/// "2 DC, 1 region" for the objects in `after` that are not in `before`.
std::string describeNewGdiObjects(const std::vector<HGDIOBJ>& before, const std::vector<HGDIOBJ>& after);
/// USER objects as GetGuiResources reports them; 0 under wine.
int userObjectCount();
/// The class name of a window.
std::wstring className(HWND hwnd);

/// Moves the pointer to a screen point as an absolute hardware move; true when it got there.
bool moveMouse(POINT screen);
/// Presses or releases the left button where the pointer is.
void leftButton(bool down);
/// Presses or releases a key.
void sendKey(WORD virtualKey, bool down);
/// Parks the pointer where no test window is, so no hover state is left behind.
void parkMouse();

/// Holds a key down for its lifetime; released even when a check fails halfway.
class HeldKey {
 public:
  explicit HeldKey(WORD virtualKey);
  ~HeldKey();
  /// Whether the system still counts the key as down.
  bool isDown() const { return GetAsyncKeyState(key) < 0; }
  HeldKey(const HeldKey&) = delete;
  HeldKey& operator=(const HeldKey&) = delete;

 private:
  WORD key;
};

/// Pixels as 0x00RRGGBB, rows top-down.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;

  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  std::uint32_t& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

/// What the screen shows inside `rect` (screen coordinates): a read of the desktop, not of a
/// window's own buffer, so it is what a user would see.
Image captureScreen(const RECT& rect);

}  // namespace vastrel::guitest

// The desktop side of the tests that run in real windows under wine: a stand-in for the host's
// window, a message pump that always ends, hardware input, reading the screen back, counting
// what a process holds of windows and GDI objects, and paths the Windows side can open.
//
// Input is sent with SendInput. Under wine it enters the wine server's hardware queue like a
// pointer event from the X server (and warps the X pointer), so the window under test gets the
// very WM_*BUTTON*/WM_MOUSEMOVE messages a user's mouse gives, with the key state (Ctrl) taken
// from the same queue. xdotool is the other way to make X events, but a Windows process cannot
// wait for it (wine hands out no process handle for a host program, and start /unix returns at
// once) and its events would race with the pump, so only the test of wine's X11 input path
// itself starts it. Xvfb runs no window manager, so nothing else competes for the pointer or the
// foreground.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/screen/image.h"

namespace vastrel::test::win32 {

/// Longest wait for anything the window system should deliver.
inline constexpr int kWaitMs = 3000;

/// Runs this thread's messages until `done` holds or `timeoutMs` passes; true if it held.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs);
/// Runs this thread's messages for `ms` milliseconds.
void pumpFor(int ms);
/// Runs messages until no input, posted, sent or paint message waits (or `timeoutMs` passes).
bool settle(int timeoutMs = 1000);

/// Screen position of client point (x, y) of `hwnd`.
POINT toScreen(HWND hwnd, int x, int y);
/// Screen rectangle of the client area of `hwnd`.
RECT clientRectOnScreen(HWND hwnd);

/// A borderless, topmost top-level window of its own class at a fixed screen position, with a
/// client area of exactly the given size: the host's window around the window under test.
class HostWindow {
public:
  /// Opens the window with its client area at screen point x, y and makes it the active one.
  HostWindow(int x, int y, int width, int height);
  /// Destroys the window unless destroy() already did.
  ~HostWindow();
  /// Not copyable: the window has one owner.
  HostWindow(const HostWindow&) = delete;
  /// Not assignable, for the same reason.
  HostWindow& operator=(const HostWindow&) = delete;

  /// Null when no window could be made (no display) or after destroy().
  HWND handle() const { return hwnd; }
  /// Screen rectangle of the client area.
  RECT clientOnScreen() const;
  /// Screen position of client point (x, y).
  POINT toScreen(int x, int y) const;
  /// Makes it the foreground window, which input needs; does nothing when it already is.
  void activate() const;
  /// Destroys the window early, as a host that tears down its window before the editor.
  void destroy();

private:
  /// The window; null when there is none.
  HWND hwnd = nullptr;
};

/// A host window that stays open until the program ends, one per position and size asked for.
/// Without a window manager wine spends two seconds on each top-level window it destroys,
/// waiting for an answer that never comes, so tests share these instead of making their own.
HostWindow& lastingHostWindow(int x, int y, int width, int height);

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
/// Moves the pointer to client point (x, y) of `hwnd`; true when it got there.
bool moveMouse(HWND hwnd, int x, int y);
/// Sends one mouse event (button or wheel flags, the wheel's distance in `data`) where the pointer is.
void sendMouse(DWORD flags, DWORD data = 0);
/// Presses or releases the left button where the pointer is.
void leftButton(bool down);
/// Presses or releases a key.
void sendKey(WORD virtualKey, bool down);
/// Parks the pointer where no test window is, so no hover state is left behind.
void parkMouse();

/// Holds a key down for its lifetime; released even when a check fails halfway.
class HeldKey {
public:
  /// Presses the key and lets the press arrive.
  explicit HeldKey(WORD virtualKey);
  /// Releases the key and lets the release arrive.
  ~HeldKey();
  /// Whether the system still counts the key as down.
  bool isDown() const { return GetAsyncKeyState(key) < 0; }
  /// Not copyable: one release per press.
  HeldKey(const HeldKey&) = delete;
  /// Not assignable, for the same reason.
  HeldKey& operator=(const HeldKey&) = delete;

private:
  /// The virtual key held.
  WORD key;
};

using test::screen::Image;

/// What the screen shows inside `rect` (screen coordinates): a read of the desktop, not of a
/// window's own buffer, so it is what a user would see. Empty when nothing could be read.
Image captureScreen(const RECT& rect);

/// Converts a path from the build (a Unix path when cross-compiled and run under wine) into
/// one the Windows side can open; wine maps the Unix root to drive Z:.
std::string windowsPath(const std::string& path);
/// UTF-8 to UTF-16, for the wide Windows calls.
std::wstring widen(const std::string& text);

}  // namespace vastrel::test::win32

// What the real-window tests share: a stand-in for the host's window, a message pump that
// always ends, input sent as hardware events, and a read-back of the screen.
//
// Input goes through SendInput: wine queues it in its server exactly like pointer events
// from the X server (it also warps the X pointer), so the child window receives ordinary
// WM_*BUTTON*/WM_MOUSEMOVE messages. Under Xvfb no window manager runs and nothing else
// competes for the pointer, which keeps this deterministic.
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

/// A borderless, topmost top-level window at a fixed screen position: the host's window.
class HostWindow {
 public:
  HostWindow(int x, int y, int width, int height);
  ~HostWindow();
  HostWindow(const HostWindow&) = delete;
  HostWindow& operator=(const HostWindow&) = delete;
  /// Null when no window could be made (no display).
  HWND handle() const { return hwnd; }
  /// Destroys the window early, as a host that tears down its window before the editor.
  void destroy();

 private:
  HWND hwnd = nullptr;
};

/// Why windows could not be created, for a failure message.
std::string displayHint();

/// Screen position of the client point (x, y) of `hwnd`.
POINT toScreen(HWND hwnd, int x, int y);
/// Moves the pointer to client point (x, y) of `hwnd` as an absolute hardware move;
/// true when the cursor ended exactly there.
bool moveMouse(HWND hwnd, int x, int y);
/// Sends one mouse event (button or wheel flags) at the current pointer position.
void sendMouse(DWORD flags, DWORD data = 0);
/// Presses or releases a key.
void sendKey(WORD virtualKey, bool down);

/// The screen's pixels inside `rect` (screen coordinates), rows top-down, as 0x00RRGGBB.
std::vector<std::uint32_t> captureScreen(const RECT& rect);
/// Screen rectangle of the client area of `hwnd`.
RECT clientRectOnScreen(HWND hwnd);

}  // namespace vastrel::guitest

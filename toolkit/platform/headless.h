// Test hooks of the in-memory backend. Windows, timers and resources live in plain lists; a
// test drives them by hand: it injects mouse input, advances the clock that timers run on, and
// paints a window to read its pixels. Every hook takes a window that may already be destroyed
// and then does nothing.
// Threads: every hook is [ui], the test's own thread, the one that made the windows and timers.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/platform/platform.h"

namespace vastrel::toolkit::headless {

using platform::IRect;
using platform::PixelView;
using platform::Window;

/// Live windows, oldest first.
std::vector<Window*> liveWindows();
/// Number of live windows.
int liveWindowCount();
/// The window whose native handle is `handle` (what CFrame::getSystemWindow answers); null if none.
Window* windowFromHandle(void* handle);
/// The parent the window was created in; null for a destroyed window.
void* parentOf(Window* window);
/// Client-area width; 0 for a destroyed window.
int widthOf(Window* window);
/// Client-area height; 0 for a destroyed window.
int heightOf(Window* window);
/// The client the window reports to; null for a destroyed window.
platform::WindowClient* clientOf(Window* window);
/// Whether the window holds the mouse capture.
bool hasCapture(Window* window);

/// Rectangles invalidated since the window was last painted, in the order they came.
std::vector<IRect> invalidRects(Window* window);
/// Paints the window as a system would on its paint message: the client draws the bounds of
/// everything invalid, the invalid list is emptied, and the pixels come back.
PixelView paint(Window* window);
/// Pixel x, y of a view; 0 outside it.
std::uint32_t pixelAt(const PixelView& view, int x, int y);

/// Mouse input as the system would pass it: a press or release outside the client area, and a
/// move outside it without capture, never reach the window.
void mouseDown(Window* window, int x, int y, std::uint32_t bits);
/// A move to x, y with the buttons and keys in `bits` held.
void mouseMove(Window* window, int x, int y, std::uint32_t bits);
/// A release at x, y.
void mouseUp(Window* window, int x, int y, std::uint32_t bits);
/// Wheel notches at x, y, positive away from the user.
void mouseWheel(Window* window, int x, int y, float distance, std::uint32_t bits);

/// Moves the timers' clock on by `ms`, firing each due tick in time order (a timer due twice
/// fires twice); a timer started, restarted or stopped by a tick counts from that moment.
void advanceClock(std::uint32_t ms);
/// Milliseconds since the process started using the backend.
std::uint64_t clockMs();
/// Number of running timers.
int liveTimerCount();
/// Interval of every running timer, oldest first.
std::vector<std::uint32_t> timerIntervals();

/// A resource seen by loadResource ahead of the installed lookup; an empty one makes the id missing.
void setResource(int id, std::vector<unsigned char> bytes);
/// Forgets every resource set by setResource.
void clearResources();

}  // namespace vastrel::toolkit::headless

// The UI test host's own side of the X server: a connection of its own (never the UI's), the
// top-level window it lends the UI as ui:parent, the screen read back, and real pointer input
// through XTEST.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vastrel::lv2test {

/// Opaque 0x00RRGGBB pixels, rows top-down.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  bool operator==(const Screenshot&) const = default;
};

class XSession {
public:
  /// Connects to $DISPLAY.
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  /// Empty when connected with XTEST; else what is missing.
  const std::string& error() const { return why; }

  /// A mapped top-level window at x, y (no window manager moves it).
  xcb_window_t createTopLevel(int x, int y, int width, int height);
  void destroy(xcb_window_t window);
  /// Direct children of `window`.
  std::vector<xcb_window_t> children(xcb_window_t window);
  /// The screen pixels in a rectangle of `window`, read from the root: what the user sees.
  Screenshot capture(xcb_window_t window, int x, int y, int width, int height);

  /// The real pointer to x, y inside `window`, and the left button, as the devices would.
  void movePointerTo(xcb_window_t window, int x, int y);
  void leftButton(bool down);
  /// Every request sent so far has been handled by the server.
  void sync();

private:
  xcb_connection_t* c = nullptr;
  xcb_screen_t* screen = nullptr;
  std::string why;
};

}  // namespace vastrel::lv2test

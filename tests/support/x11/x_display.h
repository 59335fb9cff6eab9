// A test host's own side of the X server (tests/x11_editor, tests/lv2): a connection of its own
// (never the plug-in's), top-level windows for the editor to live in, the screen read back, real
// input through XTEST, per-client resource counts through X-Resource, and a private server for
// the cases that kill one.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/screen/image.h"

namespace vastrel::x11test {

using screentest::Image;

/// What one client holds on the server.
struct ClientResources {
  int windows = 0;
  int pixmaps = 0;
  int gcs = 0;
  int colormaps = 0;
  int total = 0;
};

/// Every client's resources added up, and how many clients there are.
struct ServerResources {
  int clients = 0;
  ClientResources sum;
};

/// Geometry of a window relative to its parent.
struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool viewable = false;
};

class XDisplay {
public:
  /// Connects to `name` (null: $DISPLAY).
  explicit XDisplay(const char* name = nullptr);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  /// Empty when connected and XTEST and X-Resource are there; else what is missing.
  const std::string& error() const { return why; }
  xcb_connection_t* connection() const { return c; }
  xcb_window_t root() const { return rootWindow; }

  /// A mapped top-level window at x, y (no window manager: it stays where it is put), black.
  xcb_window_t createTopLevel(int x, int y, int width, int height);
  /// The same in a visual of the given class and depth (with a colormap of its own), as hosts
  /// with an ARGB or an unusual visual make them; 0 if the screen has none.
  xcb_window_t createTopLevelInVisual(int x, int y, int width, int height, std::uint8_t visualClass,
                                      std::uint8_t depth);
  void destroy(xcb_window_t window);
  /// Direct children of `window`; empty if it does not exist.
  std::vector<xcb_window_t> children(xcb_window_t window);
  Geometry geometry(xcb_window_t window);
  /// Whether the window exists on the server.
  bool exists(xcb_window_t window);
  /// The window's top-left corner in screen coordinates.
  bool screenOrigin(xcb_window_t window, int& x, int& y);
  /// The screen pixels of `window`'s area, read from the root (what the user sees).
  Image capture(xcb_window_t window);
  /// The same for the `width` x `height` rectangle at x, y inside `window`.
  Image capture(xcb_window_t window, int x, int y, int width, int height);

  /// Real input, as from the devices: the pointer to screen x, y; a button; a key by keysym.
  void movePointer(int x, int y);
  void button(std::uint8_t button, bool down);
  bool key(std::uint32_t keysym, bool down);
  /// Moves the pointer to x, y inside `window`.
  void movePointerTo(xcb_window_t window, int x, int y);

  /// What the client that made `anyIdOfIt` holds; all zero if the client is gone.
  ClientResources resourcesOfClientOwning(std::uint32_t anyIdOfIt);
  /// All clients of the server.
  ServerResources serverResources();

  /// A round trip: everything sent so far has been handled by the server.
  void sync();

private:
  xcb_connection_t* c = nullptr;
  xcb_window_t rootWindow = 0;
  std::uint8_t rootDepth = 0;
  std::string why;
  std::vector<xcb_colormap_t> colormaps;
  xcb_atom_t windowAtom = 0, pixmapAtom = 0, gcAtom = 0, colormapAtom = 0;
  ClientResources resourcesOf(std::uint32_t base);
  xcb_atom_t atom(const char* name);
};

/// A virtual X server of a test's own, on the first free display number; killed with the object.
class PrivateServer {
public:
  PrivateServer();
  ~PrivateServer();
  PrivateServer(const PrivateServer&) = delete;
  PrivateServer& operator=(const PrivateServer&) = delete;

  /// ":N", or empty when no server could be started.
  const std::string& display() const { return name; }
  /// SIGKILL, as a crash would; waits until the process is gone.
  void kill();

private:
  pid_t pid = -1;
  std::string name;
};

}  // namespace vastrel::x11test

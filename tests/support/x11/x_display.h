// A test host's own side of the X server (tests/x11_editor, tests/lv2): a connection of its own
// (never the plug-in's), top-level windows for the editor to live in, the screen read back, real
// input through XTEST, per-client resource counts through X-Resource, and a private server for
// the cases that kill one.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/screen/image.h"

namespace vastrel::test::x11 {

using test::screen::Image;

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

/// A window's WM_NORMAL_HINTS, the ICCCM's size hints: which fields are set (flag bits below) and
/// the sizes.
struct SizeHints {
  static constexpr std::uint32_t kMinSize = 1u << 4;
  static constexpr std::uint32_t kMaxSize = 1u << 5;
  static constexpr std::uint32_t kResizeIncrements = 1u << 6;
  static constexpr std::uint32_t kBaseSize = 1u << 8;
  /// False when the window has no such property (or it is not a WM_SIZE_HINTS).
  bool present = false;
  std::uint32_t flags = 0;
  int minWidth = 0, minHeight = 0;
  int maxWidth = 0, maxHeight = 0;
  int widthIncrement = 0, heightIncrement = 0;
  int baseWidth = 0, baseHeight = 0;
  /// Minimum and maximum are given and the same: the window has one size.
  bool fixed() const {
    return (flags & kMinSize) && (flags & kMaxSize) && minWidth == maxWidth && minHeight == maxHeight;
  }
  /// What a window of one size states: minimum, maximum and base that size, no increments.
  static SizeHints oneSize(int width, int height) {
    return {true, kMinSize | kMaxSize | kBaseSize, width, height, width, height, 0, 0, width, height};
  }
  bool operator==(const SizeHints&) const = default;
};

/// For test failure messages.
void PrintTo(const SizeHints& hints, std::ostream* out);

/// A child that an embedding container took in.
struct Embedded {
  /// 0 when no child asked to be mapped in time.
  xcb_window_t child = 0;
  /// Its size hints when it asked.
  SizeHints hints;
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
  /// A mapped top-level window that takes in the windows made inside it as the container of an
  /// embedding toolkit does: their maps come to it as requests (SubstructureRedirect), and
  /// embedNextChild answers them.
  xcb_window_t createContainer(int x, int y, int width, int height);
  /// Waits up to `timeoutMs` for a child of `container` to ask to be mapped, then places it as
  /// such a container does, from the child's size hints at that moment: a child of one size
  /// keeps it, centred in the container; any other is stretched to the container's size. Then
  /// maps it.
  Embedded embedNextChild(xcb_window_t container, int timeoutMs);
  /// The window's WM_NORMAL_HINTS as they are now.
  SizeHints sizeHints(xcb_window_t window);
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
  /// A black, mapped top-level window that reports the events of `eventMask`.
  xcb_window_t createMappedTopLevel(int x, int y, int width, int height, std::uint32_t eventMask);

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

}  // namespace vastrel::test::x11

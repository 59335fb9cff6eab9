// X11 backend through xcb. Hosts embed us by handing over an X window id; every child window
// gets its own connection, so what happens on ours (an error, the server going away) never
// reaches the host's own connection or its Xlib error handler, and two editors share nothing
// but the loaded library. libxcb is opened with dlopen when the first window is made: a host
// or a tool without X libraries loads the module and processes audio, and only the editor
// fails to open.
//
// Linux hosts lend us no message loop. Everything that would come from one (input, exposure,
// timer ticks, painting) happens inside pumpEvents, which the host's idle call reaches on its
// GUI thread. One lock guards the backend's lists, so a window or a timer made or dropped on
// another thread (an effect built or closed there) never meets a pump half way. It is never held
// while a client runs: the pump gathers input and due timers under it, lets go, then dispatches,
// because input and ticks end in host calls (automation, gestures) that a host may hand to a
// thread which is making or closing an editor of ours right then.
#include <dlfcn.h>
#include <signal.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <list>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "toolkit/platform/platform.h"

// Every xcb entry point the backend calls, resolved by name from the loaded library. decltype
// takes the declarations from the headers, so no symbol of libxcb is linked.
// clang-format off
#define VASTREL_XCB_FUNCTIONS(X) \
  X(xcb_connect) \
  X(xcb_disconnect) \
  X(xcb_connection_has_error) \
  X(xcb_get_setup) \
  X(xcb_setup_roots_iterator) \
  X(xcb_screen_next) \
  X(xcb_screen_allowed_depths_iterator) \
  X(xcb_depth_next) \
  X(xcb_depth_visuals) \
  X(xcb_depth_visuals_length) \
  X(xcb_setup_pixmap_formats) \
  X(xcb_setup_pixmap_formats_length) \
  X(xcb_generate_id) \
  X(xcb_get_maximum_request_length) \
  X(xcb_get_geometry) \
  X(xcb_get_geometry_reply) \
  X(xcb_get_window_attributes) \
  X(xcb_get_window_attributes_reply) \
  X(xcb_create_window_checked) \
  X(xcb_create_colormap_checked) \
  X(xcb_create_gc_checked) \
  X(xcb_change_property) \
  X(xcb_map_window_checked) \
  X(xcb_destroy_window_checked) \
  X(xcb_free_gc) \
  X(xcb_free_colormap) \
  X(xcb_put_image) \
  X(xcb_grab_pointer) \
  X(xcb_ungrab_pointer) \
  X(xcb_poll_for_event) \
  X(xcb_request_check) \
  X(xcb_discard_reply) \
  X(xcb_flush) \
  X(xcb_get_file_descriptor)
// clang-format on

namespace vastrel::toolkit::platform {

/// The loaded libxcb: its handle and its entry points.
struct Xcb {
  void* library = nullptr;
#define VASTREL_XCB_FIELD(name) decltype(&::name) name = nullptr;
  VASTREL_XCB_FUNCTIONS(VASTREL_XCB_FIELD)
#undef VASTREL_XCB_FIELD
};

/// Backend state of one child window and its connection.
struct Window {
  const Xcb* xcb = nullptr;
  /// The thread that made it: only that thread's pumps deliver its input and paint it.
  std::thread::id owner;
  /// Null once the window is destroyed (it may still be in a pump's list until the pump ends).
  xcb_connection_t* connection = nullptr;
  WindowClient* client = nullptr;
  xcb_window_t id = 0;
  xcb_gcontext_t gc = 0;
  /// Our own colormap when the parent's visual could not show our pixels; 0 otherwise.
  xcb_colormap_t colormap = 0;
  std::uint8_t depth = 0;
  int width = 0;
  int height = 0;
  /// False once the server destroyed the window (with the host's) or the connection broke:
  /// no request goes out after that.
  bool usable = true;
  bool captured = false;
  /// The server wants bytes in the other order than ours.
  bool swapBytes = false;
  /// Largest request the server takes, in bytes.
  std::size_t maxRequestBytes = 0;
  /// What must be painted at the end of the next pump.
  IRect invalid;
  /// The rows of one PutImage, copied out of the frame's buffer.
  std::vector<std::uint32_t> scratch;
  /// The last press, to tell a double click.
  xcb_timestamp_t lastPressTime = 0;
  std::uint8_t lastPressButton = 0;
  int lastPressX = 0;
  int lastPressY = 0;
};

/// Backend state of one timer.
struct Timer {
  /// The thread that started it: its ticks come in that thread's pumps (see gatherDueTimers).
  std::thread::id owner;
  std::uint32_t interval = 0;
  /// Null once stopped (the pump that is running it frees it).
  TimerClient* client = nullptr;
  std::uint64_t due = 0;
  /// The thread inside this timer's tick right now and how deep (a tick may pump again): a stop
  /// from another thread waits for it, so no tick reaches a client after its stop has returned,
  /// and no other thread's pump ticks it meanwhile.
  std::thread::id ticking;
  int tickDepth = 0;
  /// Stops waiting for that tick to end: the node stays in the list until they have seen it.
  int stopsWaiting = 0;
};

namespace {

/// The shortest interval; the same floor as Windows' timers.
constexpr std::uint32_t kMinTimerInterval = 10;
/// A second press of the same button this soon, this close, is a double click.
constexpr xcb_timestamp_t kDoubleClickMs = 400;
constexpr int kDoubleClickPixels = 4;
/// X protocol: buttons 4 and 5 are the wheel turned away from and towards the user.
constexpr std::uint8_t kWheelAway = 4;
constexpr std::uint8_t kWheelTowards = 5;
/// Size of a PutImage request before its data.
constexpr std::size_t kPutImageHeader = 24;

/// Everything the backend keeps: the library, the windows, the timers. Windows and timers are
/// nodes, so a pointer handed out stays valid until the node is erased.
struct State {
  /// Guards the lists and the fields other threads read; never held while a client runs.
  std::mutex mutex;
  /// Signalled when a tick ends, for a stop waiting on it.
  std::condition_variable tickEnded;
  Xcb xcb;
  /// dlopen was tried and failed; not tried again.
  bool loadFailed = false;
  std::list<Window> windows;
  std::list<Timer> timers;
  /// Pumps running, on any thread and nested: while above 0, destroyed windows and stopped
  /// timers stay in their lists (cleared), since a pump may hold them, and the last pump to end
  /// erases them.
  int pumpDepth = 0;

  ~State() {
    // The module is being unloaded. With no window left, libxcb can go too; a window the host
    // never closed would still use it, so then it stays.
    if (xcb.library && windows.empty()) dlclose(xcb.library);
  }
};

State& state() {
  static State s;
  return s;
}

/// Opens libxcb once; null when the system has none.
const Xcb* loadXcb() {
  State& s = state();
  if (s.xcb.library) return &s.xcb;
  if (s.loadFailed) return nullptr;
  void* library = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    s.loadFailed = true;
    return nullptr;
  }
  Xcb xcb;
  xcb.library = library;
  bool complete = true;
#define VASTREL_XCB_RESOLVE(name)                                        \
  xcb.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
  complete = complete && xcb.name != nullptr;
  VASTREL_XCB_FUNCTIONS(VASTREL_XCB_RESOLVE)
#undef VASTREL_XCB_RESOLVE
  if (!complete) {
    dlclose(library);
    s.loadFailed = true;
    return nullptr;
  }
  s.xcb = xcb;
  return &s.xcb;
}

/// Writing to a server that has gone away raises SIGPIPE, whose default ends the process: the
/// host's. While one of these lives, the calling thread holds SIGPIPE back; one that our writes
/// raised is taken out of the queue before the mask is restored, one that was pending before is
/// left for the host.
class SigpipeGuard {
public:
  SigpipeGuard() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    wasPending = sigismember(&pending, SIGPIPE) == 1;
    blocked = pthread_sigmask(SIG_BLOCK, &pipe, &previous) == 0;
  }
  ~SigpipeGuard() {
    if (!blocked) return;
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    if (!wasPending) {
      sigset_t pending;
      sigpending(&pending);
      if (sigismember(&pending, SIGPIPE) == 1) {
        const timespec zero{0, 0};
        sigtimedwait(&pipe, nullptr, &zero);
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
  SigpipeGuard(const SigpipeGuard&) = delete;
  SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
  sigset_t previous{};
  bool blocked = false;
  bool wasPending = false;
};

std::uint64_t nowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}

/// True for a request that the server answered with an error (or that never got an answer); the
/// error is consumed here, it goes nowhere else.
bool failed(const Xcb& xcb, xcb_connection_t* connection, xcb_void_cookie_t cookie) {
  xcb_generic_error_t* error = xcb.xcb_request_check(connection, cookie);
  if (error) {
    std::free(error);
    return true;
  }
  return xcb.xcb_connection_has_error(connection) != 0;
}

/// The screen whose root is `root`; null if the server has none.
xcb_screen_t* screenOfRoot(const Xcb& xcb, const xcb_setup_t* setup, xcb_window_t root) {
  for (xcb_screen_iterator_t it = xcb.xcb_setup_roots_iterator(setup); it.rem > 0; xcb.xcb_screen_next(&it)) {
    if (it.data->root == root) return it.data;
  }
  return nullptr;
}

/// A visual our 0x00RRGGBB words can be put into as they are: true colour, eight bits a channel,
/// 32 bits a pixel in its depth's image format.
bool showsOurPixels(const Xcb& xcb, const xcb_setup_t* setup, const xcb_visualtype_t& visual, std::uint8_t depth) {
  if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR || visual.red_mask != 0xFF0000u || visual.green_mask != 0x00FF00u ||
      visual.blue_mask != 0x0000FFu) {
    return false;
  }
  const xcb_format_t* formats = xcb.xcb_setup_pixmap_formats(setup);
  const int count = xcb.xcb_setup_pixmap_formats_length(setup);
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) return formats[i].bits_per_pixel == 32;
  }
  return false;
}

/// A visual of `screen` and its depth.
struct VisualChoice {
  const xcb_visualtype_t* visual = nullptr;
  std::uint8_t depth = 0;
};

/// The visual `id` of `screen`, or (with id 0) the first 24-bit one that shows our pixels.
VisualChoice findVisual(const Xcb& xcb, const xcb_setup_t* setup, xcb_screen_t* screen, xcb_visualid_t id) {
  for (xcb_depth_iterator_t d = xcb.xcb_screen_allowed_depths_iterator(screen); d.rem > 0; xcb.xcb_depth_next(&d)) {
    const xcb_visualtype_t* visuals = xcb.xcb_depth_visuals(d.data);
    const int count = xcb.xcb_depth_visuals_length(d.data);
    for (int i = 0; i < count; ++i) {
      const bool wanted =
          id != 0 ? visuals[i].visual_id == id : d.data->depth == 24 && showsOurPixels(xcb, setup, visuals[i], 24);
      if (wanted) return {&visuals[i], d.data->depth};
    }
  }
  return {};
}

/// What the new window needs to know about its parent.
struct ParentInfo {
  xcb_screen_t* screen = nullptr;
  /// The parent's visual and depth, when the window can use them.
  VisualChoice inherited;
};

/// Asks the server about the parent; false when it does not exist.
bool queryParent(const Xcb& xcb, xcb_connection_t* connection, xcb_window_t parent, ParentInfo& info) {
  const xcb_setup_t* setup = xcb.xcb_get_setup(connection);
  const xcb_get_geometry_cookie_t geometryCookie = xcb.xcb_get_geometry(connection, parent);
  const xcb_get_window_attributes_cookie_t attributesCookie = xcb.xcb_get_window_attributes(connection, parent);
  xcb_get_geometry_reply_t* geometry = xcb.xcb_get_geometry_reply(connection, geometryCookie, nullptr);
  xcb_get_window_attributes_reply_t* attributes =
      xcb.xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
  bool ok = geometry && attributes && attributes->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT;
  if (ok) {
    info.screen = screenOfRoot(xcb, setup, geometry->root);
    ok = info.screen != nullptr;
  }
  if (ok) {
    const VisualChoice parentVisual = findVisual(xcb, setup, info.screen, attributes->visual);
    if (parentVisual.visual && showsOurPixels(xcb, setup, *parentVisual.visual, geometry->depth)) {
      info.inherited = {parentVisual.visual, geometry->depth};
    }
  }
  std::free(geometry);
  std::free(attributes);
  return ok;
}

/// WM_NORMAL_HINTS of a window that has one size: minimum, maximum and base size all `width` x
/// `height`, no resize increments. Embedding toolkits read these when they take our window in
/// and keep it at that size (centred in a wider area) instead of stretching it to theirs; a
/// window manager that gets it as a top level offers no resizing.
void setFixedSizeHints(const Xcb& xcb, xcb_connection_t* c, xcb_window_t window, int width, int height) {
  // The ICCCM's WM_SIZE_HINTS: flags, then x, y, width, height (obsolete), min size, max size,
  // resize increments, aspect ratios, base size, gravity, as 32-bit words.
  constexpr std::uint32_t kProgramMinSize = 1u << 4;
  constexpr std::uint32_t kProgramMaxSize = 1u << 5;
  constexpr std::uint32_t kProgramBaseSize = 1u << 8;
  const auto w = static_cast<std::uint32_t>(width);
  const auto h = static_cast<std::uint32_t>(height);
  const std::uint32_t hints[18] = {
      kProgramMinSize | kProgramMaxSize | kProgramBaseSize, 0, 0, 0, 0, w, h, w, h, 0, 0, 0, 0, 0, 0, w, h, 0};
  // Unchecked: a window without hints still works, and an error would come back as an event
  // that the pump drops.
  xcb.xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32,
                          std::size(hints), hints);
}

/// Makes the X window, its GC (and colormap if needed), states its one size and maps it; false,
/// with nothing left on the server, on any error.
bool createOnServer(Window& window, xcb_window_t parent) {
  const Xcb& xcb = *window.xcb;
  xcb_connection_t* c = window.connection;
  const xcb_setup_t* setup = xcb.xcb_get_setup(c);
  ParentInfo parentInfo;
  if (!queryParent(xcb, c, parent, parentInfo)) return false;

  VisualChoice visual = parentInfo.inherited;
  if (!visual.visual) {
    // The parent's visual would garble our pixels (a 16-bit display, an odd visual): a 24-bit
    // true-colour window of our own, which needs its own colormap to sit in another visual.
    visual = findVisual(xcb, setup, parentInfo.screen, 0);
    if (!visual.visual) return false;
    window.colormap = xcb.xcb_generate_id(c);
    if (failed(xcb, c,
               xcb.xcb_create_colormap_checked(c, XCB_COLORMAP_ALLOC_NONE, window.colormap, parentInfo.screen->root,
                                               visual.visual->visual_id))) {
      window.colormap = 0;
      return false;
    }
  }
  window.depth = visual.depth;
  window.swapBytes =
      (setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST) != (std::endian::native == std::endian::big);
  window.maxRequestBytes = static_cast<std::size_t>(xcb.xcb_get_maximum_request_length(c)) * 4u;

  // Black where nothing has been painted yet; the events the frame needs, and DestroyNotify for
  // a parent destroyed under us.
  const std::uint32_t events = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                               XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  window.id = xcb.xcb_generate_id(c);
  xcb_void_cookie_t created;
  if (window.colormap) {
    const std::uint32_t values[] = {0, 0, events, window.colormap};
    created = xcb.xcb_create_window_checked(
        c, visual.depth, window.id, parent, 0, 0, static_cast<std::uint16_t>(window.width),
        static_cast<std::uint16_t>(window.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual.visual->visual_id,
        XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
  } else {
    const std::uint32_t values[] = {0, events};
    created = xcb.xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, window.id, parent, 0, 0,
                                            static_cast<std::uint16_t>(window.width),
                                            static_cast<std::uint16_t>(window.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                            XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  }
  if (failed(xcb, c, created)) {
    window.id = 0;
    return false;
  }
  window.gc = xcb.xcb_generate_id(c);
  const std::uint32_t noExposures[] = {0};
  if (failed(xcb, c, xcb.xcb_create_gc_checked(c, window.gc, window.id, XCB_GC_GRAPHICS_EXPOSURES, noExposures))) {
    window.gc = 0;
    return false;
  }
  // Before the map: a host that takes our window in when it is mapped reads them then.
  setFixedSizeHints(xcb, c, window.id, window.width, window.height);
  return !failed(xcb, c, xcb.xcb_map_window_checked(c, window.id));
}

/// Frees what the window holds on the server, waits until the server has done it (so the host
/// sees our window gone when the call returns) and closes the connection.
void closeConnection(Window& window) {
  if (!window.connection) return;
  const Xcb& xcb = *window.xcb;
  xcb_connection_t* c = window.connection;
  if (window.usable && !xcb.xcb_connection_has_error(c)) {
    if (window.captured) xcb.xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
    if (window.gc) xcb.xcb_free_gc(c, window.gc);
    if (window.colormap) xcb.xcb_free_colormap(c, window.colormap);
    // A window the host already destroyed answers BadWindow here; it is dropped like any other.
    if (window.id) failed(xcb, c, xcb.xcb_destroy_window_checked(c, window.id));
  }
  // Whatever is left the server frees when the connection closes.
  xcb.xcb_disconnect(c);
  window.connection = nullptr;
  window.client = nullptr;
  window.usable = false;
}

std::uint32_t stateBits(std::uint16_t state) {
  std::uint32_t bits = 0;
  if (state & XCB_KEY_BUT_MASK_BUTTON_1) bits |= kLeftButton;
  if (state & XCB_KEY_BUT_MASK_BUTTON_2) bits |= kMiddleButton;
  if (state & XCB_KEY_BUT_MASK_BUTTON_3) bits |= kRightButton;
  if (state & XCB_KEY_BUT_MASK_SHIFT) bits |= kShiftKey;
  if (state & XCB_KEY_BUT_MASK_CONTROL) bits |= kControlKey;
  if (state & XCB_KEY_BUT_MASK_MOD_1) bits |= kAltKey;
  return bits;
}

/// The contract's bit for X buttons 1 to 3; 0 for the others.
std::uint32_t buttonBit(std::uint8_t button) {
  switch (button) {
    case 1:
      return kLeftButton;
    case 2:
      return kMiddleButton;
    case 3:
      return kRightButton;
    default:
      return 0;
  }
}

void handlePress(Window& window, const xcb_button_press_event_t& event) {
  const int x = event.event_x;
  const int y = event.event_y;
  const std::uint32_t held = stateBits(event.state);
  if (event.detail == kWheelAway || event.detail == kWheelTowards) {
    window.client->platformMouseWheel(x, y, event.detail == kWheelAway ? 1.0f : -1.0f, held);
    return;
  }
  const std::uint32_t button = buttonBit(event.detail);
  if (button == 0) return;
  // The state is what was held before this press; the press itself is added.
  std::uint32_t bits = held | button;
  const bool again = event.detail == window.lastPressButton && event.time - window.lastPressTime <= kDoubleClickMs &&
                     std::abs(x - window.lastPressX) <= kDoubleClickPixels &&
                     std::abs(y - window.lastPressY) <= kDoubleClickPixels;
  if (again) {
    bits |= kDoubleClick;
    // A third press starts counting again, as on Windows.
    window.lastPressButton = 0;
  } else {
    window.lastPressButton = event.detail;
    window.lastPressTime = event.time;
    window.lastPressX = x;
    window.lastPressY = y;
  }
  window.client->platformMouseDown(x, y, bits);
}

void handleRelease(Window& window, const xcb_button_release_event_t& event) {
  const std::uint32_t button = buttonBit(event.detail);
  if (button == 0) return;  // wheel "releases" carry nothing
  window.client->platformMouseUp(event.event_x, event.event_y, stateBits(event.state) | button);
}

/// One event of the window's connection; errors of our unchecked requests land here and end.
void handleEvent(Window& window, const xcb_generic_event_t& event) {
  switch (event.response_type & 0x7F) {
    case 0:
      break;
    case XCB_EXPOSE: {
      const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
      window.invalid =
          unite(window.invalid, IRect{expose.x, expose.y, expose.x + expose.width, expose.y + expose.height});
      break;
    }
    case XCB_BUTTON_PRESS:
      handlePress(window, reinterpret_cast<const xcb_button_press_event_t&>(event));
      break;
    case XCB_BUTTON_RELEASE:
      handleRelease(window, reinterpret_cast<const xcb_button_release_event_t&>(event));
      break;
    case XCB_MOTION_NOTIFY: {
      const auto& motion = reinterpret_cast<const xcb_motion_notify_event_t&>(event);
      window.client->platformMouseMoved(motion.event_x, motion.event_y, stateBits(motion.state));
      break;
    }
    case XCB_DESTROY_NOTIFY:
      // The host destroyed its window, and ours with it, before closing the editor.
      if (reinterpret_cast<const xcb_destroy_notify_event_t&>(event).window == window.id) window.usable = false;
      break;
    default:
      break;
  }
}

/// An event as xcb hands it out, freed with free().
struct FreeEvent {
  void operator()(xcb_generic_event_t* event) const { std::free(event); }
};

/// One event taken from a window's connection, to be handled once the lock is let go.
struct GatheredEvent {
  Window* window = nullptr;
  std::unique_ptr<xcb_generic_event_t, FreeEvent> event;
};

/// Takes every queued event of the window into `events`; a broken connection makes the window
/// unusable. Throws std::bad_alloc with the events taken so far kept.
void gatherEvents(Window& window, std::vector<GatheredEvent>& events) {
  while (window.connection) {
    if (window.xcb->xcb_connection_has_error(window.connection)) {
      window.usable = false;
      return;
    }
    std::unique_ptr<xcb_generic_event_t, FreeEvent> event(window.xcb->xcb_poll_for_event(window.connection));
    if (!event) return;
    events.push_back({&window, std::move(event)});
  }
}

/// Puts the invalid part of the window on the screen, in as many requests as the server's
/// request size needs.
void paint(Window& window) {
  if (!window.connection || !window.usable || !window.client || window.invalid.empty()) return;
  const IRect dirty = window.invalid;
  window.invalid = {};
  const PixelView view = window.client->platformPaint(dirty);
  if (!window.connection || !view.pixels || view.stride < view.width) return;
  const IRect area = intersect(dirty, {0, 0, std::min(view.width, window.width), std::min(view.height, window.height)});
  if (area.empty()) return;
  const std::size_t rowWords = static_cast<std::size_t>(area.width());
  const std::size_t rowsPerRequest = std::max<std::size_t>(
      1, (window.maxRequestBytes > kPutImageHeader ? window.maxRequestBytes - kPutImageHeader : 0) / (rowWords * 4));
  const Xcb& xcb = *window.xcb;
  const SigpipeGuard guard;
  for (int top = area.top; top < area.bottom;) {
    const int rows =
        static_cast<int>(std::min<std::size_t>(rowsPerRequest, static_cast<std::size_t>(area.bottom - top)));
    try {
      window.scratch.resize(rowWords * static_cast<std::size_t>(rows));
    } catch (const std::bad_alloc&) {
      window.invalid = unite(window.invalid, IRect{area.left, top, area.right, area.bottom});
      return;
    }
    for (int r = 0; r < rows; ++r) {
      const std::uint32_t* source =
          view.pixels + static_cast<std::size_t>(top + r) * static_cast<std::size_t>(view.stride) + area.left;
      std::uint32_t* target = window.scratch.data() + static_cast<std::size_t>(r) * rowWords;
      for (std::size_t i = 0; i < rowWords; ++i)
        target[i] = window.swapBytes ? __builtin_bswap32(source[i]) : source[i];
    }
    xcb.xcb_put_image(window.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window.id, window.gc,
                      static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(rows),
                      static_cast<std::int16_t>(area.left), static_cast<std::int16_t>(top), 0, window.depth,
                      static_cast<std::uint32_t>(window.scratch.size() * 4),
                      reinterpret_cast<const std::uint8_t*>(window.scratch.data()));
    top += rows;
  }
}

/// True when a live window was made on `thread`.
bool hasWindowsOn(std::thread::id thread) {
  for (const Window& w : state().windows) {
    if (w.connection && w.owner == thread) return true;
  }
  return false;
}

/// Collects, in the order they fell due, the due timers that belong to the calling thread:
/// those it started, and those of a thread with no window (an effect's timer started where the
/// effect was made, while its editor is closed), which no pump of their own would ever reach. A
/// host with two GUI threads thus never gets one editor's work on the other's thread. Each one's
/// next tick is set here: a timer late by more than its interval fires once, not once for every
/// tick missed, since the host's idle calls are the clock. Throws std::bad_alloc.
void gatherDueTimers(std::vector<Timer*>& due) {
  State& s = state();
  const std::uint64_t now = nowMs();
  const std::thread::id me = std::this_thread::get_id();
  for (Timer& timer : s.timers) {
    if (!timer.client || timer.due > now) continue;
    if (timer.tickDepth > 0 && timer.ticking != me) continue;
    if (timer.owner == me || !hasWindowsOn(timer.owner)) due.push_back(&timer);
  }
  std::sort(due.begin(), due.end(), [](const Timer* a, const Timer* b) { return a->due < b->due; });
  for (Timer* timer : due) {
    timer->due += timer->interval;
    if (timer->due <= now) timer->due = now + timer->interval;
  }
}

/// One tick of a gathered timer, with the lock let go while its client runs; nothing if an
/// earlier tick or another thread stopped it, or another thread's pump is ticking it.
void fireTick(Timer& timer) {
  State& s = state();
  const std::thread::id me = std::this_thread::get_id();
  TimerClient* client = nullptr;
  {
    std::lock_guard lock(s.mutex);
    if (!timer.client || (timer.tickDepth > 0 && timer.ticking != me)) return;
    client = timer.client;
    timer.ticking = me;
    ++timer.tickDepth;
  }
  client->platformTimerFired();
  {
    std::lock_guard lock(s.mutex);
    if (--timer.tickDepth == 0) timer.ticking = {};
  }
  s.tickEnded.notify_all();
}

/// Erases what was destroyed or stopped during the pump.
void eraseDead() {
  State& s = state();
  s.windows.remove_if([](const Window& w) { return w.connection == nullptr; });
  s.timers.remove_if([](const Timer& t) { return t.client == nullptr && t.stopsWaiting == 0; });
}

bool isLive(const Window* window) {
  if (!window) return false;
  for (const Window& w : state().windows) {
    if (&w == window) return w.connection != nullptr;
  }
  return false;
}

}  // namespace

Window* createChildWindow(void* parent, int width, int height, WindowClient* client) {
  const auto parentId = reinterpret_cast<std::uintptr_t>(parent);
  // X ids have 29 bits; X sizes are 1 to 65535.
  if (parentId == 0 || parentId > 0x1FFFFFFFu || !client || width <= 0 || height <= 0 || width > 0xFFFF ||
      height > 0xFFFF) {
    return nullptr;
  }
  State& s = state();
  std::lock_guard lock(s.mutex);
  const Xcb* xcb = loadXcb();
  if (!xcb) return nullptr;
  SigpipeGuard guard;
  // $DISPLAY names the server; without it xcb answers with a connection in error.
  xcb_connection_t* connection = xcb->xcb_connect(nullptr, nullptr);
  if (!connection) return nullptr;
  if (xcb->xcb_connection_has_error(connection)) {
    xcb->xcb_disconnect(connection);
    return nullptr;
  }
  Window* window = nullptr;
  try {
    window = &s.windows.emplace_back();
  } catch (const std::bad_alloc&) {
    xcb->xcb_disconnect(connection);
    return nullptr;
  }
  window->xcb = xcb;
  window->owner = std::this_thread::get_id();
  window->connection = connection;
  window->client = client;
  window->width = width;
  window->height = height;
  if (!createOnServer(*window, static_cast<xcb_window_t>(parentId))) {
    closeConnection(*window);
    if (s.pumpDepth == 0) eraseDead();
    return nullptr;
  }
  window->invalid = {0, 0, width, height};
  xcb->xcb_flush(connection);
  return window;
}

void destroyWindow(Window* window) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (!isLive(window)) return;
  SigpipeGuard guard;
  closeConnection(*window);
  if (s.pumpDepth == 0) eraseDead();
}

void* nativeHandle(Window* window) {
  std::lock_guard lock(state().mutex);
  if (!isLive(window) || !window->usable) return nullptr;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->id));
}

int eventFd(Window* window) {
  std::lock_guard lock(state().mutex);
  if (!isLive(window) || !window->usable) return -1;
  return window->xcb->xcb_get_file_descriptor(window->connection);
}

void invalidateRect(Window* window, const IRect& rect) {
  std::lock_guard lock(state().mutex);
  if (!isLive(window)) return;
  window->invalid = unite(window->invalid, intersect(rect, {0, 0, window->width, window->height}));
}

void setMouseCapture(Window* window, bool capture) {
  std::lock_guard lock(state().mutex);
  if (!isLive(window) || !window->usable || capture == window->captured) return;
  const Xcb& xcb = *window->xcb;
  SigpipeGuard guard;
  if (capture) {
    // The press already grabbed the pointer implicitly; this grab keeps it past the release of
    // that button until the frame lets go. Its answer is not waited for: a refused grab only
    // means the implicit one goes on alone.
    const xcb_grab_pointer_cookie_t cookie = xcb.xcb_grab_pointer(
        window->connection, 0, window->id,
        XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_POINTER_MOTION,
        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC, XCB_NONE, XCB_NONE, XCB_CURRENT_TIME);
    xcb.xcb_discard_reply(window->connection, cookie.sequence);
  } else {
    xcb.xcb_ungrab_pointer(window->connection, XCB_CURRENT_TIME);
  }
  window->captured = capture;
  xcb.xcb_flush(window->connection);
}

void pumpEvents() {
  State& s = state();
  std::vector<Window*> windows;
  std::vector<GatheredEvent> events;
  std::vector<Timer*> due;
  {
    std::lock_guard lock(s.mutex);
    ++s.pumpDepth;
    // Short of memory, this pump does what it gathered; the rest waits for the next one.
    try {
      for (Window& w : s.windows) {
        if (w.connection && w.owner == std::this_thread::get_id()) windows.push_back(&w);
      }
      for (Window* w : windows) gatherEvents(*w, events);
      gatherDueTimers(due);
    } catch (const std::bad_alloc&) {
    }
  }
  // Unlocked from here: the windows are this thread's own, and nothing gathered is erased while
  // a pump runs. Input first, then the ticks (which redraw what the input and the host changed),
  // then one paint of everything invalid. A handler may destroy its window: then its remaining
  // events go nowhere.
  for (const GatheredEvent& gathered : events) {
    if (gathered.window->client) handleEvent(*gathered.window, *gathered.event);
  }
  for (Timer* timer : due) fireTick(*timer);
  for (Window* w : windows) {
    paint(*w);
    if (w->connection && w->usable) {
      // Only our own writes are guarded, never the host calls that input and ticks make.
      const SigpipeGuard guard;
      w->xcb->xcb_flush(w->connection);
    }
  }
  std::lock_guard lock(s.mutex);
  if (--s.pumpDepth == 0) eraseDead();
}

Timer* startTimer(std::uint32_t intervalMs, TimerClient* client) {
  if (!client) return nullptr;
  State& s = state();
  std::lock_guard lock(s.mutex);
  try {
    Timer& timer = s.timers.emplace_back();
    timer.owner = std::this_thread::get_id();
    timer.interval = std::max(intervalMs, kMinTimerInterval);
    timer.client = client;
    timer.due = nowMs() + timer.interval;
    return &timer;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void stopTimer(Timer* timer) {
  State& s = state();
  std::unique_lock lock(s.mutex);
  const auto found = std::find_if(s.timers.begin(), s.timers.end(), [timer](const Timer& t) { return &t == timer; });
  if (found == s.timers.end()) return;
  found->client = nullptr;
  // A tick running on another thread ends before the stop returns; one on this thread (the
  // client stops its own timer from its tick) is the caller itself.
  const std::thread::id me = std::this_thread::get_id();
  ++found->stopsWaiting;
  s.tickEnded.wait(lock, [&] { return found->tickDepth == 0 || found->ticking == me; });
  --found->stopsWaiting;
  if (s.pumpDepth == 0) eraseDead();
}

bool loadResource(int id, const unsigned char** data, std::size_t* size) {
  if (!data || !size) return false;
  *data = nullptr;
  *size = 0;
  if (ResourceLookup lookup = resourceLookup()) return lookup(id, data, size);
  return false;
}

}  // namespace vastrel::toolkit::platform

#include "tests/support/x11/x_display.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// POSIX leaves this declaration to the program; it hands the spawned server the test's own
// environment.
extern char** environ;

namespace vastrel::test::x11 {

namespace {

// Owns a reply that xcb allocated with malloc. It must not be copied, since both copies would free
// the same pointer; a null reply is fine, as free ignores it.
template <typename Reply>
struct Freed {
  Reply* reply;
  ~Freed() { std::free(reply); }
  Reply* operator->() const { return reply; }
  explicit operator bool() const { return reply != nullptr; }
};

template <typename Reply>
Freed<Reply> hold(Reply* reply) {
  return Freed<Reply>{reply};
}

// The server answers for unknown names too, with `present` zero, so both the reply and the flag
// must be checked.
bool hasExtension(xcb_connection_t* c, const char* name) {
  auto reply = hold(xcb_query_extension_reply(
      c, xcb_query_extension(c, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply && reply->present;
}

}  // namespace

XDisplay::XDisplay(const char* name) {
  int screenNumber = 0;
  c = xcb_connect(name, &screenNumber);
  // xcb_connect reports failure through an object in an error state, so `c` stays set here and the
  // destructor still releases it.
  if (!c || xcb_connection_has_error(c)) {
    const char* shown = name ? name : std::getenv("DISPLAY");
    why = "cannot connect to X display ";
    why.append(shown ? shown : "(DISPLAY unset)");
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // For display ":0.1" screenNumber is 1, so one step leads from the first screen to the second.
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  rootWindow = it.data->root;
  rootDepth = it.data->root_depth;
  if (!hasExtension(c, "XTEST")) why += "the server has no XTEST; ";
  if (!hasExtension(c, "X-Resource")) why += "the server has no X-Resource; ";
  // X-Resource identifies resource types by atom. Interning the names once lets resourcesOf
  // compare plain numbers.
  windowAtom = atom("WINDOW");
  pixmapAtom = atom("PIXMAP");
  gcAtom = atom("GC");
  colormapAtom = atom("COLORMAP");
}

XDisplay::~XDisplay() {
  if (!c) return;
  for (xcb_colormap_t colormap : colormaps) xcb_free_colormap(c, colormap);
  xcb_disconnect(c);
}

// The 0 passed for only_if_exists makes the server create an unknown name, so a result of 0 means
// that no reply came.
xcb_atom_t XDisplay::atom(const char* name) {
  auto reply = hold(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return reply ? reply->atom : 0;
}

// The server handles one connection's requests in order, so a reply to this small query proves the
// earlier ones were processed. Waiting for it also flushes xcb's output buffer.
void XDisplay::sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

xcb_window_t XDisplay::createTopLevel(int x, int y, int width, int height) {
  return createMappedTopLevel(x, y, width, height, XCB_EVENT_MASK_STRUCTURE_NOTIFY);
}

xcb_window_t XDisplay::createMappedTopLevel(int x, int y, int width, int height, std::uint32_t eventMask) {
  const xcb_window_t window = xcb_generate_id(c);
  const std::uint32_t values[] = {0, 1, eventMask};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, rootWindow, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, window);
  sync();
  return window;
}

xcb_window_t XDisplay::createTopLevelInVisual(int x, int y, int width, int height, std::uint8_t visualClass,
                                              std::uint8_t depth) {
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_visualid_t visual = 0;
  // Takes the first visual that matches both class and depth. The inner break leaves just the
  // visual loop; the `!visual` condition then ends the outer one.
  for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(screen); d.rem && !visual; xcb_depth_next(&d)) {
    if (d.data->depth != depth) continue;
    for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      if (v.data->_class == visualClass) {
        visual = v.data->visual_id;
        break;
      }
    }
  }
  if (!visual) return 0;
  const xcb_colormap_t colormap = xcb_generate_id(c);
  xcb_create_colormap(c, XCB_COLORMAP_ALLOC_NONE, colormap, rootWindow, visual);
  // Kept until the destructor, because destroy() takes a window id and does not free its colormap.
  colormaps.push_back(colormap);
  const xcb_window_t window = xcb_generate_id(c);
  // Border pixel and colormap are given explicitly because inheriting them from a parent of
  // another depth or visual makes the server reject the window with BadMatch.
  const std::uint32_t values[] = {0, 0, 1, XCB_EVENT_MASK_STRUCTURE_NOTIFY, colormap};
  xcb_create_window(
      c, depth, window, rootWindow, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, visual,
      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
  xcb_map_window(c, window);
  sync();
  return window;
}

xcb_window_t XDisplay::createContainer(int x, int y, int width, int height) {
  return createMappedTopLevel(x, y, width, height,
                              XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT);
}

Embedded XDisplay::embedNextChild(xcb_window_t container, int timeoutMs) {
  Embedded embedded;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (embedded.child == 0) {
    // Only the containers select anything that is read here; the rest of the queue is dropped.
    auto event = hold(xcb_poll_for_event(c));
    if (!event) {
      if (std::chrono::steady_clock::now() >= deadline) return embedded;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if ((event->response_type & 0x7F) != XCB_MAP_REQUEST) continue;
    const auto* request = reinterpret_cast<const xcb_map_request_event_t*>(event.reply);
    if (request->parent == container) embedded.child = request->window;
  }
  embedded.hints = sizeHints(embedded.child);
  const Geometry area = geometry(container);
  std::uint32_t place[4] = {0, 0, static_cast<std::uint32_t>(area.width), static_cast<std::uint32_t>(area.height)};
  if (embedded.hints.fixed()) {
    place[0] = static_cast<std::uint32_t>((area.width - embedded.hints.minWidth) / 2);
    place[1] = static_cast<std::uint32_t>((area.height - embedded.hints.minHeight) / 2);
    place[2] = static_cast<std::uint32_t>(embedded.hints.minWidth);
    place[3] = static_cast<std::uint32_t>(embedded.hints.minHeight);
  }
  xcb_configure_window(c, embedded.child,
                       XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                       place);
  xcb_map_window(c, embedded.child);
  sync();
  return embedded;
}

void PrintTo(const SizeHints& hints, std::ostream* out) {
  if (!hints.present) {
    *out << "no WM_NORMAL_HINTS";
    return;
  }
  *out << "flags 0x" << std::hex << hints.flags << std::dec << ", min " << hints.minWidth << "x" << hints.minHeight
       << ", max " << hints.maxWidth << "x" << hints.maxHeight << ", increments " << hints.widthIncrement << "x"
       << hints.heightIncrement << ", base " << hints.baseWidth << "x" << hints.baseHeight;
}

SizeHints XDisplay::sizeHints(xcb_window_t window) {
  SizeHints hints;
  // 18 words: flags, x, y, width, height, min, max, increments, aspects, base, gravity.
  constexpr std::uint32_t kWords = 18;
  auto reply = hold(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, kWords), nullptr));
  if (!reply || reply->type != XCB_ATOM_WM_SIZE_HINTS || reply->format != 32 ||
      xcb_get_property_value_length(reply.reply) < static_cast<int>(15 * sizeof(std::uint32_t))) {
    return hints;
  }
  const auto* words = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.reply));
  const int length = xcb_get_property_value_length(reply.reply) / 4;
  auto word = [&](int i) { return i < length ? static_cast<int>(words[i]) : 0; };
  hints.present = true;
  hints.flags = words[0];
  hints.minWidth = word(5);
  hints.minHeight = word(6);
  hints.maxWidth = word(7);
  hints.maxHeight = word(8);
  hints.widthIncrement = word(9);
  hints.heightIncrement = word(10);
  hints.baseWidth = word(15);
  hints.baseHeight = word(16);
  return hints;
}

// The server destroys all subwindows along with it, including those that other clients created
// inside.
void XDisplay::destroy(xcb_window_t window) {
  xcb_destroy_window(c, window);
  sync();
}

std::vector<xcb_window_t> XDisplay::children(xcb_window_t window) {
  auto reply = hold(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr));
  if (!reply) return {};
  const xcb_window_t* list = xcb_query_tree_children(reply.reply);
  return std::vector<xcb_window_t>(list, list + xcb_query_tree_children_length(reply.reply));
}

// Stays all zero if either query fails. An X window is at least one pixel wide, so width 0 tells
// capture() that there is no window.
Geometry XDisplay::geometry(xcb_window_t window) {
  Geometry g;
  auto reply = hold(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  auto attributes = hold(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  if (!reply || !attributes) return g;
  g.x = reply->x;
  g.y = reply->y;
  g.width = reply->width;
  g.height = reply->height;
  // Viewable means that the window and all its ancestors are mapped; a mapped window in an
  // unmapped parent does not count.
  g.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
  return g;
}

bool XDisplay::exists(xcb_window_t window) {
  return static_cast<bool>(hold(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr)));
}

// On failure x and y keep the values the caller gave them.
bool XDisplay::screenOrigin(xcb_window_t window, int& x, int& y) {
  auto reply =
      hold(xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, window, rootWindow, 0, 0), nullptr));
  if (!reply) return false;
  x = reply->dst_x;
  y = reply->dst_y;
  return true;
}

Image XDisplay::capture(xcb_window_t window) {
  const Geometry g = geometry(window);
  if (g.width == 0) return Image{};
  return capture(window, 0, 0, g.width, g.height);
}

// Reads the root, so windows lying on top show up in the picture. With the window at (100, 50), x
// = 10 and y = 5 start at screen point (110, 55). A rectangle reaching beyond the screen is
// refused by the server and gives an empty image.
Image XDisplay::capture(xcb_window_t window, int x, int y, int width, int height) {
  Image image;
  int ox = 0;
  int oy = 0;
  if (!screenOrigin(window, ox, oy) || width <= 0 || height <= 0) return image;
  auto reply = hold(
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, rootWindow, static_cast<std::int16_t>(ox + x),
                                        static_cast<std::int16_t>(oy + y), static_cast<std::uint16_t>(width),
                                        static_cast<std::uint16_t>(height), ~0u),
                          nullptr));
  // A 24-bit screen stores a pixel in 32 bits, low byte blue.
  if (!reply || reply->depth != 24 || rootDepth != 24) return image;
  const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply.reply));
  const int words = xcb_get_image_data_length(reply.reply) / 4;
  if (words < width * height) return image;
  image.width = width;
  image.height = height;
  image.pixels.assign(data, data + width * height);
  // The top byte carries no colour at depth 24; clearing it lets pixels compare equal, so
  // 0xFF336699 becomes 0x336699.
  for (std::uint32_t& p : image.pixels) p &= 0xFFFFFFu;
  return image;
}

void XDisplay::movePointer(int x, int y) {
  // For motion, a detail of 0 means absolute coordinates on the given root; 1 would mean a
  // relative move.
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, rootWindow, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0);
  sync();
}

void XDisplay::movePointerTo(xcb_window_t window, int x, int y) {
  int ox = 0;
  int oy = 0;
  screenOrigin(window, ox, oy);
  movePointer(ox + x, oy + y);
}

void XDisplay::button(std::uint8_t button, bool down) {
  xcb_test_fake_input(c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
  sync();
}

// XTEST takes keycodes, so the keysym is looked up in the current keyboard mapping. No modifier is
// added: a keysym found in a shifted column presses the bare key, and the caller must hold Shift
// itself.
bool XDisplay::key(std::uint32_t keysym, bool down) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  const int count = setup->max_keycode - setup->min_keycode + 1;
  auto reply = hold(xcb_get_keyboard_mapping_reply(
      c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<std::uint8_t>(count)), nullptr));
  if (!reply) return false;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply.reply);
  const int perCode = reply->keysyms_per_keycode;
  for (int code = 0; code < count; ++code) {
    for (int i = 0; i < perCode; ++i) {
      // The table holds perCode keysyms for each keycode in turn. With min_keycode 8, a match in
      // row 30 sends keycode 38.
      if (syms[code * perCode + i] != keysym) continue;
      xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE,
                          static_cast<std::uint8_t>(setup->min_keycode + code), XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
      sync();
      return true;
    }
  }
  return false;
}

ClientResources XDisplay::resourcesOf(std::uint32_t base) {
  ClientResources r;
  auto reply = hold(xcb_res_query_client_resources_reply(c, xcb_res_query_client_resources(c, base), nullptr));
  if (!reply) return r;
  for (xcb_res_type_iterator_t it = xcb_res_query_client_resources_types_iterator(reply.reply); it.rem;
       xcb_res_type_next(&it)) {
    const int n = static_cast<int>(it.data->count);
    // Counts every type, also those without a field of their own, so `total` can exceed the sum of
    // the four others.
    r.total += n;
    if (it.data->resource_type == windowAtom) r.windows += n;
    if (it.data->resource_type == pixmapAtom) r.pixmaps += n;
    if (it.data->resource_type == gcAtom) r.gcs += n;
    if (it.data->resource_type == colormapAtom) r.colormaps += n;
  }
  return r;
}

ClientResources XDisplay::resourcesOfClientOwning(std::uint32_t anyIdOfIt) {
  auto reply = hold(xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr));
  if (!reply) return {};
  for (xcb_res_client_iterator_t it = xcb_res_query_clients_clients_iterator(reply.reply); it.rem;
       xcb_res_client_next(&it)) {
    // A client's ids share its base and differ only in the mask bits. With base 0x00400000 and
    // mask 0x001FFFFF, id 0x00400007 reduces to 0x00400000 and matches.
    if ((anyIdOfIt & ~it.data->resource_mask) == it.data->resource_base) return resourcesOf(it.data->resource_base);
  }
  return {};
}

ServerResources XDisplay::serverResources() {
  ServerResources all;
  auto reply = hold(xcb_res_query_clients_reply(c, xcb_res_query_clients(c), nullptr));
  if (!reply) return all;
  for (xcb_res_client_iterator_t it = xcb_res_query_clients_clients_iterator(reply.reply); it.rem;
       xcb_res_client_next(&it)) {
    // One more round trip per client. A client that left after the list was made still counts in
    // `clients` but adds zeros. This connection is in the list too.
    const ClientResources r = resourcesOf(it.data->resource_base);
    ++all.clients;
    all.sum.windows += r.windows;
    all.sum.pixmaps += r.pixmaps;
    all.sum.gcs += r.gcs;
    all.sum.colormaps += r.colormaps;
    all.sum.total += r.total;
  }
  return all;
}

PrivateServer::PrivateServer() {
  auto taken = [](int n) {
    char lock[64];
    char socket[64];
    std::snprintf(lock, sizeof lock, "/tmp/.X%d-lock", n);
    std::snprintf(socket, sizeof socket, "/tmp/.X11-unix/X%d", n);
    return access(lock, F_OK) == 0 || access(socket, F_OK) == 0;
  };
  // Starting from the process id keeps test programs running side by side apart: pid 12345 starts
  // at 200 + 145 = 345.
  int n = 200 + static_cast<int>(getpid() % 200);
  while (taken(n)) ++n;
  char displayName[16];
  std::snprintf(displayName, sizeof displayName, ":%d", n);
  const std::string display = displayName;
  // Depth 24 is the one capture() can read.
  const char* argv[] = {"Xvfb", display.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const int failed = posix_spawnp(&pid, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    // kill() tests for this value, so no signal goes out when nothing was started.
    pid = -1;
    return;
  }
  // Up once a client can connect.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // A failed probe must be disconnected too, as xcb allocates an object for it. With 100 tries
    // 50 ms apart, the pauses add up to five seconds at most.
    xcb_connection_t* probe = xcb_connect(display.c_str(), nullptr);
    const bool up = probe && !xcb_connection_has_error(probe);
    if (probe) xcb_disconnect(probe);
    if (up) {
      name = display;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  // The server never answered; `name` stays empty, which display() reports as failure.
  kill();
}

PrivateServer::~PrivateServer() { kill(); }

void PrivateServer::kill() {
  if (pid <= 0) return;
  ::kill(pid, SIGKILL);
  int status = 0;
  // Reaps the child, so no zombie stays behind and the process is gone on return. Resetting pid
  // then makes a second call, such as the destructor's, do nothing.
  waitpid(pid, &status, 0);
  pid = -1;
}

}  // namespace vastrel::test::x11

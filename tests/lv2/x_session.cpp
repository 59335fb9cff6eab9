/*
 * Drives the X server over a private xcb connection, so windows, screenshots and pointer input
 * here don't depend on the UI's connection. The constructor records a failure in why instead of
 * throwing; after a failed connect screen stays null, so check error() before calling anything
 * that uses it. Methods that change something end in sync(), so the server has handled the request
 * when they return. capture() and movePointerTo() first translate window coordinates to root
 * coordinates, because both act on the root window.
 */
#include "x_session.h"

#include <xcb/xtest.h>

#include <cstdlib>
#include <cstring>

namespace vastrel::lv2test {

XSession::XSession() {
  // xcb_connect returns an object even on failure, so the destructor has something to disconnect
  // in either case.
  c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    why = "no X server at DISPLAY=" + std::string(std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(unset)");
    return;
  }
  screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  xcb_test_get_version_reply_t* version = xcb_test_get_version_reply(c, xcb_test_get_version(c, 2, 2), nullptr);
  if (!version) why = "the X server has no XTEST";
  std::free(version);
}

XSession::~XSession() { xcb_disconnect(c); }

xcb_window_t XSession::createTopLevel(int x, int y, int width, int height) {
  const xcb_window_t window = xcb_generate_id(c);
  // The values must follow the bit order of the mask: back pixel first, then override-redirect.
  const std::uint32_t values[] = {screen->black_pixel, 1};  // override-redirect: stays where put
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height),
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                    values);
  xcb_map_window(c, window);
  sync();
  return window;
}

void XSession::destroy(xcb_window_t window) {
  xcb_destroy_window(c, window);
  sync();
}

std::vector<xcb_window_t> XSession::children(xcb_window_t window) {
  std::vector<xcb_window_t> found;
  xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr);
  if (!tree) return found;
  const xcb_window_t* list = xcb_query_tree_children(tree);
  // The list points into the reply, so it is copied before the reply is freed. A failed query
  // gives the same empty result as a window without children.
  found.assign(list, list + xcb_query_tree_children_length(tree));
  std::free(tree);
  return found;
}

Screenshot XSession::capture(xcb_window_t window, int x, int y, int width, int height) {
  Screenshot shot;
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, window, screen->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
      nullptr);
  if (!origin) return shot;
  // The rectangle must lie wholly on the screen, or the server answers with an error and the shot
  // stays 0 by 0.
  xcb_get_image_reply_t* image =
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, origin->dst_x, origin->dst_y,
                                        static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
                          nullptr);
  std::free(origin);
  // Xvfb's 24-bit screens store a pixel in 32 bits, low byte blue.
  if (image && xcb_get_image_data_length(image) == width * height * 4) {
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(static_cast<std::size_t>(width) * height);
    std::memcpy(shot.pixels.data(), xcb_get_image_data(image), shot.pixels.size() * 4);
    // The unused top byte is cleared so that comparing two screenshots compares colours only.
    for (std::uint32_t& pixel : shot.pixels) pixel &= 0x00FFFFFFu;
  }
  std::free(image);
  return shot;
}

void XSession::movePointerTo(xcb_window_t window, int x, int y) {
  xcb_translate_coordinates_reply_t* origin = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, window, screen->root, static_cast<std::int16_t>(x), static_cast<std::int16_t>(y)),
      nullptr);
  if (!origin) return;
  // Detail 0 makes the motion absolute, in root coordinates.
  xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, screen->root, origin->dst_x, origin->dst_y, 0);
  std::free(origin);
  sync();
}

void XSession::leftButton(bool down) {
  // Button events ignore the coordinates: the click lands wherever the pointer is, so call
  // movePointerTo() first.
  xcb_test_fake_input(c, down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, screen->root, 0, 0, 0);
  sync();
}

// The server handles one connection's requests in order, so the reply to this one proves the
// earlier ones are done.
void XSession::sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

}  // namespace vastrel::lv2test

// The editor inside a CLAP host's window. CLAP puts every GUI call on the main thread, and the
// editor's input, timer ticks and paints must happen there too: on Windows the host's message
// loop does it; on X11 the host lends its loop through timer-support (a tick every
// kPumpInterval) and posix-fd-support (our connection's descriptor, readable when input waits),
// and each of those calls pumps the editor once.
#include <cstdint>
#include <cstring>

#include "clap/vastrel_clap.h"
#include "editor/adeditor.h"
#include "toolkit/cframe.h"

namespace vastrel::clapfront {

using namespace clap;

namespace {

#if defined(_WIN32)
constexpr const char* kWindowApi = CLAP_WINDOW_API_WIN32;
constexpr bool kNeedsHostLoop = false;
#else
constexpr const char* kWindowApi = CLAP_WINDOW_API_X11;
constexpr bool kNeedsHostLoop = true;
#endif

/// How often the host's timer pumps the editor: below the editor's own 50 ms tick, so that
/// tick is never late by more than this, and often enough for a drag to follow the mouse.
constexpr std::uint32_t kPumpInterval = 20;

}  // namespace

bool VastrelClap::guiApiSupported(const char* api, bool isFloating) const {
  return effect && !isFloating && api && std::strcmp(api, kWindowApi) == 0;
}

bool VastrelClap::guiCreate(const char* api, bool isFloating) {
  if (!guiApiSupported(api, isFloating) || guiCreated) return false;
  const bool hostHasLoop = (hostTimers && hostTimers->register_timer && hostTimers->unregister_timer) ||
                           (hostFds && hostFds->register_fd && hostFds->unregister_fd);
  if (kNeedsHostLoop && !hostHasLoop) {
    log(CLAP_LOG_ERROR,
        "Vastrel: no editor, because the host offers neither clap.timer-support nor clap.posix-fd-support; "
        "an X11 editor gets its input, ticks and paints only through them");
    return false;
  }
  guiCreated = true;
  return true;
}

void VastrelClap::releaseGuiDrivers() {
  if (timerRegistered) hostTimers->unregister_timer(host, timerId);
  timerRegistered = false;
  timerId = CLAP_INVALID_ID;
  if (registeredFd >= 0) hostFds->unregister_fd(host, registeredFd);
  registeredFd = -1;
}

void VastrelClap::guiDestroy() {
  if (!guiCreated) return;
  releaseGuiDrivers();
  if (editor && editor->isEditorOpen()) editor->close();
  guiCreated = false;
}

bool VastrelClap::guiSize(std::uint32_t* width, std::uint32_t* height) const {
  vst::ERect* rect = nullptr;
  if (!editor || !width || !height || !editor->getRect(&rect) || !rect) return false;
  *width = static_cast<std::uint32_t>(rect->right - rect->left);
  *height = static_cast<std::uint32_t>(rect->bottom - rect->top);
  return true;
}

bool VastrelClap::guiSetSize(std::uint32_t width, std::uint32_t height) const {
  std::uint32_t w = 0, h = 0;
  return guiSize(&w, &h) && w == width && h == height;
}

bool VastrelClap::guiSetParent(const clap_window_t* window) {
  if (!guiCreated || !editor || !window || !window->api || std::strcmp(window->api, kWindowApi) != 0) return false;
#if defined(_WIN32)
  void* parent = window->win32;
#else
  void* parent = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window->x11));
#endif
  // A second parent moves the editor: the window is made anew in it.
  releaseGuiDrivers();
  if (!editor->open(parent)) return false;
  if (kNeedsHostLoop) {
    CFrame* frame = editor->getFrame();
    const int fd = frame ? frame->getEventFd() : -1;
    if (fd >= 0 && hostFds && hostFds->register_fd && hostFds->unregister_fd &&
        hostFds->register_fd(host, fd, CLAP_POSIX_FD_READ | CLAP_POSIX_FD_ERROR))
      registeredFd = fd;
    if (hostTimers && hostTimers->register_timer && hostTimers->unregister_timer &&
        hostTimers->register_timer(host, kPumpInterval, &timerId))
      timerRegistered = true;
    if (registeredFd < 0 && !timerRegistered) {
      // The host named the extensions but refused both: an editor nothing drives is no editor.
      log(CLAP_LOG_ERROR, "Vastrel: the host refused both a timer and our X connection's descriptor");
      editor->close();
      return false;
    }
    // What the server sent while the window was made sits in our connection's queue already,
    // where the descriptor will never show it: deliver it now.
    editor->idle();
  }
  return true;
}

void VastrelClap::onTimer(clap_id timer) {
  if (timerRegistered && timer == timerId && editor) editor->idle();
}

void VastrelClap::onFd(int fd, clap_posix_fd_flags_t /*flags*/) {
  if (registeredFd >= 0 && fd == registeredFd && editor) editor->idle();
}

}  // namespace vastrel::clapfront

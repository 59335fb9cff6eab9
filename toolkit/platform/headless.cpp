// The in-memory backend: the platform contract without a windowing system, for tests and for
// builds that have no screen. It keeps real state (windows with their parent, size, client,
// capture and invalid rectangles; timers on a clock the test advances) so that what the toolkit
// does with a window can be checked exactly.
#include "toolkit/platform/headless.h"

#include <algorithm>
#include <list>
#include <map>
#include <new>

#include "toolkit/cbitmap.h"

namespace vastrel::toolkit::platform {

struct Window {
  void* parent = nullptr;
  int width = 0;
  int height = 0;
  WindowClient* client = nullptr;
  bool capture = false;
  std::vector<IRect> invalid;
  // Set when a rectangle could not be recorded (out of memory): the whole window is then invalid.
  bool invalidAll = false;
};

struct Timer {
  std::uint32_t interval = 0;
  TimerClient* client = nullptr;
  std::uint64_t due = 0;
  std::uint64_t order = 0;
};

}  // namespace vastrel::toolkit::platform

namespace vastrel::toolkit {
namespace {

using platform::IRect;
using platform::Timer;
using platform::Window;

// Windows' own floor for timer intervals, so the headless timing matches the real backend's.
constexpr std::uint32_t kMinTimerInterval = 10;

// Node lists: each window and timer is one allocation, freed when it goes, and nothing stays
// allocated behind it (a vector's spare capacity would look like a leak to allocation counting).
struct State {
  std::list<Window> windows;
  std::list<Timer> timers;
  std::map<int, std::vector<unsigned char>> resources;
  std::uint64_t now = 0;
  std::uint64_t timerOrder = 0;
};

// Built on first use, so that static objects of other files may already use the backend.
State& state() {
  static State s;
  return s;
}

bool isLive(const Window* window) {
  if (!window) return false;
  const auto& list = state().windows;
  return std::any_of(list.begin(), list.end(), [&](const Window& w) { return &w == window; });
}

bool inside(const Window* window, int x, int y) { return x >= 0 && y >= 0 && x < window->width && y < window->height; }

Timer* nextDueTimer(std::uint64_t until) {
  Timer* next = nullptr;
  for (Timer& t : state().timers) {
    if (t.due > until) continue;
    if (!next || t.due < next->due || (t.due == next->due && t.order < next->order)) next = &t;
  }
  return next;
}

}  // namespace

namespace platform {

Window* createChildWindow(void* parent, int width, int height, WindowClient* client) {
  // A child window needs a parent, as it does on a real system.
  if (!parent || !client || width < 0 || height < 0) return nullptr;
  // Out of memory is a failure like any other here: the contract answers null, it does not throw.
  try {
    Window& window = state().windows.emplace_back();
    window.parent = parent;
    window.width = width;
    window.height = height;
    window.client = client;
    // A new window is invalid as a whole, as a shown window is before its first paint.
    window.invalidAll = width > 0 && height > 0;
    return &window;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void destroyWindow(Window* window) {
  state().windows.remove_if([&](const Window& w) { return &w == window; });
}

void* nativeHandle(Window* window) { return isLive(window) ? window : nullptr; }

int eventFd(Window* /*window*/) { return -1; }

void invalidateRect(Window* window, const IRect& rect) {
  if (!isLive(window)) return;
  const IRect cut = intersect(rect, {0, 0, window->width, window->height});
  if (cut.empty() || window->invalidAll) return;
  try {
    window->invalid.push_back(cut);
  } catch (const std::bad_alloc&) {
    window->invalidAll = true;
  }
}

void setMouseCapture(Window* window, bool capture) {
  if (isLive(window)) window->capture = capture;
}

Timer* startTimer(std::uint32_t intervalMs, TimerClient* client) {
  if (!client) return nullptr;
  try {
    Timer& timer = state().timers.emplace_back();
    timer.interval = std::max(intervalMs, kMinTimerInterval);
    timer.client = client;
    timer.due = state().now + timer.interval;
    timer.order = state().timerOrder++;
    return &timer;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

void stopTimer(Timer* timer) {
  state().timers.remove_if([&](const Timer& t) { return &t == timer; });
}

bool loadResource(int id, const unsigned char** data, std::size_t* size) {
  if (!data || !size) return false;
  const auto found = state().resources.find(id);
  if (found != state().resources.end()) {
    *data = found->second.data();
    *size = found->second.size();
    return !found->second.empty();
  }
  if (ResourceLookup lookup = resourceLookup()) return lookup(id, data, size);
  return false;
}

// Nothing is queued anywhere: the tests deliver input and advance the clock themselves.
void pumpEvents() {}

}  // namespace platform

namespace headless {

std::vector<Window*> liveWindows() {
  std::vector<Window*> list;
  for (Window& w : state().windows) list.push_back(&w);
  return list;
}

int liveWindowCount() { return static_cast<int>(state().windows.size()); }

Window* windowFromHandle(void* handle) {
  auto* window = static_cast<Window*>(handle);
  return isLive(window) ? window : nullptr;
}

void* parentOf(Window* window) { return isLive(window) ? window->parent : nullptr; }
int widthOf(Window* window) { return isLive(window) ? window->width : 0; }
int heightOf(Window* window) { return isLive(window) ? window->height : 0; }
platform::WindowClient* clientOf(Window* window) { return isLive(window) ? window->client : nullptr; }
bool hasCapture(Window* window) { return isLive(window) && window->capture; }

std::vector<IRect> invalidRects(Window* window) {
  if (!isLive(window)) return {};
  if (window->invalidAll) return {{0, 0, window->width, window->height}};
  return window->invalid;
}

PixelView paint(Window* window) {
  if (!isLive(window)) return {};
  IRect bounds;
  if (window->invalidAll) bounds = {0, 0, window->width, window->height};
  for (const IRect& r : window->invalid) {
    bounds = unite(bounds, r);
  }
  window->invalid.clear();
  window->invalidAll = false;
  return window->client->platformPaint(bounds);
}

std::uint32_t pixelAt(const PixelView& view, int x, int y) {
  if (!view.pixels || x < 0 || y < 0 || x >= view.width || y >= view.height) return 0;
  return view.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(view.stride) + static_cast<std::size_t>(x)];
}

void mouseDown(Window* window, int x, int y, std::uint32_t bits) {
  if (isLive(window) && inside(window, x, y)) window->client->platformMouseDown(x, y, bits);
}

void mouseMove(Window* window, int x, int y, std::uint32_t bits) {
  if (isLive(window) && (window->capture || inside(window, x, y))) window->client->platformMouseMoved(x, y, bits);
}

void mouseUp(Window* window, int x, int y, std::uint32_t bits) {
  if (isLive(window) && (window->capture || inside(window, x, y))) window->client->platformMouseUp(x, y, bits);
}

void mouseWheel(Window* window, int x, int y, float distance, std::uint32_t bits) {
  if (isLive(window) && inside(window, x, y)) window->client->platformMouseWheel(x, y, distance, bits);
}

void advanceClock(std::uint32_t ms) {
  const std::uint64_t until = state().now + ms;
  // Look the next due timer up afresh after every tick: the tick may have stopped or started timers.
  while (Timer* timer = nextDueTimer(until)) {
    state().now = timer->due;
    timer->due += timer->interval;
    timer->client->platformTimerFired();
  }
  state().now = until;
}

std::uint64_t clockMs() { return state().now; }

int liveTimerCount() { return static_cast<int>(state().timers.size()); }

std::vector<std::uint32_t> timerIntervals() {
  std::vector<std::uint32_t> list;
  for (const Timer& t : state().timers) list.push_back(t.interval);
  return list;
}

// New bytes may land where old ones were freed: bitmaps made after this decode what is there now.
void setResource(int id, std::vector<unsigned char> bytes) {
  state().resources[id] = std::move(bytes);
  forgetDecodedPictures();
}

void clearResources() {
  state().resources.clear();
  forgetDecodedPictures();
}

}  // namespace headless
}  // namespace vastrel::toolkit

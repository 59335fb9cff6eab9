// The Win32 backend in real windows: a child inside a stand-in host window, real input,
// the pixels the X server ends up showing, thread timers, resources and fonts.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/win32/desktop.h"
#include "toolkit/platform/platform.h"

namespace vastrel::test::win32 {
namespace {

namespace platform = toolkit::platform;
using platform::IRect;

/// Where the stand-in host window sits on the screen, and its size.
constexpr int kHostX = 100;
constexpr int kHostY = 100;
constexpr int kHostWidth = 300;
constexpr int kHostHeight = 200;
/// The child's client size, smaller than the host so there is room to drag outside it.
constexpr int kChildWidth = 200;
constexpr int kChildHeight = 150;

/// A colour that differs for neighbouring pixels and for each `seed`, so shifted, flipped or
/// stale copies show up.
std::uint32_t pattern(int x, int y, int seed) {
  const auto r = static_cast<std::uint32_t>((x * 5 + seed * 40) & 0xFF);
  const auto g = static_cast<std::uint32_t>((y * 7 + seed * 90) & 0xFF);
  const auto b = static_cast<std::uint32_t>((x ^ y ^ (seed * 0x55)) & 0xFF);
  return r << 16 | g << 8 | b;
}

/// One mouse callback as the client saw it.
struct MouseEvent {
  enum Kind { kDown, kMoved, kUp, kWheel };
  Kind kind;
  int x;
  int y;
  std::uint32_t bits;
  float distance = 0;
  bool operator==(const MouseEvent&) const = default;
};

/// Readable failures.
void PrintTo(const MouseEvent& e, std::ostream* os) {
  static const char* const kNames[] = {"down", "moved", "up", "wheel"};
  *os << kNames[e.kind] << "(" << e.x << "," << e.y << " bits 0x" << std::hex << e.bits << std::dec;
  if (e.kind == MouseEvent::kWheel) *os << " distance " << e.distance;
  *os << ")";
}

/// A rectangle as text, so a failed comparison shows all four edges.
std::string text(const IRect& r) {
  std::ostringstream out;
  out << "{" << r.left << "," << r.top << "," << r.right << "," << r.bottom << "}";
  return out.str();
}

/// Stands in for the frame: paints a known pattern and records every callback.
class RecordingClient : public platform::WindowClient {
public:
  RecordingClient(int width, int height) : width(width), height(height), pixels(width * height) { setPattern(0); }

  /// Fills the buffer with pattern `seed`, opaque.
  void setPattern(int seed) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) pixels[y * width + x] = 0xFF000000u | pattern(x, y, seed);
    }
  }

  void platformMouseDown(int x, int y, std::uint32_t bits) override {
    events.push_back({MouseEvent::kDown, x, y, bits});
    // The frame captures the mouse for the length of a press, as a knob drag needs.
    if (captureWhilePressed) platform::setMouseCapture(window, true);
  }
  void platformMouseMoved(int x, int y, std::uint32_t bits) override {
    events.push_back({MouseEvent::kMoved, x, y, bits});
  }
  void platformMouseUp(int x, int y, std::uint32_t bits) override {
    events.push_back({MouseEvent::kUp, x, y, bits});
    if (captureWhilePressed) platform::setMouseCapture(window, false);
  }
  void platformMouseWheel(int x, int y, float distance, std::uint32_t bits) override {
    events.push_back({MouseEvent::kWheel, x, y, bits, distance});
  }
  platform::PixelView platformPaint(const IRect& rect) override {
    paints.push_back(rect);
    if (!handOutPixels) return {};
    return {pixels.data(), viewWidth > 0 ? viewWidth : width, viewHeight > 0 ? viewHeight : height, width};
  }

  /// Whether an event of `kind` has arrived.
  bool saw(MouseEvent::Kind kind) const {
    for (const MouseEvent& e : events) {
      if (e.kind == kind) return true;
    }
    return false;
  }
  /// The events without the moves.
  std::vector<MouseEvent> pressesAndReleases() const {
    std::vector<MouseEvent> out;
    for (const MouseEvent& e : events) {
      if (e.kind != MouseEvent::kMoved) out.push_back(e);
    }
    return out;
  }

  const int width;
  const int height;
  std::vector<std::uint32_t> pixels;
  std::vector<MouseEvent> events;
  std::vector<IRect> paints;
  platform::Window* window = nullptr;
  bool captureWhilePressed = false;
  /// When false, platformPaint hands out an empty view, as a frame with no buffer would.
  bool handOutPixels = true;
  /// When set, the view claims fewer columns/rows than the buffer has.
  int viewWidth = 0;
  int viewHeight = 0;
};

/// Describes the first pixel of `screen` (a capture of `width` columns) that differs from
/// `expected(x, y)`, or "" when all match.
template <typename Expected>
std::string firstMismatch(const std::vector<std::uint32_t>& screen, int width, int height, Expected expected) {
  if (screen.size() != static_cast<std::size_t>(width) * height) return "capture failed";
  int count = 0;
  std::ostringstream first;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint32_t want = expected(x, y);
      const std::uint32_t got = screen[y * width + x];
      if (got != want && count++ == 0) {
        first << std::hex << "at " << std::dec << x << "," << y << std::hex << " screen 0x" << got << " want 0x"
              << want;
      }
    }
  }
  if (count == 0) return "";
  return std::to_string(count) + " pixels differ, first " + first.str();
}

/// One host window for every test that does not destroy it (see lastingHostWindow).
HostWindow& sharedHost() { return lastingHostWindow(kHostX, kHostY, kHostWidth, kHostHeight); }

/// A host window with one child made by the backend, painted once.
class ChildWindowTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_NE(host.handle(), nullptr) << displayHint();
    SetForegroundWindow(host.handle());
    window = platform::createChildWindow(host.handle(), kChildWidth, kChildHeight, &client);
    ASSERT_NE(window, nullptr);
    client.window = window;
    child = static_cast<HWND>(platform::nativeHandle(window));
    ASSERT_TRUE(pumpUntil([&] { return !client.paints.empty(); }, kWaitMs)) << "the first WM_PAINT never came";
  }

  void TearDown() override {
    if (window) platform::destroyWindow(window);
  }

  /// Puts the pointer on (x, y) and forgets whatever that produced.
  void pointAt(int x, int y) {
    ASSERT_TRUE(moveMouse(child, x, y)) << "pointer did not reach " << x << "," << y;
    pumpFor(50);
    client.events.clear();
  }

  /// Sends one mouse event and waits until the client saw `kind`.
  void sendAndWait(DWORD flags, MouseEvent::Kind kind, DWORD data = 0) {
    const std::size_t before = client.events.size();
    sendMouse(flags, data);
    const bool arrived = pumpUntil(
        [&] {
          for (std::size_t i = before; i < client.events.size(); ++i) {
            if (client.events[i].kind == kind) return true;
          }
          return false;
        },
        kWaitMs);
    ASSERT_TRUE(arrived) << "mouse event 0x" << std::hex << flags << " never reached the client";
  }

  /// Moves the pointer and waits for the matching move callback.
  void dragTo(int x, int y) {
    ASSERT_TRUE(moveMouse(child, x, y));
    const bool arrived = pumpUntil(
        [&] {
          return !client.events.empty() && client.events.back().kind == MouseEvent::kMoved &&
                 client.events.back().x == x && client.events.back().y == y;
        },
        kWaitMs);
    ASSERT_TRUE(arrived) << "no move to " << x << "," << y;
  }

  /// Repaints everything with pattern `seed` and waits until that reached the screen.
  void repaintAll(int seed) {
    client.setPattern(seed);
    client.paints.clear();
    platform::invalidateRect(window, IRect{0, 0, kChildWidth, kChildHeight});
    ASSERT_TRUE(pumpUntil([&] { return !client.paints.empty(); }, kWaitMs));
    client.paints.clear();
  }

  HostWindow& host = sharedHost();
  RecordingClient client{kChildWidth, kChildHeight};
  platform::Window* window = nullptr;
  HWND child = nullptr;
};

TEST_F(ChildWindowTest, SitsAtTheParentsOriginWithTheRequestedClientSize) {
  EXPECT_EQ(GetParent(child), host.handle());
  RECT client{};
  GetClientRect(child, &client);
  EXPECT_EQ(client.right, kChildWidth);
  EXPECT_EQ(client.bottom, kChildHeight);
  POINT origin{0, 0};
  MapWindowPoints(child, host.handle(), &origin, 1);
  EXPECT_EQ(origin.x, 0);
  EXPECT_EQ(origin.y, 0);
  const LONG_PTR style = GetWindowLongPtrW(child, GWL_STYLE);
  EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS), WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
  EXPECT_TRUE(IsWindowVisible(child));
}

TEST_F(ChildWindowTest, ScreenShowsTheClientsPixels) {
  const std::vector<std::uint32_t> screen = captureScreen(clientRectOnScreen(child)).pixels;
  EXPECT_EQ(firstMismatch(screen, kChildWidth, kChildHeight, [](int x, int y) { return pattern(x, y, 0); }), "");
}

TEST_F(ChildWindowTest, InvalidatedRectangleIsPaintedAndCopiedAlone) {
  struct Case {
    const char* name;
    IRect invalidated;
    IRect painted;
  };
  const Case cases[] = {
      {"inside", {50, 40, 90, 60}, {50, 40, 90, 60}},
      {"top row", {0, 0, kChildWidth, 1}, {0, 0, kChildWidth, 1}},
      {"last column", {kChildWidth - 1, 0, kChildWidth, kChildHeight}, {kChildWidth - 1, 0, kChildWidth, kChildHeight}},
      {"one pixel", {123, 77, 124, 78}, {123, 77, 124, 78}},
      {"past the edge", {150, 100, 400, 400}, {150, 100, kChildWidth, kChildHeight}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    repaintAll(0);
    client.setPattern(1);
    platform::invalidateRect(window, c.invalidated);
    ASSERT_TRUE(pumpUntil([&] { return !client.paints.empty(); }, kWaitMs));
    pumpFor(30);
    ASSERT_EQ(client.paints.size(), 1u);
    EXPECT_EQ(text(client.paints[0]), text(c.painted));
    // The new pattern inside the painted rectangle only: outside it the screen must still
    // show the old one, although the buffer holds the new one everywhere.
    const IRect p = c.painted;
    const std::vector<std::uint32_t> screen = captureScreen(clientRectOnScreen(child)).pixels;
    EXPECT_EQ(firstMismatch(screen, kChildWidth, kChildHeight,
                            [&](int x, int y) {
                              const bool inside = x >= p.left && x < p.right && y >= p.top && y < p.bottom;
                              return pattern(x, y, inside ? 1 : 0);
                            }),
              "");
  }
}

TEST_F(ChildWindowTest, WhatTheBufferDoesNotCoverIsBlack) {
  struct Case {
    const char* name;
    bool handOut;
    int viewWidth;
    int viewHeight;
  };
  const Case cases[] = {
      {"narrower and shorter view", true, 120, 70},
      {"no pixels at all", false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    repaintAll(0);
    client.setPattern(2);
    client.handOutPixels = c.handOut;
    client.viewWidth = c.viewWidth;
    client.viewHeight = c.viewHeight;
    platform::invalidateRect(window, IRect{0, 0, kChildWidth, kChildHeight});
    ASSERT_TRUE(pumpUntil([&] { return !client.paints.empty(); }, kWaitMs));
    const std::vector<std::uint32_t> screen = captureScreen(clientRectOnScreen(child)).pixels;
    EXPECT_EQ(firstMismatch(screen, kChildWidth, kChildHeight,
                            [&](int x, int y) {
                              const bool covered = c.handOut && x < c.viewWidth && y < c.viewHeight;
                              return covered ? pattern(x, y, 2) : 0u;
                            }),
              "");
    client.handOutPixels = true;
    client.viewWidth = 0;
    client.viewHeight = 0;
  }
}

TEST_F(ChildWindowTest, ButtonsArriveAtTheirClientPosition) {
  struct Case {
    const char* name;
    DWORD downFlag;
    DWORD upFlag;
    std::uint32_t bit;
    int x;
    int y;
  };
  const Case cases[] = {
      {"left", MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, platform::kLeftButton, 30, 40},
      {"middle", MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, platform::kMiddleButton, 0, 0},
      {"right", MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, platform::kRightButton, kChildWidth - 1, kChildHeight - 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pointAt(c.x, c.y);
    sendAndWait(c.downFlag, MouseEvent::kDown);
    sendAndWait(c.upFlag, MouseEvent::kUp);
    const std::vector<MouseEvent> want = {{MouseEvent::kDown, c.x, c.y, c.bit}, {MouseEvent::kUp, c.x, c.y, c.bit}};
    EXPECT_EQ(client.pressesAndReleases(), want);
    // A second press of the same button soon after would be a double click.
    pumpFor(600);
  }
}

TEST_F(ChildWindowTest, ModifierKeysTravelWithThePress) {
  struct Case {
    const char* name;
    WORD key;
    std::uint32_t bit;
  };
  const Case cases[] = {
      {"shift", VK_SHIFT, platform::kShiftKey},
      {"control", VK_CONTROL, platform::kControlKey},
      {"alt", VK_MENU, platform::kAltKey},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pointAt(60, 70);
    sendKey(c.key, true);
    pumpFor(30);
    sendAndWait(MOUSEEVENTF_LEFTDOWN, MouseEvent::kDown);
    sendAndWait(MOUSEEVENTF_LEFTUP, MouseEvent::kUp);
    sendKey(c.key, false);
    pumpFor(30);
    const std::vector<MouseEvent> want = {{MouseEvent::kDown, 60, 70, platform::kLeftButton | c.bit},
                                          {MouseEvent::kUp, 60, 70, platform::kLeftButton | c.bit}};
    EXPECT_EQ(client.pressesAndReleases(), want);
    pumpFor(600);
  }
}

TEST_F(ChildWindowTest, SecondQuickPressIsADoubleClick) {
  pointAt(80, 90);
  sendAndWait(MOUSEEVENTF_LEFTDOWN, MouseEvent::kDown);
  sendAndWait(MOUSEEVENTF_LEFTUP, MouseEvent::kUp);
  sendAndWait(MOUSEEVENTF_LEFTDOWN, MouseEvent::kDown);
  sendAndWait(MOUSEEVENTF_LEFTUP, MouseEvent::kUp);
  const std::uint32_t left = platform::kLeftButton;
  const std::vector<MouseEvent> want = {{MouseEvent::kDown, 80, 90, left},
                                        {MouseEvent::kUp, 80, 90, left},
                                        {MouseEvent::kDown, 80, 90, left | platform::kDoubleClick},
                                        {MouseEvent::kUp, 80, 90, left}};
  EXPECT_EQ(client.pressesAndReleases(), want);
  pumpFor(600);
}

TEST_F(ChildWindowTest, CapturedDragKeepsReportingOutsideTheWindow) {
  client.captureWhilePressed = true;
  pointAt(20, 30);
  sendAndWait(MOUSEEVENTF_LEFTDOWN, MouseEvent::kDown);
  dragTo(60, 80);
  dragTo(190, 140);
  // Past the child's right and bottom edges, over the host's own area.
  dragTo(250, 170);
  sendAndWait(MOUSEEVENTF_LEFTUP, MouseEvent::kUp);
  const std::uint32_t left = platform::kLeftButton;
  const std::vector<MouseEvent> want = {{MouseEvent::kDown, 20, 30, left},
                                        {MouseEvent::kMoved, 60, 80, left},
                                        {MouseEvent::kMoved, 190, 140, left},
                                        {MouseEvent::kMoved, 250, 170, left},
                                        {MouseEvent::kUp, 250, 170, left}};
  EXPECT_EQ(client.events, want);
  EXPECT_EQ(GetCapture(), nullptr);

  // Released: moves over the host no longer reach the child.
  client.events.clear();
  ASSERT_TRUE(moveMouse(child, 260, 180));
  pumpFor(200);
  EXPECT_TRUE(client.events.empty());
}

TEST_F(ChildWindowTest, WheelReportsNotchesAtThePointer) {
  // The press gives the child the focus that wheel messages follow.
  pointAt(50, 60);
  sendAndWait(MOUSEEVENTF_LEFTDOWN, MouseEvent::kDown);
  sendAndWait(MOUSEEVENTF_LEFTUP, MouseEvent::kUp);
  EXPECT_EQ(GetFocus(), child);
  struct Case {
    int delta;
    float notches;
  };
  for (const Case c : {Case{WHEEL_DELTA, 1.0f}, Case{-2 * WHEEL_DELTA, -2.0f}, Case{WHEEL_DELTA / 2, 0.5f}}) {
    SCOPED_TRACE(c.delta);
    client.events.clear();
    sendAndWait(MOUSEEVENTF_WHEEL, MouseEvent::kWheel, static_cast<DWORD>(c.delta));
    const std::vector<MouseEvent> want = {{MouseEvent::kWheel, 50, 60, 0, c.notches}};
    EXPECT_EQ(client.events, want);
  }
}

TEST_F(ChildWindowTest, PressFromTheXServerArrives) {
  // The same press as a user's, entering through wine's X11 driver instead of its server.
  const POINT screen = toScreen(child, 111, 99);
  std::wstring command =
      L"/usr/bin/xdotool mousemove " + std::to_wstring(screen.x) + L" " + std::to_wstring(screen.y) + L" click 1";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    GTEST_SKIP() << "xdotool cannot be started here (only wine runs host programs)";
  }
  // Wine hands out no process handle for a host program, so there is nothing to wait on
  // but the click itself.
  if (process.hThread) CloseHandle(process.hThread);
  if (process.hProcess) CloseHandle(process.hProcess);
  ASSERT_TRUE(pumpUntil([&] { return client.saw(MouseEvent::kUp); }, 10000)) << "xdotool's click never arrived";
  const std::vector<MouseEvent> want = {{MouseEvent::kDown, 111, 99, platform::kLeftButton},
                                        {MouseEvent::kUp, 111, 99, platform::kLeftButton}};
  EXPECT_EQ(client.pressesAndReleases(), want);
  pumpFor(600);
}

TEST_F(ChildWindowTest, DestroyIsImmediateAndNothingReachesTheClientAfterwards) {
  platform::invalidateRect(window, IRect{0, 0, kChildWidth, kChildHeight});
  platform::destroyWindow(window);
  window = nullptr;
  EXPECT_FALSE(IsWindow(child));
  client.events.clear();
  client.paints.clear();
  ASSERT_TRUE(moveMouse(host.handle(), 40, 40));
  sendMouse(MOUSEEVENTF_LEFTDOWN);
  sendMouse(MOUSEEVENTF_LEFTUP);
  pumpFor(300);
  EXPECT_TRUE(client.paints.empty());
  EXPECT_TRUE(client.events.empty());
  pumpFor(600);
}

/// The child class's registered name, read from a live window of it.
std::wstring classNameOf(platform::Window* window) {
  wchar_t name[128] = {};
  GetClassNameW(static_cast<HWND>(platform::nativeHandle(window)), name, 128);
  return name;
}

/// Whether `name` is a registered class of `module`.
bool classRegistered(HINSTANCE module, const std::wstring& name) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  return GetClassInfoExW(module, name.c_str(), &wc) != 0;
}

/// Upper-case hexadecimal of a handle, as a class name would carry it.
std::wstring hexOf(const void* handle) {
  std::wostringstream out;
  out << std::hex << std::uppercase << reinterpret_cast<std::uintptr_t>(handle);
  return out.str();
}

TEST(WindowClass, IsSharedByLiveWindowsAndUnregisteredWithTheLast) {
  HostWindow& host = sharedHost();
  ASSERT_NE(host.handle(), nullptr) << displayHint();
  const HINSTANCE exe = GetModuleHandleW(nullptr);
  RecordingClient first(10, 10);
  RecordingClient second(10, 10);
  platform::Window* a = platform::createChildWindow(host.handle(), 10, 10, &first);
  platform::Window* b = platform::createChildWindow(host.handle(), 10, 10, &second);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::wstring name = classNameOf(a);
  EXPECT_EQ(classNameOf(b), name);
  // Unique per module and per pointer size, so no other plug-in's class can be taken.
  EXPECT_NE(name.find(hexOf(exe)), std::wstring::npos) << std::string(name.begin(), name.end());
  EXPECT_NE(name.find(sizeof(void*) == 8 ? L"64" : L"32"), std::wstring::npos);
  EXPECT_TRUE(classRegistered(exe, name));

  platform::destroyWindow(a);
  EXPECT_TRUE(classRegistered(exe, name)) << "unregistered while a window still used it";
  platform::destroyWindow(b);
  EXPECT_FALSE(classRegistered(exe, name));

  // And it comes back for the next editor.
  platform::Window* again = platform::createChildWindow(host.handle(), 10, 10, &first);
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(classRegistered(exe, name));
  platform::destroyWindow(again);
  EXPECT_FALSE(classRegistered(exe, name));
}

TEST(WindowClass, HostDestroyingItsWindowFirstLeavesAHarmlessHandleAndNoClass) {
  HostWindow host(kHostX, kHostY, kHostWidth, kHostHeight);
  ASSERT_NE(host.handle(), nullptr) << displayHint();
  RecordingClient client(10, 10);
  platform::Window* window = platform::createChildWindow(host.handle(), 10, 10, &client);
  ASSERT_NE(window, nullptr);
  const auto child = static_cast<HWND>(platform::nativeHandle(window));
  const std::wstring name = classNameOf(window);
  host.destroy();
  EXPECT_FALSE(IsWindow(child));
  EXPECT_EQ(platform::nativeHandle(window), nullptr);
  client.paints.clear();
  platform::invalidateRect(window, IRect{0, 0, 10, 10});
  platform::setMouseCapture(window, true);
  pumpFor(100);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_TRUE(client.paints.empty());
  platform::destroyWindow(window);
  EXPECT_FALSE(classRegistered(GetModuleHandleW(nullptr), name));
}

/// Messages that reached the decoy class below.
int decoyMessages = 0;

/// Window procedure of a class left over under the backend's name.
LRESULT CALLBACK decoyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  ++decoyMessages;
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(WindowClass, ALeftOverClassOfTheSameNameIsReplaced) {
  HostWindow& host = sharedHost();
  ASSERT_NE(host.handle(), nullptr) << displayHint();
  RecordingClient client(10, 10);
  platform::Window* first = platform::createChildWindow(host.handle(), 10, 10, &client);
  ASSERT_NE(first, nullptr);
  const std::wstring name = classNameOf(first);
  platform::destroyWindow(first);
  // What an earlier load of the module at the same address can leave: its class, whose
  // window procedure is gone with the code it pointed to.
  WNDCLASSEXW decoy{};
  decoy.cbSize = sizeof(decoy);
  decoy.lpfnWndProc = decoyProc;
  decoy.hInstance = GetModuleHandleW(nullptr);
  decoy.lpszClassName = name.c_str();
  ASSERT_NE(RegisterClassExW(&decoy), 0);
  decoyMessages = 0;

  platform::Window* window = platform::createChildWindow(host.handle(), 10, 10, &client);
  ASSERT_NE(window, nullptr);
  client.paints.clear();
  platform::invalidateRect(window, IRect{0, 0, 10, 10});
  EXPECT_TRUE(pumpUntil([&] { return !client.paints.empty(); }, kWaitMs));
  EXPECT_EQ(decoyMessages, 0);
  platform::destroyWindow(window);
  EXPECT_FALSE(classRegistered(GetModuleHandleW(nullptr), name));
}

/// Records a module handle for one test and puts the previous one back however it ends.
class RecordedModule {
public:
  explicit RecordedModule(void* module) : previous(platform::moduleHandle()) { platform::setModuleHandle(module); }
  ~RecordedModule() { platform::setModuleHandle(previous); }
  RecordedModule(const RecordedModule&) = delete;
  RecordedModule& operator=(const RecordedModule&) = delete;

private:
  void* previous;
};

/// The stand-in plug-in DLL built beside this program (test_module.cpp).
constexpr wchar_t kTestModule[] = L"win32_test_module.dll";

/// The bytes of resource `id` as the backend finds them, or "(missing)".
std::string resourceText(int id) {
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  if (!platform::loadResource(id, &data, &size)) return "(missing)";
  return std::string(reinterpret_cast<const char*>(data), size);
}

TEST(WindowClass, ClassAndResourcesLiveInTheRecordedModule) {
  HostWindow& host = sharedHost();
  ASSERT_NE(host.handle(), nullptr) << displayHint();
  const HMODULE module = LoadLibraryW(kTestModule);
  ASSERT_NE(module, nullptr) << "cannot load " << std::string(kTestModule, kTestModule + std::size(kTestModule) - 1);
  std::wstring name;
  {
    const RecordedModule recorded(module);
    EXPECT_EQ(platform::moduleHandle(), module);
    EXPECT_EQ(resourceText(300), "module");
    RecordingClient client(10, 10);
    platform::Window* window = platform::createChildWindow(host.handle(), 10, 10, &client);
    ASSERT_NE(window, nullptr);
    name = classNameOf(window);
    EXPECT_NE(name.find(hexOf(module)), std::wstring::npos);
    EXPECT_TRUE(classRegistered(module, name));
    platform::destroyWindow(window);
    EXPECT_FALSE(classRegistered(module, name));
  }
  // Nothing of the backend holds the module any more: it unloads.
  EXPECT_TRUE(FreeLibrary(module));
  EXPECT_EQ(GetModuleHandleW(kTestModule), nullptr);
  // Without a recorded handle the executable is searched.
  EXPECT_EQ(platform::moduleHandle(), nullptr);
  EXPECT_EQ(resourceText(300).substr(0, 4), "\x89PNG");
}

TEST(ChildWindow, NeedsARealParentAndClient) {
  RecordingClient client(10, 10);
  EXPECT_EQ(platform::createChildWindow(nullptr, 10, 10, &client), nullptr);
  EXPECT_EQ(platform::createChildWindow(sharedHost().handle(), 10, 10, nullptr), nullptr);
  // A handle that is no window (any more): what a host passes after closing its window.
  HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(gone, nullptr) << displayHint();
  DestroyWindow(gone);
  EXPECT_EQ(platform::createChildWindow(gone, 10, 10, &client), nullptr);
}

/// Counts its ticks and the thread they came on; can stop its own timer from a tick.
class CountingTimerClient : public platform::TimerClient {
public:
  void platformTimerFired() override {
    ++ticks;
    if (GetCurrentThreadId() != expectedThread) ++ticksOnOtherThreads;
    if (stopOnTick && timer) {
      platform::stopTimer(timer);
      timer = nullptr;
    }
  }
  int ticks = 0;
  int ticksOnOtherThreads = 0;
  DWORD expectedThread = GetCurrentThreadId();
  platform::Timer* timer = nullptr;
  bool stopOnTick = false;
};

TEST(ThreadTimer, FiresThroughTheMessageLoopUntilStopped) {
  CountingTimerClient client;
  platform::Timer* timer = platform::startTimer(20, &client);
  ASSERT_NE(timer, nullptr);
  // Ticks are messages: without a pump none arrive, however long the thread waits.
  Sleep(120);
  EXPECT_EQ(client.ticks, 0);
  EXPECT_TRUE(pumpUntil([&] { return client.ticks >= 3; }, kWaitMs)) << "ticks seen: " << client.ticks;
  platform::stopTimer(timer);
  const int ticksAtStop = client.ticks;
  pumpFor(300);
  EXPECT_EQ(client.ticks, ticksAtStop);
  EXPECT_EQ(client.ticksOnOtherThreads, 0);
}

TEST(ThreadTimer, TimersAreIndependent) {
  CountingTimerClient fast;
  CountingTimerClient slow;
  platform::Timer* fastTimer = platform::startTimer(10, &fast);
  platform::Timer* slowTimer = platform::startTimer(150, &slow);
  ASSERT_NE(fastTimer, nullptr);
  ASSERT_NE(slowTimer, nullptr);
  pumpFor(400);
  EXPECT_GT(fast.ticks, slow.ticks);
  EXPECT_GE(slow.ticks, 1);
  platform::stopTimer(fastTimer);
  const int fastAtStop = fast.ticks;
  const int slowAtStop = slow.ticks;
  EXPECT_TRUE(pumpUntil([&] { return slow.ticks >= slowAtStop + 2; }, kWaitMs));
  EXPECT_EQ(fast.ticks, fastAtStop);
  platform::stopTimer(slowTimer);
}

TEST(ThreadTimer, MayBeStoppedFromItsOwnTick) {
  CountingTimerClient client;
  client.stopOnTick = true;
  client.timer = platform::startTimer(10, &client);
  ASSERT_NE(client.timer, nullptr);
  EXPECT_TRUE(pumpUntil([&] { return client.ticks >= 1; }, kWaitMs));
  pumpFor(200);
  EXPECT_EQ(client.ticks, 1);
}

TEST(ThreadTimer, NeedsAClient) { EXPECT_EQ(platform::startTimer(10, nullptr), nullptr); }

/// Big-endian 32-bit word at `at`.
std::uint32_t bigEndian32(const unsigned char* at) {
  return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 | at[3];
}

/// Big-endian 16-bit word at `at`.
std::uint32_t bigEndian16(const unsigned char* at) { return std::uint32_t{at[0]} << 8 | at[1]; }

TEST(ModuleResource, LoadsExactlyTheBytesOfAnId) {
  // 300 is this program's own small resource (test_resource.rc).
  const unsigned char* data = nullptr;
  std::size_t size = 0;
  ASSERT_TRUE(platform::loadResource(300, &data, &size));
  const unsigned char want[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 'v', 'a', 's', 't', 'r', 'e', 'l'};
  ASSERT_EQ(size, sizeof(want));
  EXPECT_EQ(std::memcmp(data, want, size), 0);
}

TEST(ModuleResource, MissingOrImpossibleIdsAreRefused) {
  for (const int id : {301, 0, -1, 0x10000, 0x7FFFFFFF}) {
    SCOPED_TRACE(id);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(1);
    std::size_t size = 99;
    EXPECT_FALSE(platform::loadResource(id, &data, &size));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(size, 0u);
  }
  std::size_t size = 0;
  const unsigned char* data = nullptr;
  EXPECT_FALSE(platform::loadResource(300, nullptr, &size));
  EXPECT_FALSE(platform::loadResource(300, &data, nullptr));
}

TEST(ModuleResource, ThePicturesArePngsOfTheirSizes) {
  struct Case {
    int id;
    std::uint32_t width;
    std::uint32_t height;
  };
  for (const Case c : {Case{128, 171, 149}, Case{129, 55, 114}, Case{130, 32, 3840}, Case{131, 171, 149}}) {
    SCOPED_TRACE(c.id);
    const unsigned char* data = nullptr;
    std::size_t size = 0;
    ASSERT_TRUE(platform::loadResource(c.id, &data, &size));
    ASSERT_GT(size, 24u);
    EXPECT_EQ(std::memcmp(data, "\x89PNG\r\n\x1a\n", 8), 0);
    EXPECT_EQ(std::memcmp(data + 12, "IHDR", 4), 0);
    EXPECT_EQ(bigEndian32(data + 16), c.width);
    EXPECT_EQ(bigEndian32(data + 20), c.height);
  }
}

/// "" if `font` is a whole TrueType/OpenType file (or collection) whose table directory
/// lies inside the bytes and has what a rasteriser needs; else what is wrong.
std::string checkFontFile(const std::vector<unsigned char>& font) {
  if (font.size() < 12) return "too short";
  std::size_t face = 0;
  if (bigEndian32(font.data()) == 0x74746366) {  // 'ttcf': the first face's directory
    if (font.size() < 16) return "collection header cut";
    face = bigEndian32(font.data() + 12);
  }
  if (face + 12 > font.size()) return "face directory outside the data";
  const std::uint32_t version = bigEndian32(font.data() + face);
  if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565) return "not a font file";
  const std::uint32_t tables = bigEndian16(font.data() + face + 4);
  if (face + 12 + 16 * std::size_t{tables} > font.size()) return "table directory cut";
  std::string tags;
  for (std::uint32_t i = 0; i < tables; ++i) {
    const unsigned char* record = font.data() + face + 12 + 16 * i;
    const std::uint64_t end = std::uint64_t{bigEndian32(record + 8)} + bigEndian32(record + 12);
    if (end > font.size()) return "table " + std::string(record, record + 4) + " lies outside the data";
    tags.append(reinterpret_cast<const char*>(record), 4).push_back(' ');
  }
  for (const char* needed : {"cmap", "head", "hmtx"}) {
    if (tags.find(needed) == std::string::npos) return std::string("no ") + needed + " table";
  }
  if (tags.find("glyf") == std::string::npos && tags.find("CFF ") == std::string::npos) return "no outlines";
  return "";
}

TEST(FontData, ArialIsAWholeOutlineFont) {
  const std::vector<unsigned char> font = platform::loadFontData("Arial");
  ASSERT_FALSE(font.empty());
  EXPECT_EQ(checkFontFile(font), "");
}

TEST(FontData, UnknownFamilyGivesTheClosestFont) {
  const std::vector<unsigned char> font = platform::loadFontData("No Such Family Vastrel");
  ASSERT_FALSE(font.empty());
  EXPECT_EQ(checkFontFile(font), "");
  EXPECT_TRUE(platform::loadFontData(nullptr).empty());
}

}  // namespace
}  // namespace vastrel::test::win32

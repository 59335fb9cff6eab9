// Win32 backend: one child window class per module, GDI copies of the frame's pixel buffer,
// thread timers and PNG resources of the module. Every HWND and HDC stays inside this file.
#include <windows.h>
#include <windowsx.h>

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "toolkit/platform/platform.h"

namespace vastrel::toolkit::platform {

/// Backend state of one child window; reached from the HWND through GWLP_USERDATA.
struct Window {
  HWND hwnd = nullptr;
  WindowClient* client = nullptr;
};

/// Backend state of one thread timer; found again from the id SetTimer hands out.
struct Timer {
  UINT_PTR id = 0;
  TimerClient* client = nullptr;
};

namespace {

/// Class registration shared by all windows of the module; hosts may open editors on
/// more than one thread, so the count and the name are guarded.
struct ClassRegistry {
  std::mutex mutex;
  int liveWindows = 0;
  HINSTANCE instance = nullptr;
  wchar_t name[64] = {};
};

/// The module's one registry.
ClassRegistry& classRegistry() {
  static ClassRegistry registry;
  return registry;
}

/// Timer ids of this process to their timers. Ticks and stops happen on the owning thread,
/// but two editors on two threads can share the table.
struct TimerTable {
  std::mutex mutex;
  std::unordered_map<UINT_PTR, Timer*> byId;
};

/// The module's one timer table.
TimerTable& timerTable() {
  static TimerTable table;
  return table;
}

/// Where window classes and resources live: the plug-in's module, else the executable.
HINSTANCE currentInstance() {
  if (void* module = moduleHandle()) return static_cast<HINSTANCE>(module);
  return GetModuleHandleW(nullptr);
}

/// Appends `value` in upper-case hexadecimal at `out`, returns the end.
wchar_t* appendHex(wchar_t* out, std::uintptr_t value) {
  constexpr wchar_t kDigits[] = L"0123456789ABCDEF";
  for (int shift = static_cast<int>(sizeof(value) * 8) - 4; shift >= 0; shift -= 4) {
    *out++ = kDigits[(value >> shift) & 0xF];
  }
  return out;
}

/// "VastrelFrame<module in hex>_<pointer bits>": two builds of the plug-in, or a 32- and a
/// 64-bit copy bridged into one host, never fight over one class.
void makeClassName(HINSTANCE instance, wchar_t (&name)[64]) {
  constexpr wchar_t kPrefix[] = L"VastrelFrame";
  wchar_t* out = name;
  for (const wchar_t* c = kPrefix; *c; ++c) *out++ = *c;
  out = appendHex(out, reinterpret_cast<std::uintptr_t>(instance));
  *out++ = L'_';
  if (sizeof(void*) == 8) {
    *out++ = L'6';
    *out++ = L'4';
  } else {
    *out++ = L'3';
    *out++ = L'2';
  }
  *out = 0;
}

/// The window procedure of the class, defined below.
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

/// Registers the class for the first window, counts the others; false if registration failed.
bool acquireClass(const wchar_t** name, HINSTANCE* instance) {
  ClassRegistry& registry = classRegistry();
  std::lock_guard lock(registry.mutex);
  if (registry.liveWindows == 0) {
    registry.instance = currentInstance();
    makeClassName(registry.instance, registry.name);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Double clicks arrive as their own messages only with CS_DBLCLKS.
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = windowProc;
    wc.hInstance = registry.instance;
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = registry.name;
    // Classes of a DLL outlive it: one left by an earlier load at the same address would
    // carry a stale window procedure, so it is replaced rather than reused.
    if (!RegisterClassExW(&wc)) {
      if (GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return false;
      if (!UnregisterClassW(registry.name, registry.instance) || !RegisterClassExW(&wc)) return false;
    }
  }
  ++registry.liveWindows;
  *name = registry.name;
  *instance = registry.instance;
  return true;
}

/// Drops one window; the last one unregisters the class so the module can unload.
void releaseClass() {
  ClassRegistry& registry = classRegistry();
  std::lock_guard lock(registry.mutex);
  if (registry.liveWindows == 0) return;
  if (--registry.liveWindows == 0) UnregisterClassW(registry.name, registry.instance);
}

/// Mouse buttons and modifiers of a message's key-state word, Alt from the keyboard state.
std::uint32_t inputBits(WPARAM keyState) {
  std::uint32_t bits = 0;
  if (keyState & MK_LBUTTON) bits |= kLeftButton;
  if (keyState & MK_MBUTTON) bits |= kMiddleButton;
  if (keyState & MK_RBUTTON) bits |= kRightButton;
  if (keyState & MK_SHIFT) bits |= kShiftKey;
  if (keyState & MK_CONTROL) bits |= kControlKey;
  if (GetKeyState(VK_MENU) < 0) bits |= kAltKey;
  return bits;
}

/// What a button message means to the client.
struct ButtonMessage {
  UINT message;
  std::uint32_t button;
  bool down;
  bool doubleClick;
};

/// The button messages; a double click replaces the second press.
constexpr ButtonMessage kButtonMessages[] = {
    {WM_LBUTTONDOWN, kLeftButton, true, false},   {WM_LBUTTONUP, kLeftButton, false, false},
    {WM_LBUTTONDBLCLK, kLeftButton, true, true},  {WM_MBUTTONDOWN, kMiddleButton, true, false},
    {WM_MBUTTONUP, kMiddleButton, false, false},  {WM_MBUTTONDBLCLK, kMiddleButton, true, true},
    {WM_RBUTTONDOWN, kRightButton, true, false},  {WM_RBUTTONUP, kRightButton, false, false},
    {WM_RBUTTONDBLCLK, kRightButton, true, true},
};

/// The entry for `message`, null if it is no button message.
const ButtonMessage* findButtonMessage(UINT message) {
  for (const ButtonMessage& entry : kButtonMessages) {
    if (entry.message == message) return &entry;
  }
  return nullptr;
}

/// Presses and releases. A release's key state no longer holds the released button; it is
/// added so the client can tell which button went up.
void handleButton(Window* window, const ButtonMessage& entry, WPARAM wParam, LPARAM lParam) {
  const int x = GET_X_LPARAM(lParam);
  const int y = GET_Y_LPARAM(lParam);
  std::uint32_t bits = inputBits(wParam) | entry.button;
  if (entry.doubleClick) bits |= kDoubleClick;
  if (entry.down) {
    // Wheel messages go to the focus window.
    if (GetFocus() != window->hwnd) SetFocus(window->hwnd);
    window->client->platformMouseDown(x, y, bits);
  } else {
    window->client->platformMouseUp(x, y, bits);
  }
}

/// Wheel messages carry screen coordinates and a distance in 1/WHEEL_DELTA notches.
void handleWheel(Window* window, WPARAM wParam, LPARAM lParam) {
  POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
  ScreenToClient(window->hwnd, &point);
  const float distance = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
  window->client->platformMouseWheel(point.x, point.y, distance, inputBits(GET_KEYSTATE_WPARAM(wParam)));
}

/// Copies `dirty` from the client's buffer. Whatever the buffer does not cover is painted
/// black rather than left as stale screen contents.
void copyToDevice(HDC dc, const PixelView& view, const IRect& dirty) {
  IRect area;
  if (view.pixels && view.width > 0 && view.height > 0 && view.stride >= view.width) {
    area = intersect(dirty, IRect{0, 0, view.width, view.height});
  }
  if (area.empty() || !(area == dirty)) {
    RECT whole{dirty.left, dirty.top, dirty.right, dirty.bottom};
    FillRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
  if (area.empty()) return;
  // The DIB starts at the first dirty row and is exactly as tall as the dirty area, so the
  // source row is 0 however GDI counts rows of a top-down bitmap. The words are 0xAARRGGBB,
  // i.e. B, G, R, A in memory, as a 32-bit BI_RGB DIB wants; the frame is opaque, alpha unused.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = view.stride;
  info.bmiHeader.biHeight = -area.height();
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  const std::uint32_t* firstRow = view.pixels + static_cast<std::size_t>(area.top) * view.stride;
  SetDIBitsToDevice(dc, area.left, area.top, area.width(), area.height(), area.left, 0, 0, area.height(), firstRow,
                    &info, DIB_RGB_COLORS);
}

/// Asks the client for the invalid rectangle and puts it on the screen.
void handlePaint(Window* window) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window->hwnd, &ps);
  if (!dc) return;
  const IRect dirty{ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom};
  if (!dirty.empty()) copyToDevice(dc, window->client->platformPaint(dirty), dirty);
  EndPaint(window->hwnd, &ps);
}

/// Routes the messages of one window to its client.
LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // Bound before any other message, so even creation-time messages find their window.
    auto* window = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    window->hwnd = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  auto* window = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!window) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (const ButtonMessage* button = findButtonMessage(message)) {
    handleButton(window, *button, wParam, lParam);
    return 0;
  }
  switch (message) {
    case WM_ERASEBKGND:
      // Every pixel is painted from the buffer; erasing first would only flicker.
      return 1;
    case WM_PAINT:
      handlePaint(window);
      return 0;
    case WM_MOUSEMOVE:
      window->client->platformMouseMoved(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam), inputBits(wParam));
      return 0;
    case WM_MOUSEWHEEL:
      handleWheel(window, wParam, lParam);
      return 0;
    case WM_NCDESTROY:
      // The host destroyed its window (and ours with it) before closing the editor: later
      // calls on this Window find no HWND and do nothing.
      SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
      window->hwnd = nullptr;
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

/// Delivers a tick to the timer's client; ids already stopped are dropped.
VOID CALLBACK timerProc(HWND, UINT, UINT_PTR id, DWORD) {
  TimerClient* client = nullptr;
  {
    TimerTable& table = timerTable();
    std::lock_guard lock(table.mutex);
    auto found = table.byId.find(id);
    if (found != table.byId.end()) client = found->second->client;
  }
  // Called unlocked: the client may stop this or another timer from its tick.
  if (client) client->platformTimerFired();
}

}  // namespace

Window* createChildWindow(void* parent, int width, int height, WindowClient* client) {
  if (!parent || !client || !IsWindow(static_cast<HWND>(parent))) return nullptr;
  const wchar_t* className = nullptr;
  HINSTANCE instance = nullptr;
  if (!acquireClass(&className, &instance)) return nullptr;
  auto* window = new Window;
  window->client = client;
  HWND hwnd = CreateWindowExW(0, className, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width > 0 ? width : 0,
                              height > 0 ? height : 0, static_cast<HWND>(parent), nullptr, instance, window);
  if (!hwnd) {
    delete window;
    releaseClass();
    return nullptr;
  }
  return window;
}

void destroyWindow(Window* window) {
  if (!window) return;
  if (HWND hwnd = window->hwnd) {
    // Unbound first: the messages DestroyWindow sends no longer reach the client.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);
  }
  delete window;
  releaseClass();
}

void* nativeHandle(Window* window) { return window ? window->hwnd : nullptr; }

int eventFd(Window* /*window*/) { return -1; }

void invalidateRect(Window* window, const IRect& rect) {
  if (!window || !window->hwnd || rect.empty()) return;
  RECT r{rect.left, rect.top, rect.right, rect.bottom};
  InvalidateRect(window->hwnd, &r, FALSE);
}

void setMouseCapture(Window* window, bool capture) {
  if (!window || !window->hwnd) return;
  if (capture) {
    SetCapture(window->hwnd);
  } else if (GetCapture() == window->hwnd) {
    ReleaseCapture();
  }
}

Timer* startTimer(std::uint32_t intervalMs, TimerClient* client) {
  if (!client) return nullptr;
  // A thread timer without a window: its WM_TIMER comes through whichever message loop this
  // thread runs (the host's), and DispatchMessage calls timerProc.
  const UINT_PTR id = SetTimer(nullptr, 0, intervalMs, timerProc);
  if (id == 0) return nullptr;
  auto* timer = new Timer{id, client};
  TimerTable& table = timerTable();
  std::lock_guard lock(table.mutex);
  table.byId[id] = timer;
  return timer;
}

void stopTimer(Timer* timer) {
  if (!timer) return;
  KillTimer(nullptr, timer->id);
  {
    TimerTable& table = timerTable();
    std::lock_guard lock(table.mutex);
    auto found = table.byId.find(timer->id);
    if (found != table.byId.end() && found->second == timer) table.byId.erase(found);
  }
  delete timer;
}

bool loadResource(int id, const unsigned char** data, std::size_t* size) {
  if (!data || !size) return false;
  *data = nullptr;
  *size = 0;
  // Integer resource names are 16 bits; anything else would be read as a string pointer.
  if (id <= 0 || id > 0xFFFF) return false;
  HMODULE module = currentInstance();
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), L"PNG");
  if (!info) return false;
  HGLOBAL handle = LoadResource(module, info);
  if (!handle) return false;
  const void* bytes = LockResource(handle);
  const DWORD length = SizeofResource(module, info);
  if (!bytes || length == 0) return false;
  *data = static_cast<const unsigned char*>(bytes);
  *size = length;
  return true;
}

void pumpEvents() {}

}  // namespace vastrel::toolkit::platform

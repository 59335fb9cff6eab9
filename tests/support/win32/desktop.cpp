#include "tests/support/win32/desktop.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace vastrel::test::win32 {

namespace {

/// Class name of the stand-in host window.
constexpr wchar_t kHostClass[] = L"VastrelTestHost";

/// The host window paints nothing of its own beyond its white background, so any part of it
/// that the window under test does not cover shows up white in a capture.
LRESULT CALLBACK hostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

/// Registers the host class once per process.
void registerHostClass() {
  static const bool registered = [] {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = hostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    wc.lpszClassName = kHostClass;
    return RegisterClassExW(&wc) != 0;
  }();
  (void)registered;
}

/// Dispatches what is queued now.
void dispatchPending() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

BOOL CALLBACK collectWindow(HWND hwnd, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(hwnd);
  return TRUE;
}

}  // namespace

bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  for (;;) {
    dispatchPending();
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    const ULONGLONG left = end - now;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left < 5 ? left : 5), QS_ALLINPUT);
  }
}

void pumpFor(int ms) {
  pumpUntil([] { return false; }, ms);
}

bool settle(int timeoutMs) {
  // Timer messages are left out: the editor's timer always has one due sooner or later.
  constexpr UINT kWaiting = QS_INPUT | QS_POSTMESSAGE | QS_SENDMESSAGE | QS_PAINT;
  return pumpUntil([] { return HIWORD(GetQueueStatus(kWaiting)) == 0; }, timeoutMs);
}

POINT toScreen(HWND hwnd, int x, int y) {
  POINT point{x, y};
  ClientToScreen(hwnd, &point);
  return point;
}

RECT clientRectOnScreen(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const POINT origin = toScreen(hwnd, 0, 0);
  return RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

HostWindow::HostWindow(int x, int y, int width, int height) {
  registerHostClass();
  // A popup has no frame, so the client area is the window and sits exactly at x, y; it has no
  // system menu either, so an injected key (Alt above all) cannot open a menu loop.
  hwnd = CreateWindowExW(WS_EX_TOPMOST, kHostClass, L"Vastrel test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                         width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return;
  activate();
  UpdateWindow(hwnd);
}

HostWindow::~HostWindow() { destroy(); }

void HostWindow::destroy() {
  if (hwnd) DestroyWindow(hwnd);
  hwnd = nullptr;
}

RECT HostWindow::clientOnScreen() const { return clientRectOnScreen(hwnd); }

POINT HostWindow::toScreen(int x, int y) const { return test::win32::toScreen(hwnd, x, y); }

void HostWindow::activate() const {
  // Only when needed: wine answers an activation by moving the X input focus, and on the focus
  // event it copies the X server's keyboard into its key state, which forgets a key that was
  // pressed with SendInput (the X server never saw it).
  if (GetForegroundWindow() == hwnd && GetActiveWindow() == hwnd) return;
  SetForegroundWindow(hwnd);
  SetActiveWindow(hwnd);
  settle(200);
}

HostWindow& lastingHostWindow(int x, int y, int width, int height) {
  struct Lasting {
    int x, y, width, height;
    std::unique_ptr<HostWindow> window;
  };
  // Never freed, so not even the program's exit destroys them one by one.
  static auto* windows = new std::vector<Lasting>;
  for (const Lasting& lasting : *windows) {
    if (lasting.x == x && lasting.y == y && lasting.width == width && lasting.height == height) return *lasting.window;
  }
  windows->push_back(Lasting{x, y, width, height, std::make_unique<HostWindow>(x, y, width, height)});
  return *windows->back().window;
}

std::string displayHint() {
  const char* display = std::getenv("DISPLAY");
  return std::string("no window could be created; is an X server running? DISPLAY=") + (display ? display : "(unset)") +
         ", error " + std::to_string(GetLastError());
}

std::vector<HWND> childWindows(HWND parent) {
  std::vector<HWND> children;
  if (parent) EnumChildWindows(parent, collectWindow, reinterpret_cast<LPARAM>(&children));
  return children;
}

int threadWindowCount() {
  std::vector<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), collectWindow, reinterpret_cast<LPARAM>(&windows));
  return static_cast<int>(windows.size());
}

std::vector<HGDIOBJ> liveGdiObjects() {
  std::vector<HGDIOBJ> live;
  if (GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS) != 0) return live;
  // Wine keeps its GDI objects in one table indexed by the low 16 bits of the handle and
  // accepts a handle whose upper (generation) half is zero as naming whatever lives in that
  // slot. GetObjectType of each slot therefore finds every live pen, brush, font, bitmap,
  // region and DC of the process.
  for (UINT_PTR slot = 1; slot <= 0xFFFF; ++slot) {
    const auto handle = reinterpret_cast<HGDIOBJ>(slot);
    if (GetObjectType(handle) != 0) live.push_back(handle);
  }
  return live;
}

int gdiObjectCount() {
  const DWORD reported = GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS);
  if (reported != 0) return static_cast<int>(reported);
  return static_cast<int>(liveGdiObjects().size());
}

std::string describeNewGdiObjects(const std::vector<HGDIOBJ>& before, const std::vector<HGDIOBJ>& after) {
  static const char* const kTypeNames[] = {"?",         "pen",     "brush",  "DC",           "metafile DC",
                                           "palette",   "font",    "bitmap", "region",       "metafile",
                                           "memory DC", "ext pen", "enh DC", "enh metafile", "colour space"};
  int counts[15] = {};
  for (HGDIOBJ handle : after) {
    if (std::find(before.begin(), before.end(), handle) != before.end()) continue;
    const DWORD type = GetObjectType(handle);
    ++counts[type < 15 ? type : 0];
  }
  std::string text;
  for (int type = 0; type < 15; ++type) {
    if (counts[type] == 0) continue;
    if (!text.empty()) text += ", ";
    text += std::to_string(counts[type]) + " " + kTypeNames[type];
  }
  return text.empty() ? "none" : text;
}

int userObjectCount() { return static_cast<int>(GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS)); }

std::wstring className(HWND hwnd) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(hwnd, name, 256);
  return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

bool moveMouse(POINT target) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute positions are in 1/65536 of the screen; rounding up lands on the pixel itself.
  input.mi.dx = static_cast<LONG>((static_cast<long long>(target.x) * 65536 + screenWidth - 1) / screenWidth);
  input.mi.dy = static_cast<LONG>((static_cast<long long>(target.y) * 65536 + screenHeight - 1) / screenHeight);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof(input));
  POINT now{};
  GetCursorPos(&now);
  return now.x == target.x && now.y == target.y;
}

bool moveMouse(HWND hwnd, int x, int y) { return moveMouse(toScreen(hwnd, x, y)); }

void sendMouse(DWORD flags, DWORD data) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.mouseData = data;
  SendInput(1, &input, sizeof(input));
}

void leftButton(bool down) { sendMouse(down ? MOUSEEVENTF_LEFTDOWN : MOUSEEVENTF_LEFTUP); }

void sendKey(WORD virtualKey, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof(input));
}

void parkMouse() {
  moveMouse(POINT{GetSystemMetrics(SM_CXSCREEN) - 2, GetSystemMetrics(SM_CYSCREEN) - 2});
  settle(200);
}

HeldKey::HeldKey(WORD virtualKey) : key(virtualKey) {
  sendKey(key, true);
  settle(200);
}

HeldKey::~HeldKey() {
  sendKey(key, false);
  settle(200);
}

Image captureScreen(const RECT& rect) {
  Image image;
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return image;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  // The desktop DC reads what the X server shows, not a window's private surface.
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap && bits) {
    HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    const auto* words = static_cast<const std::uint32_t*>(bits);
    image.width = width;
    image.height = height;
    image.pixels.assign(words, words + static_cast<std::size_t>(width) * height);
    for (std::uint32_t& pixel : image.pixels) pixel &= 0x00FFFFFFu;
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return image;
}

std::string windowsPath(const std::string& path) {
  std::string native = path;
  if (!native.empty() && native.front() == '/') native = "Z:" + native;
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

std::wstring widen(const std::string& text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  if (length <= 1) return {};
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
  wide.resize(wide.size() - 1);
  return wide;
}

}  // namespace vastrel::test::win32

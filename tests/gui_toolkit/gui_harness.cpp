/*
 * Drives a real window on a real screen: it creates a top-level window, injects mouse and keyboard
 * input, runs the thread's message queue and reads pixels back from the desktop. Injected input
 * only lands in the queue, so a window of this thread reacts to it once pumpUntil or pumpFor
 * dispatches the messages. Client coordinates go through toScreen on their way to the pointer and
 * to the rectangle that captureScreen takes.
 */
#include "tests/gui_toolkit/gui_harness.h"

#include <cstdlib>

namespace vastrel::guitest {

namespace {

/// Class name of the stand-in host window.
constexpr wchar_t kHostClass[] = L"VastrelTestHost";

/// The host window does nothing of its own; a white background shows where the child is not.
LRESULT CALLBACK hostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

/// Registers the host class once per process.
void registerHostClass() {
  // The initialiser of a local static runs on the first call only, so a second window does not
  // register the name again, which Windows would refuse. A failed registration surfaces later as a
  // null window handle.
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

}  // namespace

// Messages are dispatched before the condition is tested, and the condition before the clock, so
// even a timeout of 0 gives one full pass and one test.
bool pumpUntil(const std::function<bool()>& done, int timeoutMs) {
  const ULONGLONG end = GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  for (;;) {
    dispatchPending();
    if (done()) return true;
    const ULONGLONG now = GetTickCount64();
    if (now >= end) return false;
    const ULONGLONG left = end - now;
    // Wakes on new input or after 10 ms at most, so a condition that changes without a message is
    // still noticed. With 3 ms left it waits 3, keeping to the deadline.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left < 10 ? left : 10), QS_ALLINPUT);
  }
}

void pumpFor(int ms) {
  pumpUntil([] { return false; }, ms);
}

HostWindow::HostWindow(int x, int y, int width, int height) {
  registerHostClass();
  // A popup has no system menu, so an injected Alt press cannot open a menu loop.
  hwnd = CreateWindowExW(WS_EX_TOPMOST, kHostClass, L"Vastrel test host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, x, y,
                         width, height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return;
  SetForegroundWindow(hwnd);
  UpdateWindow(hwnd);
}

HostWindow::~HostWindow() { destroy(); }

void HostWindow::destroy() {
  if (hwnd) DestroyWindow(hwnd);
  // Clearing the handle lets the destructor run after an early destroy without destroying the
  // window twice.
  hwnd = nullptr;
}

std::string displayHint() {
  const char* display = std::getenv("DISPLAY");
  return std::string("no window could be created; is an X server running? DISPLAY=") + (display ? display : "(unset)") +
         ", error " + std::to_string(GetLastError());
}

POINT toScreen(HWND hwnd, int x, int y) {
  POINT point{x, y};
  ClientToScreen(hwnd, &point);
  return point;
}

bool moveMouse(HWND hwnd, int x, int y) {
  const POINT target = toScreen(hwnd, x, y);
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  INPUT input{};
  input.type = INPUT_MOUSE;
  // Absolute positions are in 1/65536 of the screen; rounding up lands on the pixel itself.
  input.mi.dx = static_cast<LONG>((static_cast<long long>(target.x) * 65536 + screenWidth - 1) / screenWidth);
  // For y = 100 on a 768-pixel screen this gives 8534, which maps back to 100.008 and so to pixel
  // 100. Rounding down would give 8533, or 99.996, one pixel too high.
  input.mi.dy = static_cast<LONG>((static_cast<long long>(target.y) * 65536 + screenHeight - 1) / screenHeight);
  input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
  SendInput(1, &input, sizeof(input));
  POINT now{};
  GetCursorPos(&now);
  // The system keeps the cursor on the screen, so a target outside it ends here as false.
  return now.x == target.x && now.y == target.y;
}

void sendMouse(DWORD flags, DWORD data) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  input.mi.mouseData = data;
  SendInput(1, &input, sizeof(input));
}

void sendKey(WORD virtualKey, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = virtualKey;
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  SendInput(1, &input, sizeof(input));
}

std::vector<std::uint32_t> captureScreen(const RECT& rect) {
  const int width = rect.right - rect.left;
  const int height = rect.bottom - rect.top;
  std::vector<std::uint32_t> pixels;
  if (width <= 0 || height <= 0) return pixels;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  // A negative height makes the bitmap top-down, so the first word is the top left pixel.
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
    // GDI may batch drawing calls; the flush completes the copy before the bits are read directly.
    GdiFlush();
    const auto* words = static_cast<const std::uint32_t*>(bits);
    pixels.assign(words, words + static_cast<std::size_t>(width) * height);
    // The top byte of a 32-bit BI_RGB pixel has no defined content, so it is cleared to let pixels
    // compare by colour alone.
    for (std::uint32_t& pixel : pixels) pixel &= 0x00FFFFFFu;
    // A bitmap cannot be deleted while it is selected into a device context, hence the old one
    // goes back first.
    SelectObject(memory, previous);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return pixels;
}

RECT clientRectOnScreen(HWND hwnd) {
  RECT client{};
  GetClientRect(hwnd, &client);
  const POINT origin = toScreen(hwnd, 0, 0);
  // A client rectangle starts at (0, 0), so its right and bottom are the width and height to add
  // to the origin.
  return RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
}

}  // namespace vastrel::guitest

#include "tests/torture/editor_window.h"

#include <cstdint>

#if defined(_WIN32)
#include "tests/support/win32/desktop.h"
#else
#include "tests/support/x11/x_display.h"
#endif

namespace vastrel::test::torture {

namespace {

constexpr int kWidth = 171;
constexpr int kHeight = 149;

// Slots lie side by side with a gap of 40: slot 0 starts at 40, slot 1 at 40 + 211 = 251.
int slotX(int slot) { return 40 + slot * (kWidth + 40); }

}  // namespace

#if defined(_WIN32)

EditorWindow::EditorWindow(int slot) {
  // Shared for the life of the process: wine spends seconds on each top-level window it destroys.
  const HWND window = test::win32::lastingHostWindow(slotX(slot), 40, kWidth, kHeight).handle();
  if (window == nullptr) why = test::win32::displayHint();
  handle = window;
}

int EditorWindow::children() const {
  return static_cast<int>(test::win32::childWindows(static_cast<HWND>(handle)).size());
}

void EditorWindow::idle(Effect& effect) const {
  effect.dispatch(vst::effEditIdle);
  test::win32::pumpFor(1);
}

void EditorWindow::settle() const { test::win32::settle(200); }

void EditorWindow::noteEditor() {
  const auto windows = test::win32::childWindows(static_cast<HWND>(handle));
  if (windows.empty()) return;
  editorClass = test::win32::className(windows.front());
  editorInstance = reinterpret_cast<void*>(GetClassLongPtrW(windows.front(), GCLP_HMODULE));
}

std::string EditorWindow::leftBehind() const {
  if (children() != 0) return std::to_string(children()) + " child windows in the host window";
  // If no editor was ever noted, the child windows are all that can be checked.
  if (editorClass.empty()) return {};
  WNDCLASSEXW info{};
  info.cbSize = sizeof info;
  // Success means the class outlived the editor.
  if (GetClassInfoExW(static_cast<HINSTANCE>(editorInstance), editorClass.c_str(), &info)) {
    return "the editor's window class is still registered";
  }
  return {};
}

#else

namespace {

test::x11::XDisplay& display() {
  // One connection for the whole process, never closed before its exit.
  static auto* lasting = new test::x11::XDisplay;
  return *lasting;
}

}  // namespace

EditorWindow::EditorWindow(int slot) {
  test::x11::XDisplay& server = display();
  if (!server.error().empty()) {
    why = server.error();
    return;
  }
  handle =
      reinterpret_cast<void*>(static_cast<std::uintptr_t>(server.createTopLevel(slotX(slot), 40, kWidth, kHeight)));
  server.sync();
  const test::x11::ServerResources base = server.serverResources();
  baseWindows = base.sum.windows;
  baseClients = base.clients;
}

int EditorWindow::children() const {
  return static_cast<int>(
      display().children(static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(handle))).size());
}

void EditorWindow::idle(Effect& effect) const { effect.dispatch(vst::effEditIdle); }

void EditorWindow::settle() const { display().sync(); }

// Nothing to remember here: the comparison uses the totals from the constructor.
void EditorWindow::noteEditor() {}

std::string EditorWindow::leftBehind() const {
  if (children() != 0) return std::to_string(children()) + " child windows in the host window";
  const test::x11::ServerResources now = display().serverResources();
  if (now.sum.windows != baseWindows || now.clients != baseClients) {
    return "the server holds " + std::to_string(now.sum.windows) + " windows of " + std::to_string(now.clients) +
           " clients, against " + std::to_string(baseWindows) + " of " + std::to_string(baseClients) + " before";
  }
  return {};
}

#endif

}  // namespace vastrel::test::torture

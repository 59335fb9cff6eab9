// The host's window that the editor opens in: an X11 top-level window on Linux (on one lasting
// connection per process), a real HWND on Windows; and what the window system shows of the
// plug-in's windows, so a cycle can tell whether anything was left behind.
#pragma once

#include <string>

#include "tests/torture/torture.h"

namespace vastrel::test::torture {

class EditorWindow {
public:
  /// A host window at a position of its own per `slot` (one per thread that opens editors).
  explicit EditorWindow(int slot = 0);

  /// Empty when the window exists; else why it does not.
  const std::string& error() const { return why; }
  /// What effEditOpen takes: the X window id or the HWND.
  void* parent() const { return handle; }
  /// Child windows the host window has now (the editor's).
  int children() const;
  /// One round of the host's idle: effEditIdle, and on Windows this thread's messages.
  void idle(Effect& effect) const;
  /// Lets the window system deliver what is pending (Windows: this thread's messages).
  void settle() const;

  /// Remembers what the open editor registered with the window system (its window class).
  void noteEditor();
  /// Empty when nothing of the plug-in is left on the window system beyond what there was when
  /// the window was made (Linux: the server's windows and clients; Windows: the editor's
  /// window class); else what is left.
  std::string leftBehind() const;

private:
  void* handle = nullptr;
  std::string why;
  int baseWindows = 0;
  int baseClients = 0;
  std::wstring editorClass;
  void* editorInstance = nullptr;
};

}  // namespace vastrel::test::torture

// What the toolkit needs of the editor that owns a frame: where gestures go and how knobs move.
// Threads: everything here is [ui], the thread that opened the editor.
#pragma once

#include <cstdint>

class CFrame;

/// How a knob follows the mouse.
enum {
  kCircularMode = 0,         ///< the pointer turns to face the mouse
  kRelativCircularMode = 1,  ///< the pointer turns as far as the mouse turns around the knob
  kLinearMode = 2,           ///< straight drags: up and right increase, down and left decrease
};

class VSTGUIEditorInterface {
public:
  /// Editors are used through this base.
  virtual ~VSTGUIEditorInterface() = default;
  /// Work to do while the toolkit waits; nothing by default.
  virtual void doIdleStuff() {}
  /// One of kCircularMode, kRelativCircularMode, kLinearMode.
  virtual std::int32_t getKnobMode() const = 0;
  /// A user gesture on parameter `index` starts or ends.
  virtual void beginEdit(std::int32_t /*index*/) {}
  /// Ends the gesture begun with beginEdit.
  virtual void endEdit(std::int32_t /*index*/) {}
  /// The open frame, or null while closed.
  CFrame* getFrame() const { return frame; }

protected:
  CFrame* frame = nullptr;
};

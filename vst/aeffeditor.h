// Base of a plug-in editor as the host interface sees it. The effect owns its editor and routes
// the editor requests of the dispatcher here; every answer defaults to "nothing to do". Thread
// labels as in audioeffect.h.
#pragma once

#include "vst/aeffect.h"

namespace vst {

class AudioEffect;

class AEffEditor {
public:
  explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
  virtual ~AEffEditor() = default;

  AEffEditor(const AEffEditor&) = delete;
  AEffEditor& operator=(const AEffEditor&) = delete;

  /// [any]
  virtual AudioEffect* getEffect() { return effect; }
  /// [ui] Hands out a pointer to the editor's rectangle; false when there is none.
  virtual bool getRect(ERect** rect) {
    if (rect) *rect = nullptr;
    return false;
  }
  /// [ui] Opens the editor inside the host's window `ptr`.
  virtual bool open(void* ptr) {
    systemWindow = ptr;
    return false;
  }
  /// [ui]
  virtual void close() { systemWindow = nullptr; }
  /// [ui]
  virtual bool isOpen() { return systemWindow != nullptr; }
  /// [ui] effEditIdle.
  virtual void idle() {}
  /// [ui]
  virtual bool onKeyDown(VstKeyCode& /*keyCode*/) { return false; }
  /// [ui]
  virtual bool onKeyUp(VstKeyCode& /*keyCode*/) { return false; }
  /// [ui]
  virtual bool onWheel(float /*distance*/) { return false; }
  /// [ui] The editor keeps the mode it sets itself.
  virtual bool setKnobMode(VstInt32 /*mode*/) { return false; }

protected:
  AudioEffect* effect = nullptr;
  void* systemWindow = nullptr;
};

}  // namespace vst

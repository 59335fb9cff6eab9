// The editor base the plug-in's editor derives from: the host's editor requests on one side,
// the toolkit's frame on the other.
// Threads: [ui] unless a declaration says otherwise; labels as in vst/aeffeditor.h.
#pragma once

#include <cstdint>

#include "toolkit/vstguieditorinterface.h"
#include "vst/aeffeditor.h"

namespace vst {
class AudioEffect;
}

class AEffGUIEditor : public vst::AEffEditor, public VSTGUIEditorInterface {
public:
  /// [control] Registers with `effect` (a vst::AudioEffect), which owns the editor from then on.
  explicit AEffGUIEditor(void* effect);
  /// [control] Releases a frame left open (the host normally closes the editor first) and leaves the
  /// effect without an editor if it still names this one.
  ~AEffGUIEditor() override;

  /// Hands out `rect`, set by the derived editor before the host asks.
  bool getRect(vst::ERect** ppRect) override;
  /// Records the host's window; the derived editor builds the frame.
  bool open(void* ptr) override;
  /// Releases a frame the derived editor left, and forgets the host's window.
  void close() override;
  /// The host's idle call. Where the host lends no message loop (X11) it is the loop: pending
  /// input, due timer ticks and paints are delivered here; elsewhere it does nothing.
  void idle() override;
  /// The one knob mode of the module, shared by all its editors; answers true.
  bool setKnobMode(vst::VstInt32 val) override;
  /// The mode setKnobMode stored, for every knob of the module.
  std::int32_t getKnobMode() const override;
  /// Keys go to the frame; false when it has no use for them, so the host keeps its shortcuts.
  bool onKeyDown(vst::VstKeyCode& keyCode) override;
  /// As onKeyDown, for the release of a key.
  bool onKeyUp(vst::VstKeyCode& keyCode) override;
  /// The wheel turns at the last mouse position the frame saw.
  bool onWheel(float distance) override;

  /// [any] The host changed a parameter (automation, a program change: any thread); nothing here.
  virtual void setParameter(std::int32_t /*index*/, float /*value*/) {}
  /// Redraws `pRect` (the whole frame for null) at the next paint.
  virtual void draw(vst::ERect* pRect);

  /// Gestures go to the effect, which tells the host.
  void beginEdit(std::int32_t index) override;
  /// Ends the gesture on parameter `index` for the host.
  void endEdit(std::int32_t index) override;

protected:
  /// The frame redraws what changed, unless this is already running (a redraw that leads back
  /// here, as a host idling from inside a paint would).
  void redrawChanged();

  /// Top, left, bottom, right of the editor window, as the host reads it.
  vst::ERect rect{};

private:
  bool inIdleStuff = false;
  bool oleInitialized = false;
  static std::int32_t knobMode;
};

// The plug-in's window: a background, two film-strip knobs, the on/off button, two captions and
// a click area that shows the credits. The controls mirror the effect's values; the editor keeps
// none of its own beyond the last value each parameter was given, waiting for the next tick.
// Thread labels as in vst/audioeffect.h.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/parameters.h"
#include "toolkit/vstgui.h"

class ADEditor : public AEffGUIEditor, public CControlListener, public CBaseObject {
public:
  /// [control] Made with the effect; loads the pictures and starts the timer.
  explicit ADEditor(vst::AudioEffect* effect);
  /// [control]
  ~ADEditor() override;

  /// [ui] Builds the frame and its controls inside the host's window.
  bool open(void* parentWindow) override;
  /// [ui] Releases the frame, which destroys the window and the controls.
  void close() override;
  /// [any] Has the UI thread's next tick show the effect's value of the parameter.
  void setParameter(int32_t index, float value) override;

  /// [ui] A control was changed with the mouse.
  void valueChanged(CControl* control) override;
  /// [ui] The timer's tick.
  CMessageResult notify(CBaseObject* sender, IdStringPtr message) override;
  /// [ui] Applies the values that arrived since the last tick, then redraws what changed.
  virtual void timerIdle();

  /// [any]
  bool isEditorOpen() const { return editorOpen.load(std::memory_order_relaxed); }
  /// [any]
  CVSTGUITimer* getTimer() const { return timer; }

private:
  /// Beyond the parameter tags, so a click on the credits never reaches the effect.
  static constexpr int32_t kCreditsTag = 5;

  /// Creates the six controls in drawing order and hands them to the frame.
  void addControls(CFrame* newFrame);
  void applyPendingValues();
  /// Gives back the pictures and the timer, whichever exist.
  void releaseResources();
  void forgetControls();

  CBitmap* backgroundBitmap = nullptr;
  CBitmap* buttonBitmap = nullptr;
  CBitmap* knobBitmap = nullptr;
  CBitmap* creditsBitmap = nullptr;
  CVSTGUITimer* timer = nullptr;
  std::atomic<bool> editorOpen{false};

  // Non-owning: the frame owns the controls, and they exist only while the editor is open.
  CAnimKnob* sizeKnob = nullptr;
  CAnimKnob* dryWetKnob = nullptr;
  COnOffButton* onOffButton = nullptr;
  CTextLabel* dryWetLabel = nullptr;
  CTextLabel* sizeLabel = nullptr;
  CSplashScreen* creditsSplash = nullptr;

  // One bit per parameter that changed since the UI thread last looked. The tick reads the
  // value from the effect, not from the change: of two changes on two threads (automation and
  // a program change) the later one to reach the editor need not be the one the effect kept.
  // Every change is stored in the effect before its bit is released, and the tick takes the
  // bits with an acquire, so the value it reads is at least that new.
  std::atomic<uint32_t> pendingMask{0};
};

// The plug-in's window: a background, two film-strip knobs, the on/off button, two captions and
// a click area that shows the credits. The controls mirror the effect's values; the editor keeps
// none of its own beyond the last value each parameter was given, waiting for the next tick.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "engine/parameters.h"
#include "toolkit/vstgui.h"

class ADEditor : public AEffGUIEditor, public CControlListener, public CBaseObject {
public:
  explicit ADEditor(vst::AudioEffect* effect);
  ~ADEditor() override;

  /// UI thread: builds the frame and its controls inside the host's window.
  bool open(void* parentWindow) override;
  /// UI thread: releases the frame, which destroys the window and the controls.
  void close() override;
  /// The timer keeps the window up to date; the host's idle calls are not needed.
  void idle() override {}
  /// Any thread, the audio thread included: hands the value to the UI thread's next tick.
  void setParameter(int32_t index, float value) override;

  /// UI thread: a control was changed with the mouse.
  void valueChanged(CControl* control) override;
  /// UI thread: the timer's tick.
  CMessageResult notify(CBaseObject* sender, IdStringPtr message) override;
  /// Applies the values that arrived since the last tick, then redraws what changed.
  virtual void timerIdle();

  bool isEditorOpen() const { return editorOpen.load(std::memory_order_relaxed); }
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

  // What setParameter hands over: the latest value per parameter and one bit per parameter
  // that changed since the UI thread last looked. Released with the bit, so the tick that
  // sees the bit also sees the value.
  std::array<std::atomic<float>, vastrel::kNumParams> pendingValues{};
  std::atomic<uint32_t> pendingMask{0};
};

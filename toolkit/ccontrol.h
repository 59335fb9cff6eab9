// A view with a value: the base of the knob, the button, the caption and the credits area.
// The value may be set from any thread (the host's automation); drawing happens on the
// user-interface thread, so the value is a relaxed atomic and setting it draws nothing.
// Threads: [ui] unless a declaration says otherwise.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>

#include "toolkit/ccontrollistener.h"
#include "toolkit/cview.h"

class CBitmap;

class CControl : public CView {
public:
  CControl(const CRect& size, CControlListener* listener = nullptr, std::int32_t tag = 0,
           CBitmap* background = nullptr);
  /// Gives back the reference to the picture.
  ~CControl() override;

  /// [any] Stores `value` held to min..max (NaN becomes min); draws nothing, allocates nothing.
  virtual void setValue(float value);
  /// [any] The current value.
  float getValue() const { return value.load(std::memory_order_relaxed); }
  /// Holds the current value to min..max again, after the range changed.
  void bounceValue();

  /// Lower end of the range (0 unless set); NaN is refused.
  void setMin(float newMin);
  /// Lower end of the range.
  float getMin() const { return vmin; }
  /// Upper end of the range (1 unless set); NaN is refused.
  void setMax(float newMax);
  /// Upper end of the range.
  float getMax() const { return vmax; }
  /// The value the Ctrl-click reset goes to (0.5 unless set); NaN is refused.
  void setDefaultValue(float newDefault);
  /// The value the Ctrl-click reset goes to.
  float getDefaultValue() const { return defaultValue; }

  /// The number the editor knows the control by (its parameter).
  void setTag(std::int32_t newTag) { tag = newTag; }
  /// The number the editor knows the control by.
  std::int32_t getTag() const { return tag; }
  /// Who hears of changes; not owned.
  void setListener(CControlListener* newListener) { listener = newListener; }
  /// Who hears of changes.
  CControlListener* getListener() const { return listener; }

  /// The picture the control shows; the control holds a reference to it.
  void setBackground(CBitmap* bitmap);
  /// The picture the control shows; null for none.
  CBitmap* getBackground() const { return background; }

  /// Starts and ends a user gesture: the listener hears it, and the editor, through the frame, gets the tag.
  void beginEdit();
  /// Ends the gesture begun with beginEdit.
  void endEdit();
  /// Reports the current value to the listener.
  void valueChanged();

  /// Dirty while the value differs from the one last drawn, or when marked so.
  bool isDirty() const override;
  /// False counts the current value as drawn.
  void setDirty(bool state = true) override;
  /// Draws with one reading of the value and remembers that reading as the value last drawn.
  void drawRect(CDrawContext* context, const CRect& updateRect) override;

  /// A left click with Ctrl resets the value to the default, as one gesture of its own, when it is
  /// not there already; true when the buttons asked for a reset (done or not needed).
  virtual bool checkDefaultValue(CButtonState buttons);

protected:
  /// The value a draw() shows: the one read when the frame asked for the drawing.
  float valueToDraw() const { return drawing ? drawnValue : getValue(); }
  /// True when the listener takes this modifier click for itself.
  bool listenerTakesClick(CButtonState buttons);

  CControlListener* listener;
  std::int32_t tag;
  CBitmap* background = nullptr;
  std::atomic<float> value{0.0f};
  float vmin = 0.0f;
  float vmax = 1.0f;
  float defaultValue = 0.5f;
  // NaN until the first draw, so that a control never drawn counts as changed.
  float lastDrawnValue = std::numeric_limits<float>::quiet_NaN();
  float drawnValue = 0.0f;
  bool drawing = false;
};

/*
 * Keeps a value held to a range, along with the gesture and redraw bookkeeping around it. Storing
 * a value reports nothing, so code acting for the user brackets setValue and valueChanged with
 * beginEdit and endEdit, then calls invalid, as checkDefaultValue does. Drawing records the value
 * it showed, and isDirty compares the current one against that.
 */
#include "toolkit/ccontrol.h"

#include <cmath>

#include "toolkit/cbitmap.h"
#include "toolkit/cframe.h"
#include "toolkit/vstguieditorinterface.h"

CControl::CControl(const CRect& size, CControlListener* listener, std::int32_t tag, CBitmap* background)
    : CView(size), listener(listener), tag(tag) {
  setBackground(background);
}

CControl::~CControl() { setBackground(nullptr); }

void CControl::setValue(float newValue) {
  // Comparisons with NaN are false, so without its own test NaN would pass both limits.
  if (std::isnan(newValue) || newValue < vmin) newValue = vmin;
  if (newValue > vmax) newValue = vmax;
  value.store(newValue, std::memory_order_relaxed);
}

void CControl::bounceValue() { setValue(getValue()); }

void CControl::setMin(float newMin) {
  // The stored value stays put: at 0.2, setMin(0.5) leaves 0.2 until bounceValue or another
  // setValue.
  if (!std::isnan(newMin)) vmin = newMin;
}

void CControl::setMax(float newMax) {
  if (!std::isnan(newMax)) vmax = newMax;
}

void CControl::setDefaultValue(float newDefault) {
  if (!std::isnan(newDefault)) defaultValue = newDefault;
}

void CControl::setBackground(CBitmap* bitmap) {
  if (bitmap == background) return;
  if (bitmap) bitmap->remember();
  if (background) background->forget();
  background = bitmap;
  setDirty(true);
}

void CControl::beginEdit() {
  if (listener) listener->controlBeginEdit(this);
  if (frame && frame->getEditor()) frame->getEditor()->beginEdit(tag);
}

void CControl::endEdit() {
  // Reverse order of beginEdit, so the listener's bracket encloses the editor's.
  if (frame && frame->getEditor()) frame->getEditor()->endEdit(tag);
  if (listener) listener->controlEndEdit(this);
}

void CControl::valueChanged() {
  if (listener) listener->valueChanged(this);
}

bool CControl::isDirty() const { return CView::isDirty() || getValue() != lastDrawnValue; }

void CControl::setDirty(bool state) {
  CView::setDirty(state);
  if (!state) lastDrawnValue = getValue();
}

void CControl::drawRect(CDrawContext* context, const CRect& /*updateRect*/) {
  // Read once: another thread may set a new value while this one is drawn, and that one must
  // still count as changed afterwards.
  drawnValue = getValue();
  drawing = true;
  draw(context);
  drawing = false;
  lastDrawnValue = drawnValue;
  // The base version on purpose: the override would read the value again. If 0.3 was drawn and 0.7
  // arrived meanwhile, it would count 0.7 as drawn.
  CView::setDirty(false);
}

bool CControl::listenerTakesClick(CButtonState buttons) {
  if (!listener || (buttons & (kShift | kControl | kAlt)) == 0) return false;
  return listener->controlModifierClicked(this, buttons) != 0;
}

bool CControl::checkDefaultValue(CButtonState buttons) {
  if ((buttons & kLButton) == 0 || (buttons & kControl) == 0) return false;
  if (getValue() != defaultValue) {
    beginEdit();
    setValue(defaultValue);
    valueChanged();
    endEdit();
    invalid();
  }
  // True even without a change, so CAnimKnob ignores the drag that follows.
  return true;
}

/*
 * Draws one half of a two-part picture according to the value, and flips that value on a left
 * press.
 */
#include "toolkit/conoffbutton.h"

#include "toolkit/cbitmap.h"

COnOffButton::COnOffButton(const CRect& size, CControlListener* listener, std::int32_t tag, CBitmap* background,
                           std::int32_t style)
    : CControl(size, listener, tag, background), style(style) {}

void COnOffButton::draw(CDrawContext* context) {
  if (!background) return;
  // For a button 20 high, the on state is read from row 20 of the picture.
  const CCoord sourceTop = valueToDraw() == vmax ? size.getHeight() : 0.0;
  background->draw(context, size, CPoint(0, sourceTop));
}

CMouseEventResult COnOffButton::onMouseDown(CPoint& /*where*/, const CButtonState& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  if (listenerTakesClick(buttons)) return kMouseEventNotHandled;
  beginEdit();
  // Any value other than the maximum counts as off and goes to the maximum.
  setValue(getValue() == vmax ? vmin : vmax);
  valueChanged();
  invalid();
  endEdit();
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

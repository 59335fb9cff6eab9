#include "toolkit/canimknob.h"

#include <cmath>

#include "toolkit/cbitmap.h"
#include "toolkit/cframe.h"
#include "toolkit/vstguieditorinterface.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A turn expressed in (-180, 180], so crossing twelve o'clock is a small step, not a full circle.
double wrapDegrees(double delta) {
  while (delta > 180.0) delta -= 360.0;
  while (delta <= -180.0) delta += 360.0;
  return delta;
}

}  // namespace

CAnimKnob::CAnimKnob(const CRect& size, CControlListener* listener, std::int32_t tag, std::int32_t subPixmaps,
                     CCoord heightOfOneImage, CBitmap* background, const CPoint& offset)
    : CControl(size, listener, tag, background),
      subPixmaps(subPixmaps),
      heightOfOneImage(heightOfOneImage),
      offset(offset) {}

std::int32_t CAnimKnob::frameForValue(float v) const {
  if (subPixmaps <= 1) return 0;
  const double range = static_cast<double>(vmax) - vmin;
  const double share = range > 0.0 ? (static_cast<double>(v) - vmin) / range : 0.0;
  const double frameIndex = std::floor(share * (subPixmaps - 1));
  if (!(frameIndex > 0.0)) return 0;
  if (frameIndex >= subPixmaps - 1) return subPixmaps - 1;
  return static_cast<std::int32_t>(frameIndex);
}

void CAnimKnob::draw(CDrawContext* context) {
  if (!background || subPixmaps <= 0) return;
  const CPoint source(offset.x, offset.y + frameForValue(valueToDraw()) * heightOfOneImage);
  background->draw(context, size, source);
}

std::int32_t CAnimKnob::knobMode() const {
  if (frame && frame->getEditor()) return frame->getEditor()->getKnobMode();
  return kCircularMode;
}

double CAnimKnob::angleOf(const CPoint& where) const {
  const double dx = where.x - (size.left + size.right) / 2.0;
  const double dy = where.y - (size.top + size.bottom) / 2.0;
  // atan2 of (right, up) measures clockwise from twelve o'clock on a screen whose y grows downwards.
  double degrees = std::atan2(dx, -dy) * 180.0 / kPi;
  if (degrees < 0.0) degrees += 360.0;
  return degrees;
}

void CAnimKnob::anchorAt(const CPoint& where, CButtonState buttons) {
  anchor = where;
  anchorValue = getValue();
  lastAngle = angleOf(where);
  fine = (buttons & kShift) != 0;
}

double CAnimKnob::wantedValue(const CPoint& where) const {
  const double range = static_cast<double>(vmax) - vmin;
  const double slow = fine ? kFineFactor : 1.0;
  if (mode == kLinearMode) {
    const double travel = (where.x - anchor.x) - (where.y - anchor.y);
    return anchorValue + travel * range / (kPixelsPerRange * slow);
  }
  if (mode == kRelativCircularMode) {
    return anchorValue + wrapDegrees(angleOf(where) - lastAngle) * range / (kRangeDegrees * slow);
  }
  // Absolute: the pointer faces the mouse; in the gap below the knob it stays at the nearer end.
  double along = angleOf(where) - kStartAngleDegrees;
  if (along < 0.0) along += 360.0;
  if (along > kRangeDegrees) along = along - kRangeDegrees < (360.0 - kRangeDegrees) / 2.0 ? kRangeDegrees : 0.0;
  return vmin + along / kRangeDegrees * range;
}

void CAnimKnob::applyFromMouse(double wanted) {
  if (std::isnan(wanted)) return;
  const float before = getValue();
  setValue(static_cast<float>(wanted));
  if (getValue() == before) return;
  valueChanged();
  invalid();
}

CMouseEventResult CAnimKnob::onMouseDown(CPoint& where, const CButtonState& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  if (listenerTakesClick(buttons)) return kMouseEventNotHandled;
  // The press starts the gesture; a Ctrl reset inside it is a gesture of its own, and the
  // release ends this one either way.
  beginEdit();
  tracking = true;
  resetting = checkDefaultValue(buttons);
  mode = knobMode();
  anchorAt(where, buttons);
  return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseMoved(CPoint& where, const CButtonState& buttons) {
  if (!tracking) return kMouseEventNotHandled;
  if (resetting) return kMouseEventHandled;
  // Pressing or letting go of Shift mid-drag starts measuring afresh, so the value does not jump.
  if (((buttons & kShift) != 0) != fine) anchorAt(where, buttons);
  const double wanted = wantedValue(where);
  applyFromMouse(wanted);
  // Past either end the drag starts afresh from the end, so turning back acts at once.
  if (mode != kCircularMode && (wanted < vmin || wanted > vmax)) anchorAt(where, buttons);
  if (mode == kRelativCircularMode) {
    anchorValue = getValue();
    lastAngle = angleOf(where);
  }
  return kMouseEventHandled;
}

CMouseEventResult CAnimKnob::onMouseUp(CPoint& /*where*/, const CButtonState& /*buttons*/) {
  if (!tracking) return kMouseEventNotHandled;
  tracking = false;
  resetting = false;
  endEdit();
  return kMouseEventHandled;
}

bool CAnimKnob::onWheel(const CPoint& /*where*/, const float& distance, const CButtonState& buttons) {
  if (!std::isfinite(distance) || distance == 0.0f) return false;
  const double range = static_cast<double>(vmax) - vmin;
  const double step = (buttons & kShift) ? kFineWheelStep : kWheelStep;
  const float before = getValue();
  const double wanted = before + static_cast<double>(distance) * step * range;
  // A notch that cannot move the value (already at the end) tells the host nothing.
  if (static_cast<float>(std::fmax(vmin, std::fmin(vmax, wanted))) == before) return true;
  beginEdit();
  applyFromMouse(wanted);
  endEdit();
  return true;
}

// A knob drawn from a film strip: one picture holding every pointer position, frames stacked
// top (minimum) to bottom (maximum).
// Threads: everything here is [ui], the thread that opened the editor.
#pragma once

#include <cstdint>

#include "toolkit/ccontrol.h"
#include "toolkit/vstguieditorinterface.h"

class CAnimKnob : public CControl {
public:
  /// Linear mode: pixels of travel (up plus right) from minimum to maximum.
  static constexpr double kPixelsPerRange = 150.0;
  /// Shift divides every mouse change by this.
  static constexpr double kFineFactor = 10.0;
  /// Share of the range one wheel notch moves, and with Shift.
  static constexpr double kWheelStep = 0.01;
  static constexpr double kFineWheelStep = 0.001;
  /// Circular modes: the pointer's travel, clockwise from about seven o'clock to about five.
  static constexpr double kStartAngleDegrees = 210.0;
  static constexpr double kRangeDegrees = 300.0;

  CAnimKnob(const CRect& size, CControlListener* listener, std::int32_t tag, std::int32_t subPixmaps,
            CCoord heightOfOneImage, CBitmap* background, const CPoint& offset = CPoint(0, 0));

  /// Number of frames in the strip.
  std::int32_t getNumSubPixmaps() const { return subPixmaps; }
  /// Height of one frame in the picture.
  CCoord getHeightOfOneImage() const { return heightOfOneImage; }
  /// The strip frame `value` shows: floor(value share of the range x (frames - 1)), held to the strip.
  std::int32_t frameForValue(float value) const;

  /// The frame for the value being drawn, from the picture offset on.
  void draw(CDrawContext* context) override;
  /// Left press: starts the gesture; with Ctrl, also resets to the default.
  CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
  /// Drag: each change of value is set, reported and redrawn.
  CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
  /// Release: ends the gesture begun on the press.
  CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
  /// One notch is one small step, as a gesture of its own.
  bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) override;

private:
  /// The editor's knob mode, or circular for a knob outside an editor.
  std::int32_t knobMode() const;
  /// Starts measuring the drag from `where` and the current value.
  void anchorAt(const CPoint& where, CButtonState buttons);
  /// The value the mouse at `where` asks for, before it is held to the range.
  double wantedValue(const CPoint& where) const;
  /// Clockwise angle of `where` around the knob's centre, 0 at twelve o'clock, in degrees.
  double angleOf(const CPoint& where) const;
  /// Stores a value from the mouse: set, report, redraw, only if it changed.
  void applyFromMouse(double wanted);

  std::int32_t subPixmaps;
  CCoord heightOfOneImage;
  CPoint offset;

  // The gesture in progress.
  bool tracking = false;
  bool resetting = false;
  bool fine = false;
  std::int32_t mode = kLinearMode;
  CPoint anchor;
  double anchorValue = 0.0;
  double lastAngle = 0.0;
};

// A two-state button: the picture holds the off state above the on state, each as tall as the button.
// Threads: everything here is [ui], the thread that opened the editor.
#pragma once

#include <cstdint>

#include "toolkit/ccontrol.h"

class COnOffButton : public CControl {
public:
  COnOffButton(const CRect& size, CControlListener* listener, std::int32_t tag, CBitmap* background,
               std::int32_t style = 0);

  /// The style given at creation; every style draws alike.
  std::int32_t getStyle() const { return style; }
  /// The lower (on) half when the value is at its maximum, else the upper (off) half.
  void draw(CDrawContext* context) override;
  /// A left press is the whole gesture: begin, toggle, report, end.
  CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;

private:
  std::int32_t style;
};

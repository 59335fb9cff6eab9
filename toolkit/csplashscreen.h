// A click area that shows a picture over the frame as its modal view until that is clicked.
#pragma once

#include <cstdint>

#include "toolkit/ccontrol.h"

class CSplashScreenView;

class CSplashScreen : public CControl {
public:
  /// `toDisplay` is where the picture appears (from `offset` in the picture) when the area is clicked.
  CSplashScreen(const CRect& size, CControlListener* listener, std::int32_t tag, CBitmap* background,
                const CRect& toDisplay, const CPoint& offset = CPoint(0, 0));
  /// Leaves a picture still shown to the frame, which then only removes it.
  ~CSplashScreen() override;

  /// Nothing: whatever lies under the click area stays visible.
  void draw(CDrawContext* context) override;
  /// A left press shows the picture as the frame's modal view and reports the maximum value.
  CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
  /// Takes the picture away again and reports the minimum value.
  void unSplash();
  /// True while the picture is the frame's modal view.
  bool isSplashShown() const;

private:
  CSplashScreenView* modalView = nullptr;
};

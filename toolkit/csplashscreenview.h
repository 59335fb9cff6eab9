// The picture a CSplashScreen shows over the frame; a left click on it takes it away.
#pragma once

#include "toolkit/cview.h"

class CBitmap;
class CSplashScreen;

class CSplashScreenView : public CView {
public:
  /// Holds a reference to `bitmap`; `owner` is told when the view is clicked.
  CSplashScreenView(const CRect& size, CBitmap* bitmap, const CPoint& offset, CSplashScreen* owner);
  /// Gives back the reference to the picture.
  ~CSplashScreenView() override;

  /// The owner is going away; clicks then only remove the view.
  void detachOwner() { owner = nullptr; }

  /// The picture from the offset on, over the view's rectangle.
  void draw(CDrawContext* context) override;
  /// Any press is taken; a left one hides the picture.
  CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;

private:
  CBitmap* bitmap;
  CPoint offset;
  CSplashScreen* owner;
};

// A click area that shows a picture over the frame as its modal view until that is clicked: the
// control and the view it shows, one unit, since each calls the other.
// Threads: everything here is [ui], the thread that opened the editor.
#pragma once

#include <cstdint>

#include "toolkit/ccontrol.h"
#include "toolkit/cview.h"

class CBitmap;
class CSplashScreen;

/// The picture a CSplashScreen shows over the frame; a left click on it takes it away.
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

#include "toolkit/csplashscreenview.h"

#include "toolkit/cbitmap.h"
#include "toolkit/cframe.h"
#include "toolkit/csplashscreen.h"

CSplashScreenView::CSplashScreenView(const CRect& size, CBitmap* bitmap, const CPoint& offset, CSplashScreen* owner)
    : CView(size), bitmap(bitmap), offset(offset), owner(owner) {
  if (bitmap) bitmap->remember();
}

CSplashScreenView::~CSplashScreenView() {
  if (bitmap) bitmap->forget();
}

void CSplashScreenView::draw(CDrawContext* context) {
  if (bitmap) bitmap->draw(context, size, offset);
}

CMouseEventResult CSplashScreenView::onMouseDown(CPoint& /*where*/, const CButtonState& buttons) {
  // Other buttons go nowhere while the picture is shown; only a left click takes it away.
  if ((buttons & kLButton) == 0) return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
  if (owner)
    owner->unSplash();
  else if (frame)
    frame->setModalView(nullptr);
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

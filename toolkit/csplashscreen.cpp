#include "toolkit/csplashscreen.h"

#include "toolkit/cbitmap.h"
#include "toolkit/cframe.h"

CSplashScreen::CSplashScreen(const CRect& size, CControlListener* listener, std::int32_t tag, CBitmap* background,
                             const CRect& toDisplay, const CPoint& offset)
    : CControl(size, listener, tag, background),
      modalView(new CSplashScreenView(toDisplay, background, offset, this)) {}

CSplashScreen::~CSplashScreen() {
  // The frame may still show the view (it holds its own reference); it must not call back here.
  modalView->detachOwner();
  modalView->forget();
}

void CSplashScreen::draw(CDrawContext* /*context*/) {}

bool CSplashScreen::isSplashShown() const {
  // Asks the view, not this control: the control may have left the frame while the picture is up.
  const CFrame* shownIn = modalView->getFrame();
  return shownIn && shownIn->getModalView() == modalView;
}

CMouseEventResult CSplashScreen::onMouseDown(CPoint& /*where*/, const CButtonState& buttons) {
  if ((buttons & kLButton) == 0) return kMouseEventNotHandled;
  if (!frame || !frame->setModalView(modalView)) return kMouseEventNotHandled;
  setValue(vmax);
  valueChanged();
  return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

void CSplashScreen::unSplash() {
  if (!isSplashShown()) return;
  modalView->getFrame()->setModalView(nullptr);
  setValue(vmin);
  valueChanged();
}

// ---------------------------------------------------------------------------------------------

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

#include "toolkit/csplashscreen.h"

#include "toolkit/cframe.h"
#include "toolkit/csplashscreenview.h"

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

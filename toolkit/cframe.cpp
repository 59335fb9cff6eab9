#include "toolkit/cframe.h"

#include <algorithm>

#include "toolkit/cbitmap.h"
#include "toolkit/cdrawcontext.h"
#include "toolkit/vstguieditorinterface.h"

namespace platform = vastrel::toolkit::platform;
using vastrel::toolkit::IRect;
using vastrel::toolkit::toPixelRect;

namespace {

// The far edge rounds up, so a length of 100.5 gives 101 pixels, and NaN gives 0.
int pixelSide(CCoord length) { return toPixelRect(CRect(0, 0, length, length)).right; }

CRect toCRect(const IRect& r) { return CRect(r.left, r.top, r.right, r.bottom); }

// Holds a reference to each of a list of views while their handlers run, so that a view that
// removes itself or another (the credits view closing itself on a click) is not deleted under the loop.
class ViewsHeld {
public:
  explicit ViewsHeld(std::vector<CView*> list) : held(std::move(list)) {
    for (CView* v : held) v->remember();
  }
  ~ViewsHeld() {
    for (CView* v : held) v->forget();
  }
  // A copy would forget each view a second time without having remembered it.
  ViewsHeld(const ViewsHeld&) = delete;
  ViewsHeld& operator=(const ViewsHeld&) = delete;
  const std::vector<CView*>& list() const { return held; }

private:
  std::vector<CView*> held;
};

}  // namespace

CFrame::CFrame(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor)
    : CView(size),
      editor(editor),
      parentWindow(systemWindow),
      buffer(pixelSide(size.getWidth()), pixelSide(size.getHeight())) {
  // The window takes its size from the buffer, already rounded, so the two agree.
  window = platform::createChildWindow(systemWindow, buffer.width(), buffer.height(), this);
  dirtyRegion.add(buffer.bounds());
}

CFrame::~CFrame() {
  if (window) platform::destroyWindow(window);
  // Cleared before the cleanup below, whose calls would otherwise pass a destroyed window to the
  // platform.
  window = nullptr;
  dropMouseDownView();
  setModalView(nullptr);
  removeAll(true);
  setBackground(nullptr);
}

bool CFrame::setBackground(CBitmap* background) {
  // The new picture is remembered before the old one is forgotten, so setting the same picture
  // again cannot release its last reference in between.
  if (background) background->remember();
  if (backgroundBitmap) backgroundBitmap->forget();
  backgroundBitmap = background;
  invalidRect(toCRect(buffer.bounds()));
  return true;
}

bool CFrame::addView(CView* view) {
  if (!view || !view->attached(this)) return false;
  views.push_back(view);
  invalidRect(view->getViewSize());
  return true;
}

bool CFrame::removeView(CView* view, bool withForget) {
  const auto found = std::find(views.begin(), views.end(), view);
  if (found == views.end()) return false;
  // Taken off the list before removed() runs, so a call back into the frame no longer finds the
  // view. The forget comes last because it may delete the view.
  views.erase(found);
  if (view == mouseDownView) dropMouseDownView();
  invalidRect(view->getViewSize());
  view->removed(this);
  if (withForget) view->forget();
  return true;
}

bool CFrame::removeAll(bool withForget) {
  while (!views.empty()) removeView(views.back(), withForget);
  return true;
}

bool CFrame::isChild(const CView* view) const { return std::find(views.begin(), views.end(), view) != views.end(); }

CView* CFrame::getView(std::int32_t index) const {
  if (index < 0 || index >= getNbViews()) return nullptr;
  return views[static_cast<std::size_t>(index)];
}

bool CFrame::setModalView(CView* view) {
  // Also covers null when nothing is shown, so the removal branch below can rely on a modal view
  // being there.
  if (view == modalView) return true;
  if (view && modalView) return false;
  if (!view) {
    CView* old = modalView;
    modalView = nullptr;
    if (old == mouseDownView) dropMouseDownView();
    invalidRect(old->getViewSize());
    old->removed(this);
    old->forget();
    return true;
  }
  if (!view->attached(this)) return false;
  // Unlike addView, this takes a reference of the frame's own; the caller keeps its one.
  view->remember();
  modalView = view;
  invalidRect(view->getViewSize());
  return true;
}

void CFrame::idle() {
  if (inIdle) return;
  inIdle = true;
  // Indexed, with the size read anew each round, so a change to the list during a call leaves no
  // dangling iterator.
  for (std::size_t i = 0; i < views.size(); ++i) {
    if (views[i]->isVisible() && views[i]->isDirty()) views[i]->invalid();
  }
  if (modalView && modalView->isVisible() && modalView->isDirty()) modalView->invalid();
  renderDirty();
  inIdle = false;
}

void CFrame::invalidRect(const CRect& rect) {
  // Cut to the buffer first; a rectangle wholly outside it marks nothing and does not reach the
  // window.
  const IRect area = vastrel::toolkit::intersect(toPixelRect(rect), buffer.bounds());
  if (area.empty()) return;
  dirtyRegion.add(area);
  if (window) platform::invalidateRect(window, area);
}

void* CFrame::getSystemWindow() const { return window ? platform::nativeHandle(window) : nullptr; }

int CFrame::getEventFd() const { return window ? platform::eventFd(window) : -1; }

void CFrame::draw(CDrawContext* context) { drawRect(context, toCRect(buffer.bounds())); }

void CFrame::drawRect(CDrawContext* context, const CRect& updateRect) {
  if (!context) return;
  context->setClipRect(updateRect);
  // Read back because the clip is held in whole pixels; the views are then tested and cut against
  // the area really being painted.
  const CRect area = context->getClipRect();
  // Opaque black first, so a picture with transparent parts never shows the previous paint.
  context->fillRect(area, kBlackCColor);
  if (backgroundBitmap)
    backgroundBitmap->draw(context, CRect(0, 0, backgroundBitmap->getWidth(), backgroundBitmap->getHeight()));

  auto drawView = [&](CView* view) {
    if (!view->isVisible() || !view->getViewSize().rectOverlap(area)) return;
    CRect part = view->getViewSize();
    // A view from 10 to 50 in an area from 30 to 100 is given 30 to 50, which is both its clip and
    // its update rectangle.
    part.bound(area);
    context->setClipRect(part);
    view->drawRect(context, part);
  };
  for (std::size_t i = 0; i < views.size(); ++i) drawView(views[i]);
  if (modalView) drawView(modalView);
  // The last view drawn left the clip narrowed to its own part.
  context->setClipRect(area);
}

void CFrame::widenToChangedViews() {
  auto needsWhole = [&](const CView* view) {
    if (!view->isVisible() || !view->isDirty()) return false;
    // Cut to the buffer, or a view hanging over the edge could never count as covered and the
    // passes below would not end.
    const IRect own = vastrel::toolkit::intersect(toPixelRect(view->getViewSize()), buffer.bounds());
    bool touched = false;
    for (const IRect& r : dirtyRegion.rects()) {
      if (vastrel::toolkit::contains(r, own)) return false;
      if (!vastrel::toolkit::intersect(r, own).empty()) touched = true;
    }
    return touched;
  };
  // Each pass covers at least one more view whole, so this ends after at most one pass per view.
  for (bool grew = true; grew;) {
    // Another pass is needed after any growth: the rectangle added for one view may touch a
    // changed view that the region had missed until then.
    grew = false;
    for (CView* view : views) {
      if (needsWhole(view)) {
        invalidRect(view->getViewSize());
        grew = true;
      }
    }
    if (modalView && needsWhole(modalView)) {
      invalidRect(modalView->getViewSize());
      grew = true;
    }
  }
}

void CFrame::renderDirty() {
  if (rendering || dirtyRegion.empty()) return;
  rendering = true;
  // Must come before the copy of the rectangles, since it adds to the region.
  widenToChangedViews();
  // A view that asks for another redraw while it draws lands in the emptied region: next paint.
  const std::vector<IRect> rects = dirtyRegion.rects();
  dirtyRegion.clear();
  CDrawContext context(buffer);
  for (const IRect& r : rects) drawRect(&context, toCRect(r));
  // drawRect leaves the clip at the last dirty rectangle, so the whole buffer is opened again.
  buffer.setClip(buffer.bounds());
  rendering = false;
}

std::vector<CView*> CFrame::inputTargets(const CPoint& where) const {
  std::vector<CView*> targets;
  if (modalView) {
    // A point outside the modal view yields an empty list, so the views beneath get nothing.
    if (modalView->hitTest(where)) targets.push_back(modalView);
    return targets;
  }
  for (auto it = views.rbegin(); it != views.rend(); ++it) {
    if ((*it)->hitTest(where)) targets.push_back(*it);
  }
  return targets;
}

CMouseEventResult CFrame::onMouseDown(CPoint& where, const CButtonState& buttons) {
  lastMouse = where;
  // A second button pressed during a drag belongs to that drag; starting another gesture
  // would leave the first one without its end.
  if (mouseDownView) return kMouseEventHandled;
  const ViewsHeld targets(inputTargets(where));
  for (CView* view : targets.list()) {
    // Each view gets a fresh copy, so a handler that alters its point does not mislead the next
    // view.
    CPoint local = where;
    const CMouseEventResult result = view->onMouseDown(local, buttons);
    if (result == kMouseEventHandled) {
      // Only a view still shown follows the drag; one that removed itself gets no release.
      if (view == modalView || isChild(view)) {
        // This reference outlasts the held list; onMouseUp or dropMouseDownView gives it back.
        view->remember();
        mouseDownView = view;
        if (window) platform::setMouseCapture(window, true);
      }
      return result;
    }
    if (result == kMouseDownEventHandledButDontNeedMovedOrUpEvents) return result;
  }
  return kMouseEventNotHandled;
}

CMouseEventResult CFrame::onMouseMoved(CPoint& where, const CButtonState& buttons) {
  lastMouse = where;
  if (!mouseDownView) return kMouseEventNotHandled;
  CView* view = mouseDownView;
  // The handler may remove its own view, which gives up the frame's references while the call is
  // still running.
  const ViewsHeld target({view});
  CPoint local = where;
  return view->onMouseMoved(local, buttons);
}

CMouseEventResult CFrame::onMouseUp(CPoint& where, const CButtonState& buttons) {
  lastMouse = where;
  if (!mouseDownView) return kMouseEventNotHandled;
  CView* view = mouseDownView;
  // Cleared before the handler, so a view that removes itself there does not have the gesture's
  // reference given back twice. That reference keeps it alive until the forget below.
  mouseDownView = nullptr;
  if (window) platform::setMouseCapture(window, false);
  CPoint local = where;
  const CMouseEventResult result = view->onMouseUp(local, buttons);
  view->forget();
  return result;
}

bool CFrame::onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) {
  const ViewsHeld targets(inputTargets(where));
  for (CView* view : targets.list()) {
    if (view->onWheel(where, distance, buttons)) return true;
  }
  return false;
}

std::int32_t CFrame::onKeyDown(vst::VstKeyCode& keyCode) {
  // Keys have no position, so there is no hit test: every view is a candidate, last added first,
  // until one returns something other than -1.
  const ViewsHeld targets(modalView ? std::vector<CView*>{modalView}
                                    : std::vector<CView*>(views.rbegin(), views.rend()));
  for (CView* view : targets.list()) {
    const std::int32_t result = view->onKeyDown(keyCode);
    if (result != -1) return result;
  }
  return -1;
}

std::int32_t CFrame::onKeyUp(vst::VstKeyCode& keyCode) {
  const ViewsHeld targets(modalView ? std::vector<CView*>{modalView}
                                    : std::vector<CView*>(views.rbegin(), views.rend()));
  for (CView* view : targets.list()) {
    const std::int32_t result = view->onKeyUp(keyCode);
    if (result != -1) return result;
  }
  return -1;
}

void CFrame::dropMouseDownView() {
  if (!mouseDownView) return;
  CView* view = mouseDownView;
  // Cleared ahead of the forget, which may delete the view.
  mouseDownView = nullptr;
  if (window) platform::setMouseCapture(window, false);
  view->forget();
}

void CFrame::platformMouseDown(int x, int y, std::uint32_t bits) {
  CPoint where(x, y);
  onMouseDown(where, static_cast<CButtonState>(bits));
}

void CFrame::platformMouseMoved(int x, int y, std::uint32_t bits) {
  CPoint where(x, y);
  onMouseMoved(where, static_cast<CButtonState>(bits));
}

void CFrame::platformMouseUp(int x, int y, std::uint32_t bits) {
  CPoint where(x, y);
  onMouseUp(where, static_cast<CButtonState>(bits));
}

void CFrame::platformMouseWheel(int x, int y, float distance, std::uint32_t bits) {
  // Stored here because onWheel, unlike the other mouse handlers, does not record the position.
  lastMouse = CPoint(x, y);
  onWheel(lastMouse, distance, static_cast<CButtonState>(bits));
}

platform::PixelView CFrame::platformPaint(const platform::IRect& /*rect*/) {
  // The buffer is kept whole, so after the dirty part is drawn any rectangle can be copied.
  renderDirty();
  return buffer.view();
}

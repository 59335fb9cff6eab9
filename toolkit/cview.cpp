/*
 * Gives a view its defaults: it draws nothing, declines input, and reports changes of place or
 * visibility to its frame. Until attached stores a frame, invalid does nothing. A repaint through
 * drawRect clears the dirty flag.
 */
#include "toolkit/cview.h"

#include "toolkit/cframe.h"

CView::CView(const CRect& size) : size(size) {}

void CView::draw(CDrawContext* /*context*/) {}

void CView::drawRect(CDrawContext* context, const CRect& /*updateRect*/) {
  draw(context);
  dirty = false;
}

CMouseEventResult CView::onMouseDown(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseMoved(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
CMouseEventResult CView::onMouseUp(CPoint&, const CButtonState&) { return kMouseEventNotImplemented; }
bool CView::onWheel(const CPoint&, const float&, const CButtonState&) { return false; }
std::int32_t CView::onKeyDown(vst::VstKeyCode&) { return -1; }
std::int32_t CView::onKeyUp(vst::VstKeyCode&) { return -1; }

void CView::invalid() {
  if (frame) frame->invalidRect(size);
}

void CView::setViewSize(const CRect& rect, bool invalidate) {
  // Both the old and the new place must be drawn again.
  if (invalidate) invalid();
  size = rect;
  if (invalidate) invalid();
}

void CView::setVisible(bool state) {
  if (visible == state) return;
  visible = state;
  // Hiding needs this as much as showing: the area must be painted again without the view.
  invalid();
}

bool CView::hitTest(const CPoint& where) const { return visible && mouseEnabled && size.pointInside(where); }

bool CView::attached(CFrame* parent) {
  // One frame at a time: attaching again fails, even to the same frame, until removed succeeds.
  if (frame || !parent) return false;
  frame = parent;
  return true;
}

bool CView::removed(CFrame* parent) {
  // The null test matters when both are null, which the comparison alone would let through.
  if (frame != parent || !frame) return false;
  frame = nullptr;
  return true;
}

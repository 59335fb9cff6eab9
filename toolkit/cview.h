// Anything the frame shows: a rectangle in the frame's coordinates that draws itself and may
// take mouse and key input.
// Threads: everything here is [ui], the thread that opened the editor.
#pragma once

#include <cstdint>

#include "toolkit/cbaseobject.h"
#include "toolkit/cbuttonstate.h"
#include "toolkit/cgeometry.h"
#include "vst/aeffect.h"

class CDrawContext;
class CFrame;

class CView : public CBaseObject {
public:
  /// A view over `size`, visible and taking the mouse.
  explicit CView(const CRect& size);
  /// Runs when the last reference is given back.
  ~CView() override = default;

  /// Draws the whole view; the frame has already set the clip to the part that needs it.
  virtual void draw(CDrawContext* context);
  /// Draws the part `updateRect` of the view; by default the whole of it, and marks it clean.
  virtual void drawRect(CDrawContext* context, const CRect& updateRect);

  /// A press on the view; not implemented by default.
  virtual CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons);
  /// A move during a drag that the press started.
  virtual CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons);
  /// The release that ends such a drag.
  virtual CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons);
  /// `distance` in wheel notches, positive away from the user; true when the view used it.
  virtual bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons);
  /// 1 when the view used the key, -1 when not, so the host keeps its own shortcuts.
  virtual std::int32_t onKeyDown(vst::VstKeyCode& keyCode);
  /// As onKeyDown, for the release of a key.
  virtual std::int32_t onKeyUp(vst::VstKeyCode& keyCode);

  /// Asks for a redraw at the frame's next idle.
  virtual void setDirty(bool state = true) { dirty = state; }
  /// True when the view waits for a redraw.
  virtual bool isDirty() const { return dirty; }
  /// Tells the frame that the view's rectangle must be drawn again.
  void invalid();

  /// The view's rectangle in frame coordinates.
  const CRect& getViewSize() const { return size; }
  /// Copies the rectangle into `rect`.
  CRect& getViewSize(CRect& rect) const { return rect = size; }
  /// Moves or resizes the view, redrawing both places.
  virtual void setViewSize(const CRect& rect, bool invalidate = true);

  /// Whether the view takes mouse input.
  void setMouseEnabled(bool state) { mouseEnabled = state; }
  /// Whether the view takes mouse input.
  bool getMouseEnabled() const { return mouseEnabled; }
  /// Hidden views are neither drawn nor given input.
  void setVisible(bool state);
  /// Whether the view is drawn.
  bool isVisible() const { return visible; }
  /// Visible, taking the mouse, and under `where`.
  bool hitTest(const CPoint& where) const;

  /// The frame adds or removes the view; false when it already is in that state.
  virtual bool attached(CFrame* parent);
  /// The frame lets go of the view.
  virtual bool removed(CFrame* parent);
  /// True while a frame holds the view.
  bool isAttached() const { return frame != nullptr; }
  /// The frame holding the view, or null.
  CFrame* getFrame() const { return frame; }

protected:
  CRect size;
  CFrame* frame = nullptr;
  bool dirty = false;
  bool mouseEnabled = true;
  bool visible = true;
};

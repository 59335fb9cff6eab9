// The editor's window: it owns the views, draws them into one pixel buffer and hands the
// changed parts to its platform window, and passes the window's mouse input to the views.
#pragma once

#include <cstdint>
#include <vector>

#include "toolkit/cview.h"
#include "toolkit/draw/dirtyregion.h"
#include "toolkit/draw/pixelbuffer.h"
#include "toolkit/platform/platform.h"

class CBitmap;
class VSTGUIEditorInterface;

class CFrame : public CView, private vastrel::toolkit::platform::WindowClient {
public:
  /// Creates the frame's window as a child of `systemWindow`, the host's window.
  CFrame(const CRect& size, void* systemWindow, VSTGUIEditorInterface* editor);
  /// Destroys the window first, so no input arrives while the views are given back.
  ~CFrame() override;

  /// Drawn at the top-left corner, under every view; the frame holds a reference.
  bool setBackground(CBitmap* background);
  /// The picture drawn under the views; null for none.
  CBitmap* getBackground() const { return backgroundBitmap; }

  /// Takes over the caller's reference; drawn above the views added before. False, and the
  /// caller keeps its reference, for null or a view that already has a frame.
  bool addView(CView* view);
  /// Takes the view out and, with `withForget`, gives back the frame's reference.
  bool removeView(CView* view, bool withForget = true);
  /// Takes every view out, last added first.
  bool removeAll(bool withForget = true);
  /// True for a view added and not removed (the modal view is none).
  bool isChild(const CView* view) const;
  /// Number of views added, the modal view not counted.
  std::int32_t getNbViews() const { return static_cast<std::int32_t>(views.size()); }
  /// The view at `index` in drawing order; null out of range.
  CView* getView(std::int32_t index) const;

  /// Shows `view` above everything as the only view that takes input; null removes the modal
  /// view. False when another modal view is already shown.
  bool setModalView(CView* view);
  /// The view shown above all, or null.
  CView* getModalView() const { return modalView; }

  /// Redraws every view that changed since it was last drawn.
  void idle();
  /// Marks `rect` to be drawn again and tells the window.
  void invalidRect(const CRect& rect);

  /// The editor that gestures go to; not owned.
  VSTGUIEditorInterface* getEditor() const { return editor; }
  /// The frame's own child window (HWND on Windows); null if it could not be created.
  void* getSystemWindow() const;
  /// [ui] The descriptor a host's loop can watch for the window's input; -1 if there is none.
  int getEventFd() const;
  /// The host's window the frame lives in.
  void* getParentSystemWindow() const { return parentWindow; }
  /// Where the mouse was last seen, in frame coordinates.
  const CPoint& getLastMousePosition() const { return lastMouse; }

  /// Draws the whole frame.
  void draw(CDrawContext* context) override;
  /// Black, the background, the views in order, the modal view: all cut to `updateRect`.
  void drawRect(CDrawContext* context, const CRect& updateRect) override;
  /// To the topmost view under the mouse that takes it (only the modal view while one is shown).
  CMouseEventResult onMouseDown(CPoint& where, const CButtonState& buttons) override;
  /// To the view that took the press, if it wants moves.
  CMouseEventResult onMouseMoved(CPoint& where, const CButtonState& buttons) override;
  /// To the view that took the press; ends the capture.
  CMouseEventResult onMouseUp(CPoint& where, const CButtonState& buttons) override;
  /// To the topmost view under `where` that uses it.
  bool onWheel(const CPoint& where, const float& distance, const CButtonState& buttons) override;
  /// To the views, topmost first, until one uses it; -1 when none does.
  std::int32_t onKeyDown(vst::VstKeyCode& keyCode) override;
  /// As onKeyDown, for the release.
  std::int32_t onKeyUp(vst::VstKeyCode& keyCode) override;

private:
  /// The window's press, as onMouseDown.
  void platformMouseDown(int x, int y, std::uint32_t bits) override;
  /// The window's move, as onMouseMoved.
  void platformMouseMoved(int x, int y, std::uint32_t bits) override;
  /// The window's release, as onMouseUp.
  void platformMouseUp(int x, int y, std::uint32_t bits) override;
  /// The window's wheel, as onWheel.
  void platformMouseWheel(int x, int y, float distance, std::uint32_t bits) override;
  /// Draws what is dirty and hands the buffer to the window.
  vastrel::toolkit::platform::PixelView platformPaint(const vastrel::toolkit::platform::IRect& rect) override;

  /// Draws the dirty region into the buffer and empties it.
  void renderDirty();
  /// Adds the whole rectangle of every changed view that the region touches, so none is half drawn.
  void widenToChangedViews();
  /// Ends the mouse gesture in progress without telling the view.
  void dropMouseDownView();
  /// Views that take input at `where`, topmost first; only the modal view while one is shown.
  std::vector<CView*> inputTargets(const CPoint& where) const;

  VSTGUIEditorInterface* editor;
  void* parentWindow;
  vastrel::toolkit::platform::Window* window = nullptr;
  vastrel::toolkit::PixelBuffer buffer;
  vastrel::toolkit::DirtyRegion dirtyRegion;
  std::vector<CView*> views;
  CBitmap* backgroundBitmap = nullptr;
  CView* modalView = nullptr;
  CView* mouseDownView = nullptr;
  CPoint lastMouse;
  bool inIdle = false;
  bool rendering = false;
};

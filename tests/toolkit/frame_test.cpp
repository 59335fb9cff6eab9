// The frame as its window sees it: creation inside the host's window, coalesced redraws of only
// what changed, drawing order, the modal view, and keys it has no use for.
#include <gtest/gtest.h>

#include <limits>

#include "tests/support/toolkit/editor_fixture.h"
#include "tests/support/toolkit/pictures.h"
#include "toolkit/vstgui.h"

namespace {

namespace headless = vastrel::toolkit::headless;
using vastrel::test::toolkit::ScopedPicture;
using vastrel::toolkit::IRect;

/// A control that fills its rectangle with one colour and counts how often it is drawn.
class SolidControl : public CControl {
public:
  SolidControl(const CRect& size, CColor color) : CControl(size), color(color) {}
  void draw(CDrawContext* context) override {
    ++draws;
    context->fillRect(size, color);
  }
  int draws = 0;
  CColor color;
};

/// A view that uses the keys it is given.
class KeyView : public CView {
public:
  explicit KeyView(const CRect& size) : CView(size) {}
  // 1 reports the key as used and -1 as not used. The frame passes this result on, and the editor
  // turns it into true or false.
  std::int32_t onKeyDown(vst::VstKeyCode& key) override { return key.character == 'k' ? 1 : -1; }
};

class Frames : public vastrel::test::toolkit::EditorFixture {
protected:
  static constexpr int kStripId = 2301;
  ScopedPicture strip{kStripId, 32, 32 * 120, vastrel::test::toolkit::stripPixel};
};

TEST_F(Frames, WindowIsAChildOfTheHostWindowWithTheFrameSize) {
  EXPECT_EQ(headless::parentOf(window()), &hostWindow);
  EXPECT_EQ(headless::widthOf(window()), 171);
  EXPECT_EQ(headless::heightOf(window()), 149);
  EXPECT_EQ(headless::liveWindowCount(), 1);
  EXPECT_EQ(frame()->getParentSystemWindow(), &hostWindow);
  EXPECT_EQ(frame()->getEditor(), editor);
}

TEST_F(Frames, IdleRedrawsOnlyTheControlsWhoseValueChanged) {
  auto* a = add(new SolidControl(CRect(10, 10, 20, 20), CColor{255, 0, 0, 255}));
  auto* b = add(new SolidControl(CRect(30, 10, 40, 20), CColor{0, 255, 0, 255}));
  auto* c = add(new SolidControl(CRect(50, 10, 60, 20), CColor{0, 0, 255, 255}));
  // The first paint draws each control once and clears its dirty mark, so whatever follows comes
  // from later changes alone.
  headless::paint(window());
  for (auto* control : {a, b, c}) {
    EXPECT_EQ(control->draws, 1);
    EXPECT_FALSE(control->isDirty());
    control->draws = 0;
  }

  b->setValue(0.25f);
  EXPECT_TRUE(b->isDirty());
  EXPECT_TRUE(headless::invalidRects(window()).empty()) << "setting a value draws and invalidates nothing";
  EXPECT_EQ(b->draws, 0);

  // idle draws the dirty control right away, before any paint, and then marks its rectangle
  // invalid so that the window shows the result.
  frame()->idle();
  EXPECT_EQ(headless::invalidRects(window()), (std::vector<IRect>{{30, 10, 40, 20}}));
  EXPECT_EQ((std::vector<int>{a->draws, b->draws, c->draws}), (std::vector<int>{0, 1, 0}));
  EXPECT_FALSE(b->isDirty());

  a->setValue(a->getValue());  // the value it already shows
  // This paint takes up the rectangle left by the idle without drawing b again, and a stayed clean
  // because its value did not change. The next idle therefore finds nothing to do.
  headless::paint(window());
  frame()->idle();
  EXPECT_TRUE(headless::invalidRects(window()).empty());
  EXPECT_EQ((std::vector<int>{a->draws, b->draws, c->draws}), (std::vector<int>{0, 1, 0}));
}

/// Stands for a host thread that sets a new value while the control is being drawn.
class RacedControl : public CControl {
public:
  explicit RacedControl(const CRect& size) : CControl(size) {}
  void draw(CDrawContext*) override {
    // The value is read before and after the new one is set, which shows whether it stays the same
    // throughout one draw.
    const float before = valueToDraw();
    setValue(raceTo);
    seen.push_back({before, valueToDraw()});
  }
  float raceTo = 0.0f;
  std::vector<std::pair<float, float>> seen;
};

TEST_F(Frames, AValueSetWhileDrawingIsDrawnAtTheNextIdle) {
  auto* control = add(new RacedControl(CRect(0, 0, 10, 10)));
  control->setValue(0.25f);
  control->raceTo = 0.75f;
  // The draw works with 0.25 to its end although 0.75 arrives in the middle. Clearing the dirty
  // mark afterwards without a comparison would lose 0.75.
  frame()->idle();
  ASSERT_EQ(control->seen.size(), 1u);
  EXPECT_EQ(control->seen[0], std::make_pair(0.25f, 0.25f)) << "one value for the whole draw";
  EXPECT_TRUE(control->isDirty()) << "0.75 has not been drawn yet";
  // This draw sets 0.75 again, which is the value it is showing, so the control ends up clean
  // instead of being redrawn at each idle.
  frame()->idle();
  ASSERT_EQ(control->seen.size(), 2u);
  EXPECT_EQ(control->seen[1].first, 0.75f);
  EXPECT_FALSE(control->isDirty());
}

TEST_F(Frames, APartialRepaintOverAChangedControlRedrawsAllOfIt) {
  auto* bitmap = new CBitmap(kStripId);
  auto* knob = add(new CAnimKnob(CRect(40, 30, 72, 62), editor, 1, 120, 32, bitmap));
  bitmap->forget();
  headless::paint(window());
  knob->setValue(1.0f);
  // Something else asks for two pixels in the knob's corner before the next idle.
  frame()->invalidRect(CRect(40, 30, 42, 32));
  const auto view = headless::paint(window());
  EXPECT_EQ(headless::pixelAt(view, 71, 61), vastrel::test::toolkit::stripWord(119, 31, 31))
      << "the far corner shows the new value too";
  EXPECT_FALSE(knob->isDirty());
}

TEST_F(Frames, ViewsDrawInTheOrderAddedAndTheModalViewOnTop) {
  add(new SolidControl(CRect(0, 0, 20, 20), CColor{255, 0, 0, 255}));
  add(new SolidControl(CRect(10, 10, 30, 30), CColor{0, 255, 0, 255}));
  auto* hidden = add(new SolidControl(CRect(0, 0, 5, 5), CColor{0, 0, 255, 255}));
  // It was added last and would cover 2, 2 in blue, so the red found there shows that an invisible
  // view is skipped.
  hidden->setVisible(false);
  auto* modal = new SolidControl(CRect(25, 25, 40, 40), CColor{255, 255, 255, 255});
  ASSERT_TRUE(frame()->setModalView(modal));
  modal->forget();  // the frame holds its own reference while it shows it
  auto* other = new SolidControl(CRect(0, 0, 1, 1), CColor{});
  EXPECT_FALSE(frame()->setModalView(other)) << "one modal view at a time";
  // The frame turned this view down, so the reference from new still belongs to the test.
  other->forget();

  const auto view = headless::paint(window());
  struct Probe {
    int x, y;
    std::uint32_t expected;
  };
  // 15, 15 lies in both the red and the green square and shows green, which was added later. 27,
  // 27 lies under the modal view and shows white, and 50, 50 is bare frame.
  for (const Probe& p : {Probe{2, 2, 0xFFFF0000u}, Probe{5, 5, 0xFFFF0000u}, Probe{15, 15, 0xFF00FF00u},
                         Probe{27, 27, 0xFFFFFFFFu}, Probe{35, 35, 0xFFFFFFFFu}, Probe{50, 50, 0xFF000000u}})
    EXPECT_EQ(headless::pixelAt(view, p.x, p.y), p.expected) << p.x << "," << p.y;

  EXPECT_TRUE(frame()->setModalView(nullptr));
  // With the modal view gone, the green square, which spans 10 to 30, shows again at this point.
  EXPECT_EQ(paintedPixel(27, 27), 0xFF00FF00u);
}

TEST_F(Frames, ViewsAreListedInDrawingOrder) {
  auto* first = add(new SolidControl(CRect(0, 0, 1, 1), CColor{}));
  auto* second = add(new SolidControl(CRect(1, 0, 2, 1), CColor{}));
  EXPECT_EQ(frame()->getNbViews(), 2);
  EXPECT_EQ(frame()->getView(0), first);
  EXPECT_EQ(frame()->getView(1), second);
  // An index past the end or below zero gives null, so a caller can walk the views until nothing
  // comes back.
  EXPECT_EQ(frame()->getView(2), nullptr);
  EXPECT_EQ(frame()->getView(-1), nullptr);
  EXPECT_EQ(first->getFrame(), frame());
}

TEST_F(Frames, KeysTheFrameHasNoUseForAreNotHandled) {
  vst::VstKeyCode key{'a', 0, 0};
  EXPECT_EQ(frame()->onKeyDown(key), -1);
  EXPECT_EQ(frame()->onKeyUp(key), -1);
  // The frame's -1 has to become false here. Passed on as a plain truth value it would count as
  // handled.
  EXPECT_FALSE(editor->onKeyDown(key));
  EXPECT_FALSE(editor->onKeyUp(key));

  add(new KeyView(CRect(0, 0, 10, 10)));
  vst::VstKeyCode used{'k', 0, 0};
  EXPECT_EQ(frame()->onKeyDown(used), 1);
  EXPECT_TRUE(editor->onKeyDown(used));
  EXPECT_FALSE(editor->onKeyDown(key));

  // Only the modal view hears keys while it is shown.
  auto* modal = new CView(CRect(0, 0, 171, 149));
  // This view covers the frame and uses no keys. The key view beneath would accept 'k', so a false
  // result shows that it is not asked.
  frame()->setModalView(modal);
  modal->forget();
  EXPECT_FALSE(editor->onKeyDown(used));
  frame()->setModalView(nullptr);
}

TEST_F(Frames, ReleasingTheFrameDestroysItsWindow) {
  // The handle is fetched before the close, because afterwards there is no frame left to ask for
  // it.
  void* handle = frame()->getSystemWindow();
  ASSERT_NE(headless::windowFromHandle(handle), nullptr);
  editor->close();
  EXPECT_EQ(editor->getFrame(), nullptr);
  EXPECT_EQ(headless::windowFromHandle(handle), nullptr);
  EXPECT_EQ(headless::liveWindowCount(), 0);
  // Hooks on a destroyed window are harmless.
  headless::mouseDown(static_cast<vastrel::toolkit::platform::Window*>(handle), 1, 1, 1);
  EXPECT_EQ(headless::paint(static_cast<vastrel::toolkit::platform::Window*>(handle)).pixels, nullptr);
}

TEST_F(Frames, InputOutsideTheWindowNeverArrivesWithoutCapture) {
  auto* bitmap = new CBitmap(kStripId);
  auto* knob = add(new CAnimKnob(CRect(40, 30, 72, 62), editor, 1, 120, 32, bitmap));
  bitmap->forget();
  knob->setValue(0.5f);
  headless::mouseDown(window(), 500, 46, vastrel::toolkit::platform::kLeftButton);
  // Had the press counted, moving 46 pixels up would have raised the value by about 46 / 150 =
  // 0.31. Without a press inside the window there is no capture, so the move is dropped as well.
  headless::mouseMove(window(), 500, 0, vastrel::toolkit::platform::kLeftButton);
  EXPECT_TRUE(editor->log.empty());
  EXPECT_EQ(knob->getValue(), 0.5f);
}

TEST(FrameWithoutWindow, StillDrawsAndTakesInputWhenTheWindowCannotBeMade) {
  // No parent: the backend refuses the child window, as a real system would.
  auto* frame = new CFrame(CRect(0, 0, 50, 50), nullptr, nullptr);
  EXPECT_EQ(frame->getSystemWindow(), nullptr);
  auto* control = new SolidControl(CRect(0, 0, 10, 10), CColor{255, 0, 0, 255});
  frame->addView(control);
  // A new control starts out dirty, so the first idle draws it even though there is no window to
  // invalidate.
  frame->idle();
  EXPECT_EQ(control->draws, 1);
  vst::VstKeyCode key{'a', 0, 0};
  EXPECT_EQ(frame->onKeyDown(key), -1);
  frame->forget();
}

TEST(FrameSizes, ZeroAndNonsenseFrameSizesDoNoHarm) {
  int host = 0;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The sizes are empty, negative, not a number and far wider than an int can hold. In C++,
  // converting the last two kinds straight to int is undefined, so they have to be limited first.
  for (const CRect& size : {CRect(0, 0, 0, 0), CRect(0, 0, -10, -10), CRect(0, 0, nan, nan), CRect(0, 0, 1e12, 3)}) {
    auto* frame = new CFrame(size, &host, nullptr);
    frame->addView(new SolidControl(CRect(-5, -5, 1e9, 1e9), CColor{255, 255, 255, 255}));
    // The same holds for the rectangle to redraw, whose edges lie far outside the int range or are
    // not numbers at all.
    frame->invalidRect(CRect(-1e300, nan, 1e300, 1e300));
    frame->idle();
    // Releasing the frame also releases the view added to it, which the test does not free itself.
    frame->forget();
  }
  // The loop itself expects nothing beyond getting through. This count shows that no size left a
  // window behind.
  EXPECT_EQ(headless::liveWindowCount(), 0);
}

}  // namespace

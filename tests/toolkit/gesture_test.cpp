// Mouse gestures on each control, checked as the exact sequence of gestures and value reports
// that reaches the editor (and from there the host).
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/support/toolkit/editor_fixture.h"
#include "tests/support/toolkit/pictures.h"
#include "toolkit/vstgui.h"

namespace {

namespace headless = vastrel::toolkit::headless;
namespace platform = vastrel::toolkit::platform;
using vastrel::test::toolkit::EditorEvent;
using vastrel::test::toolkit::HostCall;
using vastrel::test::toolkit::Rgba;
using vastrel::test::toolkit::ScopedPicture;
using Log = std::vector<EditorEvent>;

constexpr std::uint32_t kLeft = platform::kLeftButton;
constexpr std::uint32_t kLeftShift = platform::kLeftButton | platform::kShiftKey;
constexpr std::uint32_t kLeftCtrl = platform::kLeftButton | platform::kControlKey;

EditorEvent begin(int tag) { return {"begin", tag, 0.0f}; }
EditorEvent end(int tag) { return {"end", tag, 0.0f}; }
EditorEvent changed(int tag, double value) { return {"changed", tag, static_cast<float>(value)}; }

class Gestures : public vastrel::test::toolkit::EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    auto* bitmap = new CBitmap(kStripId);
    // Dry/Wet knob, tag 2, centre 56, 46.
    knob = add(new CAnimKnob(CRect(40, 30, 72, 62), editor, 2, 120, 32, bitmap));
    knob->setDefaultValue(0.0f);
    bitmap->forget();
  }

  static constexpr int kStripId = 2201;
  ScopedPicture strip{kStripId, 32, 32 * 120, vastrel::test::toolkit::stripPixel};
  CAnimKnob* knob = nullptr;
};

TEST_F(Gestures, LinearDragReportsEachChangedStepBetweenBeginAndEnd) {
  knob->setValue(0.5f);
  struct Step {
    int x, y;
    std::uint32_t bits;
    double expected;
  };
  // 150 pixels of travel are the whole range; up and right both count, and a move that
  // changes nothing reports nothing.
  const Step steps[] = {
      {56, 31, kLeft, 0.6},   // 15 up
      {71, 31, kLeft, 0.7},   // and 15 right
      {71, 31, kLeft, 0.7},   // no movement
      {41, 31, kLeft, 0.5},   // 30 left
      {41, 46, kLeft, 0.4},   // 15 down
      {200, 46, kLeft, 1.0},  // far outside the window: the capture keeps the drag going
      {185, 46, kLeft, 0.9},  // turning back acts at once, even after running into the end
  };
  press(56, 46);
  EXPECT_TRUE(headless::hasCapture(window()));
  Log expected{begin(2)};
  for (const Step& s : steps) {
    drag(s.x, s.y, s.bits);
    EXPECT_NEAR(knob->getValue(), s.expected, 1e-6) << s.x << "," << s.y;
    if (expected.back().what != "changed" || std::fabs(expected.back().value - s.expected) > 1e-6)
      expected.push_back(changed(2, s.expected));
  }
  release(185, 46);
  expected.push_back(end(2));
  EXPECT_EQ(editor->log, expected);
  EXPECT_FALSE(headless::hasCapture(window()));

  // The host heard the same gesture: begin, one automation per changed step (the value already
  // stored in the effect), end.
  std::vector<HostCall> host{{vst::audioMasterBeginEdit, 2, 0.0f}};
  for (const EditorEvent& e : expected)
    if (e.what == "changed") host.push_back({vst::audioMasterAutomate, 2, e.value});
  host.push_back({vst::audioMasterEndEdit, 2, 0.0f});
  EXPECT_EQ(effect->hostCalls, host);
  EXPECT_NEAR(effect->getParameter(2), 0.9, 1e-6);
}

TEST_F(Gestures, ShiftDragIsTenTimesFinerAndSwitchingItDoesNotJump) {
  knob->setValue(0.5f);
  press(56, 46, kLeftShift);
  drag(56, 31, kLeftShift);  // 15 up, fine
  EXPECT_NEAR(knob->getValue(), 0.51, 1e-6);
  drag(56, 31, kLeft);  // Shift let go without moving: no change
  EXPECT_NEAR(knob->getValue(), 0.51, 1e-6);
  drag(56, 16, kLeft);  // 15 more up, coarse, measured from where Shift was let go
  EXPECT_NEAR(knob->getValue(), 0.61, 1e-6);
  release(56, 16);
  EXPECT_EQ(editor->log, (Log{begin(2), changed(2, 0.51), changed(2, 0.61), end(2)}));
}

TEST_F(Gestures, CtrlClickResetsToTheDefaultInsideAGestureOfItsOwn) {
  struct Case {
    float start;
    Log duringPress;
  };
  const Case cases[] = {
      {0.7f, Log{begin(2), begin(2), changed(2, 0.0), end(2)}},
      {0.0f, Log{begin(2)}},  // already at the default: only the outer gesture
  };
  for (const Case& c : cases) {
    knob->setValue(c.start);
    editor->log.clear();
    press(56, 46, kLeftCtrl);
    EXPECT_EQ(editor->log, c.duringPress) << "start " << c.start;
    drag(56, 10, kLeftCtrl);  // moving after a reset changes nothing
    release(56, 10);
    Log all = c.duringPress;
    all.push_back(end(2));
    EXPECT_EQ(editor->log, all) << "start " << c.start;
    EXPECT_EQ(knob->getValue(), 0.0f);
  }
}

TEST_F(Gestures, WheelStepsAreOneGestureEachAndNothingAtTheEnd) {
  knob->setValue(0.5f);
  struct Notch {
    float distance;
    std::uint32_t bits;
    double expected;
    bool reported;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Notch notches[] = {
      {1.0f, 0, 0.51, true},  {-2.0f, platform::kShiftKey, 0.508, true},  // Shift: a tenth of the step
      {nan, 0, 0.508, false},                                             // nonsense distances are ignored
      {inf, 0, 0.508, false}, {1e30f, 0, 1.0, true},                      // huge ones run into the end
      {1.0f, 0, 1.0, false},                                              // at the end a notch tells nobody anything
  };
  Log expected;
  for (const Notch& n : notches) {
    headless::mouseWheel(window(), 56, 46, n.distance, n.bits);
    EXPECT_NEAR(knob->getValue(), n.expected, 1e-6) << n.distance;
    if (n.reported) expected.insert(expected.end(), {begin(2), changed(2, n.expected), end(2)});
  }
  EXPECT_EQ(editor->log, expected);
}

TEST_F(Gestures, EditorWheelTurnsTheKnobUnderTheLastMousePosition) {
  knob->setValue(0.5f);
  drag(56, 46, 0);  // hovering: no button, no gesture
  EXPECT_TRUE(editor->log.empty());
  EXPECT_TRUE(editor->onWheel(1.0f));
  EXPECT_EQ(editor->log, (Log{begin(2), changed(2, 0.51), end(2)}));
  drag(5, 5, 0);
  EXPECT_FALSE(editor->onWheel(1.0f)) << "nothing under the mouse";
}

TEST_F(Gestures, ASecondPressDuringADragStartsNoSecondGesture) {
  knob->setValue(0.5f);
  press(56, 46);
  press(56, 46);  // a release the system lost, or another button
  press(56, 46, platform::kLeftButton | platform::kRightButton);
  drag(56, 31);
  release(56, 31);
  EXPECT_EQ(editor->log, (Log{begin(2), changed(2, 0.6), end(2)}));
}

TEST_F(Gestures, OtherButtonsDoNotTurnTheKnob) {
  knob->setValue(0.5f);
  press(56, 46, platform::kRightButton);
  drag(56, 10, platform::kRightButton);
  release(56, 10);
  EXPECT_TRUE(editor->log.empty());
  EXPECT_EQ(knob->getValue(), 0.5f);
}

TEST_F(Gestures, PressOutsideEveryControlDoesNothing) {
  press(5, 140);
  drag(56, 46);
  release(56, 46);
  EXPECT_TRUE(editor->log.empty());
}

TEST_F(Gestures, CircularModesFollowTheAngleAroundTheKnob) {
  struct Case {
    std::int32_t mode;
    float start;
    std::vector<std::pair<CPoint, double>> moves;
  };
  // Twelve o'clock is the middle of the 300 degree travel, three o'clock 90 degrees further.
  const Case cases[] = {
      {kCircularMode, 0.2f, {{{56, 20}, 0.5}, {{80, 46}, 0.8}, {{60, 80}, 1.0}}},  // the gap's 5 o'clock half
      {kRelativCircularMode, 0.2f, {{{56, 20}, 0.2}, {{80, 46}, 0.5}, {{56, 70}, 0.8}}},
  };
  for (const Case& c : cases) {
    editor->setKnobMode(c.mode);
    knob->setValue(c.start);
    press(56, 35);  // inside the knob, straight above its centre
    for (const auto& [where, value] : c.moves) {
      drag(static_cast<int>(where.x), static_cast<int>(where.y));
      EXPECT_NEAR(knob->getValue(), value, 1e-6) << "mode " << c.mode << " at " << where.x << "," << where.y;
    }
    release(56, 80);
  }
  editor->setKnobMode(kLinearMode);
}

class ButtonGestures : public vastrel::test::toolkit::EditorFixture {
protected:
  void SetUp() override {
    EditorFixture::SetUp();
    auto* bitmap = new CBitmap(kButtonId);
    button = add(new COnOffButton(CRect(8, 81, 63, 138), editor, 0, bitmap));
    bitmap->forget();
  }
  static constexpr int kButtonId = 2202;
  ScopedPicture picture{kButtonId, 55, 114, vastrel::test::toolkit::buttonPixel};
  COnOffButton* button = nullptr;
};

TEST_F(ButtonGestures, PressTogglesWithTheWholeGestureOnThePress) {
  struct Case {
    float start;
    float after;
  };
  for (const Case& c : {Case{1.0f, 0.0f}, Case{0.0f, 1.0f}, Case{0.3f, 1.0f}}) {
    button->setValue(c.start);
    editor->log.clear();
    effect->hostCalls.clear();
    press(30, 100);
    EXPECT_EQ(editor->log, (Log{begin(0), changed(0, c.after), end(0)})) << "start " << c.start;
    EXPECT_FALSE(headless::hasCapture(window())) << "a button needs no drag";
    release(30, 100);
    drag(30, 100);
    EXPECT_EQ(editor->log.size(), 3u) << "release and moves add nothing";
    EXPECT_EQ(effect->hostCalls, (std::vector<HostCall>{{vst::audioMasterBeginEdit, 0, 0.0f},
                                                        {vst::audioMasterAutomate, 0, c.after},
                                                        {vst::audioMasterEndEdit, 0, 0.0f}}));
  }
}

TEST_F(ButtonGestures, PixelsFollowTheClick) {
  button->setValue(1.0f);
  EXPECT_EQ(paintedPixel(8, 81), vastrel::test::toolkit::buttonWord(true, 0, 0));
  press(30, 100);
  release(30, 100);
  EXPECT_EQ(paintedPixel(8, 81), vastrel::test::toolkit::buttonWord(false, 0, 0));
}

class SplashGestures : public Gestures {
protected:
  void SetUp() override {
    Gestures::SetUp();
    auto* bitmap = new CBitmap(kCreditsId);
    // The credits picture covers the left part only, so the knob (40..72) stays visible beside
    // it and the test can see that it still gets no input while the picture is shown.
    splash = add(new CSplashScreen(CRect(100, 100, 160, 140), editor, 5, bitmap, CRect(0, 0, 30, 149)));
    bitmap->forget();
  }
  static constexpr int kCreditsId = 2203;
  ScopedPicture credits{kCreditsId, 30, 149, [](int, int) { return Rgba{200, 0, 0, 255}; }};
  CSplashScreen* splash = nullptr;
};

TEST_F(SplashGestures, PressShowsTheModalViewAndAPressOnItHidesIt) {
  knob->setValue(0.5f);
  EXPECT_EQ(paintedPixel(10, 10), 0xFF000000u);

  press(120, 120);
  release(120, 120);
  EXPECT_TRUE(splash->isSplashShown());
  EXPECT_EQ(frame()->getModalView() != nullptr, true);
  EXPECT_EQ(paintedPixel(10, 10), vastrel::test::toolkit::opaque(200, 0, 0));

  // While it is shown nothing else takes input: not the knob beside it, not the click area.
  press(56, 46);
  drag(56, 10);
  release(56, 10);
  headless::mouseWheel(window(), 56, 46, 3.0f, 0);
  press(120, 120);
  release(120, 120);
  press(10, 10, platform::kRightButton);  // only a left click closes it
  release(10, 10, platform::kRightButton);
  EXPECT_EQ(knob->getValue(), 0.5f);
  EXPECT_TRUE(splash->isSplashShown());

  press(10, 10);
  release(10, 10);
  EXPECT_FALSE(splash->isSplashShown());
  EXPECT_EQ(frame()->getModalView(), nullptr);
  EXPECT_EQ(paintedPixel(10, 10), 0xFF000000u);

  EXPECT_EQ(editor->log, (Log{changed(5, 1.0), changed(5, 0.0)}));
  EXPECT_TRUE(effect->hostCalls.empty()) << "the credits area is no parameter and opens no gesture";

  press(56, 46);
  release(56, 46);
  EXPECT_EQ(editor->log.size(), 4u) << "the knob takes input again";
}

TEST_F(SplashGestures, SplashGoesAwayCleanlyWhenItsControlLeavesTheFrame) {
  press(120, 120);
  ASSERT_TRUE(splash->isSplashShown());
  frame()->removeView(splash);  // the control is gone, its picture still shown
  ASSERT_NE(frame()->getModalView(), nullptr);
  press(10, 10);
  EXPECT_EQ(frame()->getModalView(), nullptr);
  press(56, 46);
  release(56, 46);
  EXPECT_EQ(editor->log.back(), end(2));
}

}  // namespace

// The editor over the headless backend: what open builds, how host changes reach the controls,
// how mouse changes reach the host, and that any number of open/close cycles leaves nothing.
#include <cmath>
#include <limits>

#include "engine/parameters.h"
#include "tests/editor/editor_fixture.h"

using namespace vastrel::test::editor;
using vastrel::toolkit::platform::kControlKey;

// SetUp only creates the effect, so the size has to be answered with no window open. The numbers
// are written out rather than taken from layout.h, so a change of kWindowWidth or kWindowHeight
// has to be made here too. The flags are compared whole: one more flag fails as surely as a
// missing one.
TEST_F(EditorFixture, RectangleIsKnownBeforeTheFirstOpen) {
  vst::ERect* rect = nullptr;
  ASSERT_EQ(dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 149);
  EXPECT_EQ(rect->right, 171);
  EXPECT_EQ(effect->flags, vst::effFlagsHasEditor | vst::effFlagsCanReplacing);
}

TEST_F(EditorFixture, OpenBuildsTheControlsInDrawingOrder) {
  openEditor();
  ASSERT_NE(window(), nullptr);
  EXPECT_EQ(headless::parentOf(window()), &parentWindow);
  EXPECT_EQ(headless::widthOf(window()), 171);
  EXPECT_EQ(headless::heightOf(window()), 149);

  // A tag or value of -1 means that check is skipped for the row. Rows stand in ViewIndex order,
  // and the tags 0, 1 and 2 are the indices of the parameters those controls edit.
  struct Expected {
    const std::type_info& type;
    int tag;
    CRect rect;
    float value;
  };
  const Expected expected[] = {
      {typeid(CSplashScreen), 5, CRect(71, 71, 166, 149), -1.0f},
      {typeid(CAnimKnob), 1, CRect(110, 30, 142, 62), 0.5f},
      {typeid(CAnimKnob), 2, CRect(40, 30, 72, 62), 0.5f},
      {typeid(CTextLabel), -1, CRect(100, 10, 150, 24), -1.0f},
      {typeid(CTextLabel), -1, CRect(28, 10, 78, 24), -1.0f},
      {typeid(COnOffButton), 0, CRect(8, 81, 63, 138), 1.0f},
  };
  CFrame* frame = editor->getFrame();
  ASSERT_EQ(frame->getNbViews(), 6);
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    CView* view = frame->getView(i);
    // Dereferencing gives typeid the dynamic type, so a class derived from the expected one fails
    // as well.
    EXPECT_EQ(typeid(*view), expected[i].type);
    EXPECT_EQ(view->getViewSize(), expected[i].rect);
    if (expected[i].tag >= 0) {
      EXPECT_EQ(control(i)->getTag(), expected[i].tag);
    }
    if (expected[i].value >= 0.0f) {
      EXPECT_FLOAT_EQ(control(i)->getValue(), expected[i].value);
    }
  }
  EXPECT_STREQ(static_cast<CTextLabel*>(frame->getView(kSizeLabel))->getText(), "Size");
  EXPECT_STREQ(static_cast<CTextLabel*>(frame->getView(kDryWetLabel))->getText(), "Dry/Wet");
  // The knobs open at 0.5 but reset to 0; MouseGesturesReachTheHostInOrder counts on this default
  // for its control-click.
  EXPECT_FLOAT_EQ(control(kSizeKnob)->getDefaultValue(), 0.0f);
  EXPECT_FLOAT_EQ(control(kDryWetKnob)->getDefaultValue(), 0.0f);
  EXPECT_EQ(editor->getKnobMode(), kLinearMode);
}

TEST_F(EditorFixture, HostChangesReachTheControlsAtTheNextTick) {
  openEditor();
  struct Case {
    int index;
    float value;
    int view;
    float shown;
    float effectHolds;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The rows share one effect and run in order, each starting from what the last one left. For
  // on/off, anything but zero counts as on, so 0.3 and NaN become 1 and -0.0 becomes 0. Size 1.5
  // is kept by the effect as it came, while the knob stops at 1.
  const Case cases[] = {
      {0, 0.3f, kOnOffButton, 1.0f, 1.0f}, {0, -0.0f, kOnOffButton, 0.0f, 0.0f}, {0, nan, kOnOffButton, 1.0f, 1.0f},
      {1, 1.0f, kSizeKnob, 1.0f, 1.0f},    {1, 1.5f, kSizeKnob, 1.0f, 1.5f},     {2, 0.25f, kDryWetKnob, 0.25f, 0.25f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "parameter " << c.index << " = " << c.value);
    const float before = control(c.view)->getValue();
    effect->setParameter(effect, c.index, c.value);
    // A row that leaves the control where it was cannot show whether the change waited for the
    // tick. The first row is one: the button is already at 1 and 0.3 keeps it there.
    if (before != c.shown) {
      EXPECT_FLOAT_EQ(control(c.view)->getValue(), before) << "changed before the tick";
    }
    tick();
    EXPECT_FLOAT_EQ(control(c.view)->getValue(), c.shown);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, c.index), c.effectHolds);
  }
  // Index 3 is one past the last parameter. showParameter passes on any index, so the editor has
  // to ignore it, and the knob keeps the 0.25 of the last row.
  effect->setParameter(effect, 3, 0.5f);
  tick();
  EXPECT_FLOAT_EQ(control(kDryWetKnob)->getValue(), 0.25f);
  EXPECT_TRUE(hostLog().empty()) << "a host change was reported back to the host";
}

TEST_F(EditorFixture, ProgramChangesMoveTheKnobs) {
  openEditor();
  dispatch(vst::effSetProgram, 0, 2);
  effect->setParameter(effect, vastrel::kParamSize, 0.8f);
  dispatch(vst::effSetProgram, 0, 5);
  tick();
  EXPECT_FLOAT_EQ(control(kSizeKnob)->getValue(), 0.5f);
  dispatch(vst::effSetProgram, 0, 2);
  tick();
  EXPECT_FLOAT_EQ(control(kSizeKnob)->getValue(), 0.8f);
}

TEST_F(EditorFixture, ValuesSetWhileClosedAreReadAgainOnOpen) {
  effect->setParameter(effect, vastrel::kParamSize, 0.7f);
  openEditor();
  EXPECT_FLOAT_EQ(control(kSizeKnob)->getValue(), 0.7f);
}

TEST_F(EditorFixture, MouseGesturesReachTheHostInOrder) {
  openEditor();
  click(35, 110);  // the on/off button
  const std::vector<HostCall> button = {
      {vst::audioMasterBeginEdit, 0, 0.0f}, {vst::audioMasterAutomate, 0, 0.0f}, {vst::audioMasterEndEdit, 0, 0.0f}};
  EXPECT_EQ(hostLog(), button);
  EXPECT_FLOAT_EQ(effect->getParameter(effect, vastrel::kParamOnOff), 0.0f);

  host.clearLog();
  effect->setParameter(effect, vastrel::kParamDryWet, 0.7f);
  tick();
  click(56, 46, kControlKey);  // reset the Dry/Wet knob
  const std::vector<HostCall> reset = {{vst::audioMasterBeginEdit, 2, 0.0f},
                                       {vst::audioMasterBeginEdit, 2, 0.0f},
                                       {vst::audioMasterAutomate, 2, 0.0f},
                                       {vst::audioMasterEndEdit, 2, 0.0f},
                                       {vst::audioMasterEndEdit, 2, 0.0f}};
  EXPECT_EQ(hostLog(), reset);
  EXPECT_FLOAT_EQ(effect->getParameter(effect, vastrel::kParamDryWet), 0.0f);

  host.clearLog();
  click(56, 46, kControlKey);  // already at 0: only the outer gesture
  const std::vector<HostCall> outerOnly = {{vst::audioMasterBeginEdit, 2, 0.0f}, {vst::audioMasterEndEdit, 2, 0.0f}};
  EXPECT_EQ(hostLog(), outerOnly);
}

TEST_F(EditorFixture, DraggingAKnobAutomatesEachChangedStep) {
  openEditor();
  headless::Window* w = window();
  headless::mouseDown(w, 126, 46, vastrel::toolkit::platform::kLeftButton);
  for (int y = 44; y >= 30; y -= 2) headless::mouseMove(w, 126, y, vastrel::toolkit::platform::kLeftButton);
  headless::mouseUp(w, 126, 30, 0);

  ASSERT_GE(hostLog().size(), 3u);
  EXPECT_EQ(hostLog().front(), (HostCall{vst::audioMasterBeginEdit, 1, 0.0f}));
  EXPECT_EQ(hostLog().back(), (HostCall{vst::audioMasterEndEdit, 1, 0.0f}));
  float last = 0.5f;
  for (size_t i = 1; i + 1 < hostLog().size(); ++i) {
    EXPECT_EQ(hostLog()[i].opcode, vst::audioMasterAutomate);
    EXPECT_EQ(hostLog()[i].index, 1);
    EXPECT_GT(hostLog()[i].opt, last) << "an upward drag step that did not raise the value";
    last = hostLog()[i].opt;
  }
  EXPECT_FLOAT_EQ(effect->getParameter(effect, vastrel::kParamSize), last);
  EXPECT_FLOAT_EQ(control(kSizeKnob)->getValue(), last);
}

TEST_F(EditorFixture, CreditsAreShownAndHiddenWithoutTellingTheHost) {
  openEditor();
  CFrame* frame = editor->getFrame();
  click(120, 120);
  ASSERT_NE(frame->getModalView(), nullptr);
  EXPECT_EQ(frame->getModalView()->getViewSize(), CRect(0, 0, 171, 149));
  click(35, 110);  // over the button, but the credits take the click
  EXPECT_EQ(frame->getModalView(), nullptr);
  EXPECT_FLOAT_EQ(effect->getParameter(effect, vastrel::kParamOnOff), 1.0f);
  EXPECT_TRUE(hostLog().empty());
}

TEST_F(EditorFixture, ManyOpenCloseCyclesLeaveTheTimerRightAndNothingBehind) {
  float expectedSize = 0.5f;
  for (int cycle = 0; cycle < 100; ++cycle) {
    openEditor();
    ASSERT_EQ(headless::liveWindowCount(), windowsBefore + 1);
    EXPECT_EQ(editor->getTimer()->getFireTime(), 50);
    EXPECT_TRUE(editor->isEditorOpen());
    EXPECT_FLOAT_EQ(control(kSizeKnob)->getValue(), expectedSize) << "open did not read the effect's value";
    expectedSize = static_cast<float>(cycle % 10) / 10.0f;
    effect->setParameter(effect, vastrel::kParamSize, expectedSize);
    tick();
    dispatch(vst::effEditClose);
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_FALSE(editor->isEditorOpen());
    EXPECT_EQ(editor->getTimer()->getFireTime(), 150);
    EXPECT_EQ(headless::liveWindowCount(), windowsBefore);
  }
  EXPECT_EQ(headless::liveTimerCount(), timersBefore + 1) << "one timer per editor, running while closed";
}

TEST_F(EditorFixture, OpeningTwiceKeepsOneWindow) {
  openEditor();
  openEditor();
  EXPECT_EQ(headless::liveWindowCount(), windowsBefore + 1);
}

// No effEditClose comes first. The dispatch helper nulls `effect` on effClose, so TearDown does
// not close it again but still counts windows and timers.
TEST_F(EditorFixture, ClosingTheEffectWithTheEditorOpenReleasesTheWindow) {
  openEditor();
  EXPECT_EQ(dispatch(vst::effClose), 1);
  EXPECT_EQ(headless::liveWindowCount(), windowsBefore);
}

TEST_F(EditorFixture, TimerTicksWhileClosedChangeNothing) {
  effect->setParameter(effect, vastrel::kParamSize, 0.9f);
  headless::advanceClock(1000);
  EXPECT_EQ(editor->getFrame(), nullptr);
  EXPECT_EQ(editor->notify(nullptr, "some other message"), kMessageUnknown);
  EXPECT_EQ(editor->notify(nullptr, CVSTGUITimer::kMsgTimer), kMessageNotified);
}

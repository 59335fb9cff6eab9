// The editor base between the host's requests and the frame.
#include <gtest/gtest.h>

#include <memory>
#include <new>

#include "tests/support/toolkit/editor_fixture.h"
#include "tests/support/toolkit/recording_editor.h"
#include "toolkit/vstgui.h"

namespace {

namespace headless = vastrel::toolkit::headless;
using vastrel::test::toolkit::FakeEffect;
using vastrel::test::toolkit::HostCall;
using vastrel::test::toolkit::RecordingEditor;

// Drives the editor base as a host would, through the effect that owns it. The early tests create
// an effect, attach an editor made with new, and leave its deletion to the effect. Requests go
// through the effect's dispatcher or straight to the editor, and the outcome is read from return
// values, the effect's recorded host calls and the number of live headless windows. The tests at
// the end use a fixture whose editor already has a window, because idle and draw requests need a
// frame to act on.
TEST(AEffGUIEditor, RegistersWithTheEffectWhichOwnsIt) {
  auto effect = std::make_unique<FakeEffect>();
  EXPECT_EQ(effect->getAeffect()->flags & vst::effFlagsHasEditor, 0);
  auto* editor = new RecordingEditor(effect.get());
  EXPECT_EQ(effect->getEditor(), editor);
  EXPECT_NE(effect->getAeffect()->flags & vst::effFlagsHasEditor, 0);
  EXPECT_EQ(editor->getEffect(), effect.get());
  effect.reset();  // deletes the editor; nothing is left behind
  EXPECT_EQ(headless::liveWindowCount(), 0);
}

/// An editor whose own constructor fails after the base has registered it with the effect.
class FailingEditor : public RecordingEditor {
public:
  explicit FailingEditor(FakeEffect* effect) : RecordingEditor(effect) { throw std::bad_alloc(); }
};

TEST(AEffGUIEditor, AnEditorWhoseConstructorThrowsLeavesTheEffectWithoutEditor) {
  auto effect = std::make_unique<FakeEffect>();
  // When the derived constructor throws, C++ destroys the finished base part and frees the memory.
  // That base destructor has to take the editor out of the effect again, or the effect keeps a
  // dangling pointer.
  EXPECT_THROW(new FailingEditor(effect.get()), std::bad_alloc);
  EXPECT_EQ(effect->getEditor(), nullptr);
  EXPECT_EQ(effect->getAeffect()->flags & vst::effFlagsHasEditor, 0);
  effect.reset();  // would delete the destroyed editor a second time
}

TEST(AEffGUIEditor, GetRectHandsOutTheEditorRectangleBeforeOpen) {
  FakeEffect effect;
  auto* editor = new RecordingEditor(&effect, CRect(0, 0, 171, 149));
  vst::ERect* rect = nullptr;
  // The request takes the address of a pointer and fills it in, so the caller supplies no
  // rectangle of its own. It must work before open, since a host needs the size to prepare its
  // window.
  EXPECT_EQ(effect.dispatcher(vst::effEditGetRect, 0, 0, &rect, 0.0f), 1);
  ASSERT_NE(rect, nullptr);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->bottom, 149);
  EXPECT_EQ(rect->right, 171);
  // A null destination is refused with false instead of being written through.
  EXPECT_FALSE(editor->getRect(nullptr));
}

TEST(AEffGUIEditor, OpenAndCloseThroughTheDispatcherBuildAndDestroyTheWindow) {
  FakeEffect effect;
  auto* editor = new RecordingEditor(&effect);
  // Only the address matters here: it serves as the host's window handle.
  int host = 0;
  // Repeated rounds show that close leaves nothing behind that would hinder the next open or add a
  // second window.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(effect.dispatcher(vst::effEditOpen, 0, 0, &host, 0.0f), 1);
    EXPECT_TRUE(editor->isOpen());
    ASSERT_NE(editor->getFrame(), nullptr);
    EXPECT_EQ(headless::liveWindowCount(), 1);
    effect.dispatcher(vst::effEditClose, 0, 0, nullptr, 0.0f);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->getFrame(), nullptr);
    EXPECT_EQ(headless::liveWindowCount(), 0);
  }
}

TEST(AEffGUIEditor, DestroyedWhileOpenReleasesTheFrame) {
  auto effect = std::make_unique<FakeEffect>();
  auto* editor = new RecordingEditor(effect.get());
  int host = 0;
  editor->open(&host);
  EXPECT_EQ(headless::liveWindowCount(), 1);
  // There is no close beforehand, so deleting the effect, and with it the editor, has to release
  // the frame and its window.
  effect.reset();
  EXPECT_EQ(headless::liveWindowCount(), 0);
}

TEST(AEffGUIEditor, KnobModeIsOneSettingForTheWholeModule) {
  FakeEffect first;
  FakeEffect second;
  auto* a = new RecordingEditor(&first);
  auto* b = new RecordingEditor(&second);
  EXPECT_TRUE(a->setKnobMode(kRelativCircularMode));
  EXPECT_EQ(b->getKnobMode(), kRelativCircularMode);
  // Setting the mode through the second editor checks the other direction, and leaves linear mode
  // in place for tests that run later in the same process.
  EXPECT_TRUE(b->setKnobMode(kLinearMode));
  EXPECT_EQ(a->getKnobMode(), kLinearMode);
}

TEST(AEffGUIEditor, GesturesReachTheHostThroughTheEffect) {
  FakeEffect effect;
  auto* editor = new RecordingEditor(&effect);
  editor->beginEdit(1);
  editor->endEdit(1);
  EXPECT_EQ(effect.hostCalls,
            (std::vector<HostCall>{{vst::audioMasterBeginEdit, 1, 0.0f}, {vst::audioMasterEndEdit, 1, 0.0f}}));
}

TEST(AEffGUIEditor, WithoutAFrameEveryRequestIsANo) {
  FakeEffect effect;
  auto* editor = new RecordingEditor(&effect);
  vst::VstKeyCode key{'a', 0, 0};
  EXPECT_FALSE(editor->onKeyDown(key));
  EXPECT_FALSE(editor->onKeyUp(key));
  EXPECT_FALSE(editor->onWheel(1.0f));
  // idle and draw return nothing, so getting past them without a frame is the whole check.
  editor->idle();
  editor->draw(nullptr);
  EXPECT_EQ(effect.dispatcher(vst::effEditKeyDown, 'a', 0, nullptr, 0.0f), 0);
}

/// A control whose drawing runs the editor's idle again, as a host idling from inside a paint would.
class ReentrantControl : public CControl {
public:
  ReentrantControl(const CRect& size, RecordingEditor* editor) : CControl(size), editor(editor) {}
  void draw(CDrawContext*) override {
    ++draws;
    setValue(getValue() == 0.0f ? 1.0f : 0.0f);  // changed again while drawn: dirty once more
    editor->redrawChanged();
  }
  int draws = 0;
  RecordingEditor* editor;
};

class EditorIdle : public vastrel::test::toolkit::EditorFixture {};

TEST_F(EditorIdle, RedrawDoesNotRunAgainFromInsideItself) {
  auto* control = add(new ReentrantControl(CRect(0, 0, 10, 10), editor));
  headless::paint(window());
  control->draws = 0;
  control->setValue(0.5f);
  editor->redrawChanged();
  EXPECT_EQ(control->draws, 1);
  editor->redrawChanged();
  EXPECT_EQ(control->draws, 2) << "the change made during the draw is drawn on the next idle";
}

TEST_F(EditorIdle, DrawRequestRepaintsTheGivenPart) {
  headless::paint(window());
  // ERect is ordered top, left, bottom, right, while IRect is left, top, right, bottom. That is
  // why 5, 10, 20, 30 comes back as 10, 5, 30, 20.
  vst::ERect part{5, 10, 20, 30};
  editor->draw(&part);
  EXPECT_EQ(headless::invalidRects(window()), (std::vector<vastrel::toolkit::IRect>{{10, 5, 30, 20}}));
  headless::paint(window());
  // A null rectangle asks for the whole frame, 171 by 149. The paint before it uses up the earlier
  // part, so only the new request is listed.
  editor->draw(nullptr);
  EXPECT_EQ(headless::invalidRects(window()), (std::vector<vastrel::toolkit::IRect>{{0, 0, 171, 149}}));
}

}  // namespace

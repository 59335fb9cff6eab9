// An effect built through the entry point with a recording host, its editor opened on the
// headless backend, and small helpers to drive the window as a user and a host would.
#pragma once

#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

#include "editor/adeditor.h"
#include "plugin/entry.h"
#include "tests/support/harness/recording_host.h"
#include "toolkit/platform/headless.h"
#include "vst/audioeffect.h"

namespace vastrel::test::editor {

namespace headless = vastrel::toolkit::headless;

/// What a test compares of a call the editor made to the host.
using HostCall = vastrel::test::harness::SentCall;

class EditorFixture : public ::testing::Test {
protected:
  void SetUp() override {
    windowsBefore = headless::liveWindowCount();
    timersBefore = headless::liveTimerCount();
    effect = host.callEntry(&VSTPluginMain);
    ASSERT_NE(effect, nullptr);
    host.clearLog();
    editor = dynamic_cast<ADEditor*>(vst::AudioEffect::fromDescriptor(effect)->getEditor());
    ASSERT_NE(editor, nullptr);
  }
  void TearDown() override {
    if (effect) dispatch(vst::effClose);
    EXPECT_EQ(headless::liveWindowCount(), windowsBefore) << "a window outlived its editor";
    EXPECT_EQ(headless::liveTimerCount(), timersBefore) << "a timer outlived its editor";
  }

  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f) {
    const vst::VstIntPtr answer = effect->dispatcher(effect, opcode, index, value, ptr, opt);
    if (opcode == vst::effClose) {
      host.forget(effect);
      effect = nullptr;
    }
    return answer;
  }
  /// The calls the host heard since the effect was made or the log was last cleared.
  std::vector<HostCall> hostLog() const {
    std::vector<HostCall> heard;
    for (const vastrel::test::harness::HostCall& call : host.log()) {
      if (call.opcode != vst::audioMasterVersion) heard.push_back(vastrel::test::harness::sent(call));
    }
    return heard;
  }
  void openEditor() { ASSERT_EQ(dispatch(vst::effEditOpen, 0, 0, &parentWindow), 1); }
  headless::Window* window() const {
    CFrame* frame = editor->getFrame();
    return frame ? headless::windowFromHandle(frame->getSystemWindow()) : nullptr;
  }
  CControl* control(int drawingIndex) const {
    return dynamic_cast<CControl*>(editor->getFrame()->getView(drawingIndex));
  }
  /// One tick of the open editor's timer.
  void tick() { headless::advanceClock(50); }
  void click(int x, int y, std::uint32_t modifiers = 0) {
    headless::mouseDown(window(), x, y, vastrel::toolkit::platform::kLeftButton | modifiers);
    headless::mouseUp(window(), x, y, modifiers);
  }

  vastrel::test::harness::Host host;
  vst::AEffect* effect = nullptr;
  ADEditor* editor = nullptr;
  int parentWindow = 0;  // any address stands for the host's window on the headless backend
  int windowsBefore = 0;
  int timersBefore = 0;
};

// Drawing order of the controls in the open frame.
enum ViewIndex { kCredits = 0, kSizeKnob, kDryWetKnob, kSizeLabel, kDryWetLabel, kOnOffButton };

}  // namespace vastrel::test::editor

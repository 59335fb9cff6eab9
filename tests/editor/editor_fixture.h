// An effect built through the entry point with a recording host, its editor opened on the
// headless backend, and small helpers to drive the window as a user and a host would.
#pragma once

#include <gtest/gtest.h>

#include <typeinfo>
#include <vector>

#include "editor/adeditor.h"
#include "plugin/entry.h"
#include "toolkit/platform/headless.h"
#include "vst/audioeffect.h"

namespace editortest {

namespace headless = vastrel::toolkit::headless;

struct HostCall {
  vst::VstInt32 opcode;
  vst::VstInt32 index;
  float opt;
  bool operator==(const HostCall&) const = default;
};

inline std::vector<HostCall>& hostLog() {
  static std::vector<HostCall> log;
  return log;
}

inline vst::VstIntPtr VSTCALLBACK recordingHost(vst::AEffect*, vst::VstInt32 opcode, vst::VstInt32 index,
                                               vst::VstIntPtr, void*, float opt) {
  if (opcode == vst::audioMasterVersion) return 2400;
  hostLog().push_back({opcode, index, opt});
  return 0;
}

class EditorFixture : public ::testing::Test {
protected:
  void SetUp() override {
    hostLog().clear();
    windowsBefore = headless::liveWindowCount();
    timersBefore = headless::liveTimerCount();
    effect = VSTPluginMain(recordingHost);
    ASSERT_NE(effect, nullptr);
    editor = dynamic_cast<ADEditor*>(vst::AudioEffect::fromDescriptor(effect)->getEditor());
    ASSERT_NE(editor, nullptr);
  }
  void TearDown() override {
    if (effect) dispatch(vst::effClose);
    EXPECT_EQ(headless::liveWindowCount(), windowsBefore) << "a window outlived its editor";
    EXPECT_EQ(headless::liveTimerCount(), timersBefore) << "a timer outlived its editor";
  }

  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0,
                          void* ptr = nullptr, float opt = 0.0f) {
    const vst::VstIntPtr answer = effect->dispatcher(effect, opcode, index, value, ptr, opt);
    if (opcode == vst::effClose) effect = nullptr;
    return answer;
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

  vst::AEffect* effect = nullptr;
  ADEditor* editor = nullptr;
  int parentWindow = 0;  // any address stands for the host's window on the headless backend
  int windowsBefore = 0;
  int timersBefore = 0;
};

// Drawing order of the controls in the open frame.
enum ViewIndex { kCredits = 0, kSizeKnob, kDryWetKnob, kSizeLabel, kDryWetLabel, kOnOffButton };

}  // namespace editortest

// A small effect and editor pair that records what reaches them, so a test can compare the
// exact sequence of gestures and value reports with a table.
#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/harness/recording_host.h"
#include "toolkit/vstgui.h"
#include "vst/audioeffect.h"

namespace vastrel::test::toolkit {

/// One thing that reached the editor: "begin" / "end" (a gesture, with the tag) or "changed"
/// (valueChanged, with the control's tag and value).
struct EditorEvent {
  std::string what;
  std::int32_t tag = 0;
  float value = 0.0f;
};
bool operator==(const EditorEvent& a, const EditorEvent& b);
std::ostream& operator<<(std::ostream& out, const EditorEvent& e);

/// One callback the effect sent to the host, as the test host's tables name it.
using HostCall = vastrel::test::harness::SentCall;

/// Three parameters, no audio; records every host callback.
class FakeEffect : public vst::AudioEffect {
public:
  FakeEffect();
  void processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames) override;
  void setParameter(vst::VstInt32 index, float value) override;
  float getParameter(vst::VstInt32 index) override;

  std::vector<HostCall> hostCalls;

private:
  float values[3] = {0.0f, 0.0f, 0.0f};
};

/// An editor whose frame is 171 x 149 (or `size`); every gesture and value report is logged,
/// and value reports with a parameter tag go on to the effect as automated changes.
class RecordingEditor : public AEffGUIEditor, public CControlListener {
public:
  explicit RecordingEditor(FakeEffect* effect, const CRect& size = CRect(0, 0, 171, 149));
  bool open(void* parentWindow) override;
  void beginEdit(std::int32_t index) override;
  void endEdit(std::int32_t index) override;
  void valueChanged(CControl* control) override;

  CFrame* frameOrNull() const { return frame; }
  using AEffGUIEditor::redrawChanged;
  std::vector<EditorEvent> log;

private:
  CRect frameSize;
};

}  // namespace vastrel::test::toolkit

#include "tests/support/toolkit/recording_editor.h"

#include <limits>
#include <thread>

namespace vastrel::test::toolkit {

namespace {

vst::VstIntPtr VSTCALLBACK recordHostCall(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                          vst::VstIntPtr value, void* ptr, float opt) {
  auto* self = static_cast<FakeEffect*>(effect->user);
  const test::harness::HostCall call{
      effect, opcode, index, value, ptr, opt, std::numeric_limits<float>::quiet_NaN(), std::this_thread::get_id()};
  if (self) self->hostCalls.push_back(test::harness::sent(call));
  return 1;
}

// Values in the logs are compared to within float rounding of the expected arithmetic.
bool nearlyEqual(float a, float b) { return std::fabs(a - b) <= 1e-6f; }

}  // namespace

bool operator==(const EditorEvent& a, const EditorEvent& b) {
  return a.what == b.what && a.tag == b.tag && nearlyEqual(a.value, b.value);
}

std::ostream& operator<<(std::ostream& out, const EditorEvent& e) {
  return out << "{" << e.what << ", tag " << e.tag << ", " << e.value << "}";
}

FakeEffect::FakeEffect() : vst::AudioEffect(recordHostCall, 1, 3) { cEffect.user = this; }

void FakeEffect::processReplacing(float**, float**, vst::VstInt32) {}

void FakeEffect::setParameter(vst::VstInt32 index, float value) {
  if (index >= 0 && index < 3) values[index] = value;
}

float FakeEffect::getParameter(vst::VstInt32 index) { return index >= 0 && index < 3 ? values[index] : 0.0f; }

RecordingEditor::RecordingEditor(FakeEffect* effect, const CRect& size) : AEffGUIEditor(effect), frameSize(size) {
  rect.top = 0;
  rect.left = 0;
  rect.bottom = static_cast<std::int16_t>(size.getHeight());
  rect.right = static_cast<std::int16_t>(size.getWidth());
}

bool RecordingEditor::open(void* parentWindow) {
  AEffGUIEditor::open(parentWindow);
  frame = new CFrame(frameSize, parentWindow, this);
  return true;
}

void RecordingEditor::beginEdit(std::int32_t index) {
  log.push_back({"begin", index, 0.0f});
  AEffGUIEditor::beginEdit(index);
}

void RecordingEditor::endEdit(std::int32_t index) {
  log.push_back({"end", index, 0.0f});
  AEffGUIEditor::endEdit(index);
}

void RecordingEditor::valueChanged(CControl* control) {
  log.push_back({"changed", control->getTag(), control->getValue()});
  if (control->getTag() >= 0 && control->getTag() < 3)
    effect->setParameterAutomated(control->getTag(), control->getValue());
}

}  // namespace vastrel::test::toolkit

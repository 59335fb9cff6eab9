#include "lv2/vastrel_lv2_ui.h"

#include <cstring>

#include "editor/adeditor.h"
#include "lv2/ports.h"

namespace vastrel::lv2 {

namespace {

/// The format number LV2 gives a plain float, as control ports carry it.
constexpr std::uint32_t kFloatFormat = 0;

}  // namespace

VastrelLv2Ui::VastrelLv2Ui(const UiHost& link) : AudioEffect(nullptr, 0, kNumParams), host(link) {
  // The editor's base registers it with us through setEditor.
  adEditor = new ADEditor(this);
}

VastrelLv2Ui::~VastrelLv2Ui() {
  if (adEditor->isEditorOpen()) adEditor->close();
}

bool VastrelLv2Ui::open(void* parent) { return adEditor->open(parent); }

void* VastrelLv2Ui::widget() {
  CFrame* frame = adEditor->getFrame();
  return frame ? frame->getSystemWindow() : nullptr;
}

int VastrelLv2Ui::width() {
  vst::ERect* rect = nullptr;
  return adEditor->getRect(&rect) && rect ? rect->right - rect->left : 0;
}

int VastrelLv2Ui::height() {
  vst::ERect* rect = nullptr;
  return adEditor->getRect(&rect) && rect ? rect->bottom - rect->top : 0;
}

void VastrelLv2Ui::portEvent(std::uint32_t port, std::uint32_t bufferSize, std::uint32_t format, const void* buffer) {
  if (format != kFloatFormat || bufferSize != sizeof(float) || buffer == nullptr) return;
  if (port >= static_cast<std::uint32_t>(kNumParams)) return;  // audio ports, or none of ours
  float value;
  std::memcpy(&value, buffer, sizeof value);
  values[port] = value;
  adEditor->setParameter(static_cast<std::int32_t>(port), value);
}

int VastrelLv2Ui::idle() {
  if (!adEditor->isEditorOpen()) return 1;
  adEditor->idle();
  return 0;
}

void VastrelLv2Ui::setParameter(vst::VstInt32 index, float value) {
  if (!isControl(index)) return;
  values[index] = value;
  // A control's tag is its parameter index, and that is its port index too.
  if (host.write) host.write(host.controller, static_cast<std::uint32_t>(index), sizeof value, kFloatFormat, &value);
}

float VastrelLv2Ui::getParameter(vst::VstInt32 index) { return isControl(index) ? values[index] : 0.0f; }

bool VastrelLv2Ui::beginEdit(vst::VstInt32 index) {
  if (!isControl(index) || !host.touch || !host.touch->touch) return false;
  host.touch->touch(host.touch->handle, static_cast<std::uint32_t>(index), true);
  return true;
}

bool VastrelLv2Ui::endEdit(vst::VstInt32 index) {
  if (!isControl(index) || !host.touch || !host.touch->touch) return false;
  host.touch->touch(host.touch->handle, static_cast<std::uint32_t>(index), false);
  return true;
}

}  // namespace vastrel::lv2

// The DSP binary's front door: lv2_descriptor and the C callbacks behind it. Every callback
// checks the handle first and then calls one member of VastrelLv2.
#include <lv2/core/lv2.h>

#include <new>

#include "identity/identity.h"
#include "lv2/vastrel_lv2.h"

namespace {

using vastrel::lv2::VastrelLv2;

VastrelLv2* instanceOf(LV2_Handle handle) { return static_cast<VastrelLv2*>(handle); }

/// [control] Refuses a rate no instance can run at, and gives up quietly when memory is short.
LV2_Handle instantiate(const LV2_Descriptor* /*descriptor*/, double sampleRate, const char* /*bundlePath*/,
                       const LV2_Feature* const* /*features*/) {
  float rate = 0.0f;
  if (!VastrelLv2::toEngineRate(sampleRate, &rate)) return nullptr;
  try {
    return new VastrelLv2(rate);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

/// [audio]
void connectPort(LV2_Handle handle, uint32_t port, void* data) {
  if (VastrelLv2* instance = instanceOf(handle)) instance->connectPort(port, data);
}

/// [control]
void activate(LV2_Handle handle) {
  if (VastrelLv2* instance = instanceOf(handle)) instance->activate();
}

/// [audio]
void run(LV2_Handle handle, uint32_t sampleCount) {
  if (VastrelLv2* instance = instanceOf(handle)) instance->run(sampleCount);
}

/// [control]
void deactivate(LV2_Handle handle) {
  if (VastrelLv2* instance = instanceOf(handle)) instance->deactivate();
}

/// [control]
void cleanup(LV2_Handle handle) { delete instanceOf(handle); }

/// [any] No extensions: the plug-in's whole state is its three control ports.
const void* extensionData(const char* /*uri*/) { return nullptr; }

const LV2_Descriptor kDescriptor = {
    vastrel::kPluginUri, instantiate, connectPort, activate, run, deactivate, cleanup, extensionData,
};

}  // namespace

/// [any]
LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &kDescriptor : nullptr; }

#include "lv2/vastrel_lv2.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vastrel::lv2 {

namespace {

/// The engine counts frames in a signed 32-bit integer; longer blocks go through in pieces.
/// The controls are read once per run, so the pieces sound exactly like one block.
constexpr std::uint32_t kMaxEngineBlock = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());

}  // namespace

bool VastrelLv2::toEngineRate(double hostRate, float* engineRate) {
  // Written as "not inside" so NaN is refused too.
  if (!(hostRate > 0.0 && hostRate <= static_cast<double>(std::numeric_limits<float>::max()))) return false;
  // The VST build is handed its rate as a float: the same rounding gives the same delays.
  *engineRate = static_cast<float>(hostRate);
  return *engineRate > 0.0f;
}

VastrelLv2::VastrelLv2(float rate) : sampleRate(rate), engine(rate) {}

void VastrelLv2::connectPort(std::uint32_t port, void* data) {
  switch (port) {
    case kPortOnOff:
    case kPortSize:
    case kPortDryWet:
      controls[port] = static_cast<const float*>(data);
      break;
    case kPortInLeft:
    case kPortInRight:
      inputs[port - kPortInLeft] = static_cast<const float*>(data);
      break;
    case kPortOutLeft:
    case kPortOutRight:
      outputs[port - kPortOutLeft] = static_cast<float*>(data);
      break;
    default:
      break;
  }
}

void VastrelLv2::deactivate() { engine.suspend(sampleRate); }

void VastrelLv2::applyControls() {
  for (int index = 0; index < kNumParams; ++index) {
    const float* port = controls[index];
    if (port == nullptr) continue;
    const float value = *port;
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    if (applied[index] && bits == appliedBits[index]) continue;
    appliedBits[index] = bits;
    applied[index] = true;
    parameters.set(index, value, sampleRate);
  }
}

void VastrelLv2::run(std::uint32_t sampleCount) {
  applyControls();
  // A host that left an audio port unconnected gets nothing written anywhere.
  if (!inputs[0] || !inputs[1] || !outputs[0] || !outputs[1]) return;
  // The engine reads both inputs of a frame before it writes that frame: in-place is fine.
  float* in[2] = {const_cast<float*>(inputs[0]), const_cast<float*>(inputs[1])};
  float* out[2] = {outputs[0], outputs[1]};
  while (sampleCount > 0) {
    const std::uint32_t frames = std::min(sampleCount, kMaxEngineBlock);
    engine.processReplacing(in, out, static_cast<std::int32_t>(frames));
    for (float*& channel : in) channel += frames;
    for (float*& channel : out) channel += frames;
    sampleCount -= frames;
  }
}

}  // namespace vastrel::lv2

// One LV2 instance of the effect: the engine at the host's rate, the host's port buffers, and
// the control values it has already applied. The C callbacks in entry.cpp call into this.
#pragma once

#include <array>
#include <cstdint>

#include "engine/parameter_core.h"
#include "engine/parameters.h"
#include "engine/vastrel_engine.h"
#include "lv2/ports.h"

namespace vastrel::lv2 {

class VastrelLv2 {
public:
  /// The rate as the engine takes it, or false for one no instance can run at (NaN, zero,
  /// negative, or beyond a float).
  static bool toEngineRate(double hostRate, float* engineRate);

  /// [control] The engine built at `sampleRate` (the engine floors its LFO rate itself);
  /// std::bad_alloc propagates with nothing leaked.
  explicit VastrelLv2(float sampleRate);

  /// [audio] Remembers where a port's data lives; an index we do not have is ignored.
  void connectPort(std::uint32_t port, void* data);
  /// [control] The VST build's resume: nothing is cleared, the delay history carries on.
  void activate() {}
  /// [control] The VST build's suspend: the LFO step is worked out again for the rate.
  void deactivate();
  /// [audio] Applies the controls that changed since the last block, then one block of audio.
  /// Allocates nothing and takes no lock.
  void run(std::uint32_t sampleCount);

  const VastrelEngine& getEngine() const { return engine; }
  float getSampleRate() const { return sampleRate; }

private:
  /// on, Size, Dry/Wet in that order, as a program change applies them; only changed ones, each
  /// as the VST build's setParameter gives it to the engine.
  void applyControls();

  const float sampleRate;
  VastrelEngine engine;
  const ParameterCore parameters{engine};
  std::array<const float*, kNumParams> controls{};
  std::array<const float*, 2> inputs{};
  std::array<float*, 2> outputs{};
  // The bits of the value last applied per control, so that a NaN the host leaves in a port
  // counts as unchanged from block to block. Nothing is applied until the first run.
  std::array<std::uint32_t, kNumParams> appliedBits{};
  std::array<bool, kNumParams> applied{};
};

}  // namespace vastrel::lv2

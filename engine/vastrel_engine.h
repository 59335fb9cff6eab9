#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/cwaveguide.h"

static_assert(std::atomic<float>::is_always_lock_free, "shared engine scalars must never lock");
static_assert(std::atomic<double>::is_always_lock_free, "shared engine scalars must never lock");
static_assert(std::atomic<bool>::is_always_lock_free, "shared engine scalars must never lock");

/// The audio half of Vastrel: four delay lines fed with the mono sum, mixed by a slow LFO into a
/// side signal that is added to the left channel and taken from the right. Knows nothing of the
/// host interface; the effect owns one and forwards to it.
///
/// Threads: processReplacing and stepLfo run on the audio thread; the setters on any thread;
/// construction, destruction and suspend on the host's control thread while no block runs.
class VastrelEngine {
public:
  static constexpr int kNumLines = 4;

  /// Allocates the four lines (16 MiB); std::bad_alloc propagates with nothing leaked.
  explicit VastrelEngine(float hostSampleRate);
  ~VastrelEngine();

  VastrelEngine(const VastrelEngine&) = delete;
  VastrelEngine& operator=(const VastrelEngine&) = delete;

  /// Recomputes the LFO step for the host's current rate; phase, lines and lengths carry on.
  void suspend(float hostSampleRate);

  void setOn(bool value);
  /// Stores Size and recomputes the four delay lengths for the host's current rate.
  void setSize(float value, float hostSampleRate);
  void setDryWet(float value);

  bool getOn() const;
  float getSize() const;
  float getDryWet() const;

  /// Sets the four lines' lengths from size and the host's rate (not the floored LFO rate).
  void updateDelayTimes(float hostSampleRate);
  /// Advances the LFO phase by one frame.
  void stepLfo();

  /// Processes one block of two channels; in-place buffers are fine.
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);

  float getEffectiveRate() const;
  float getLfoPhase() const;
  float getLfoIncrement() const;
  double getDelayLength(int lineIndex) const;
  const cwaveguide& line(int i) const;

private:
  void setRate(float hostSampleRate);

  std::atomic<float> effectiveRate{44100.0f};
  float lfoPhase = 0.0f; // audio thread only
  std::atomic<float> lfoIncrement{0.0f};
  std::array<std::unique_ptr<cwaveguide>, kNumLines> lines;
  std::atomic<bool> on{true};
  std::atomic<float> size{0.5f};
  std::atomic<float> dryWet{0.5f};
};

#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/block_kernel.h"
#include "engine/cpu_features.h"
#include "engine/ring.h"

static_assert(std::atomic<float>::is_always_lock_free, "shared engine scalars must never lock");
static_assert(std::atomic<bool>::is_always_lock_free, "shared engine scalars must never lock");
static_assert(std::atomic<uint64_t>::is_always_lock_free, "Size and its rate must never lock");

/// The audio half of Vastrel: four delay lines fed with the mono sum, mixed by a slow LFO into a
/// side signal that is added to the left channel and taken from the right. Knows nothing of the
/// host interface; the effect owns one and forwards to it. The lines share one history ring and
/// three coefficient planes (engine/ring.h); each line is its length.
///
/// A block runs in SIMD lanes (SSE2, AVX2 or AVX-512, chosen at construction) with the same
/// bits as one frame after another: see block_kernel_impl.h. Every scalar shared with other
/// threads is read once, at the start of a block.
class VastrelEngine {
public:
  static constexpr int kNumLines = 4;
  using SimdPath = vastrel::engine::SimdPath;

  /// [control] Allocates the history ring and the coefficient planes (16 MiB); std::bad_alloc
  /// propagates with nothing leaked. Runs the widest kernel this CPU and OS allow, or `path`
  /// where they allow it (for tests).
  explicit VastrelEngine(float hostSampleRate);
  VastrelEngine(float hostSampleRate, SimdPath path);
  /// [control] Releases the coefficient planes, C3 down to C1, then the history ring.
  ~VastrelEngine();

  VastrelEngine(const VastrelEngine&) = delete;
  VastrelEngine& operator=(const VastrelEngine&) = delete;

  /// [control] Recomputes the LFO step for the host's current rate; phase, lines and lengths
  /// carry on. Called while no block runs.
  void suspend(float hostSampleRate);

  /// [any] Stores on/off; read at the next block.
  void setOn(bool value);
  /// [any] Stores Size with the host's current rate; the four lengths follow from that pair at
  /// the next block, so the last Size change wins for all four lines together.
  void setSize(float value, float hostSampleRate);
  /// [any] Stores Dry/Wet; read at the next block.
  void setDryWet(float value);

  /// [any]
  bool getOn() const;
  /// [any]
  float getSize() const;
  /// [any]
  float getDryWet() const;

  /// [any] Keeps Size and takes the host's rate for the four lengths (not the floored LFO rate).
  void updateDelayTimes(float hostSampleRate);

  /// [audio] Processes one block of two channels; in-place buffers are fine.
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);

  /// [any]
  float getEffectiveRate() const;
  /// [audio] The phase after the last frame processed.
  float getLfoPhase() const;
  /// [any]
  float getLfoIncrement() const;
  /// [any] The length line lineIndex has from the last Size change, as a read will use it
  /// (before the clamp into the ring).
  double getDelayLength(int lineIndex) const;
  /// [audio] The length line lineIndex read at in the last block (before the clamp).
  double getAppliedDelayLength(int lineIndex) const { return appliedLengths[lineIndex]; }
  /// [audio] Index of the cell the next mono sum goes to, shared by the four lines.
  int32_t getWriteIndex() const { return writeIndex; }
  /// [audio] The ring of past mono sums, for tests that look at it.
  const RingCells& getHistory() const { return *history; }
  /// [audio] Coefficient plane 0 .. 2 (c1, c2, c3), for tests that look at it.
  const RingCells& getCoefficientPlane(int plane) const { return *coefficientPlanes[plane]; }
  /// [any] The kernel this engine runs.
  SimdPath getPath() const { return path; }

private:
  /// The four lengths for a Size and host rate.
  static std::array<double, kNumLines> lengthsFor(uint64_t sizeAndRate);
  static uint64_t pack(float size, float hostSampleRate);
  void setRate(float hostSampleRate);
  /// Audio thread: gives the lines the lengths of the Size change last stored.
  void applySize(uint64_t sizeAndRate);

  std::atomic<float> effectiveRate{44100.0f};
  float lfoPhase = 0.0f;  // audio thread only
  std::atomic<float> lfoIncrement{0.0f};
  /// The mono sums the four lines share, the newest at writeIndex - 1.
  std::unique_ptr<RingCells> history;
  /// The Hermite's c1, c2, c3 of a read at each integer part, at its newest neighbour's cell.
  std::array<std::unique_ptr<RingCells>, 3> coefficientPlanes;
  std::atomic<bool> on{true};
  /// Size in the low 32 bits and the host rate it came with in the high 32, as one value, so
  /// two threads changing Size at once can never leave the lines with lengths of both.
  std::atomic<uint64_t> sizeAndRate{0};
  std::atomic<float> dryWet{0.5f};

  uint64_t appliedSizeAndRate = 0;                 // audio thread only: what the lines' lengths come from
  std::array<double, kNumLines> appliedLengths{};  // audio thread only
  int32_t writeIndex = 0;                          // audio thread only
  int32_t (*kernel)(const vastrel::engine::KernelBlock&) = nullptr;
  SimdPath path = SimdPath::sse2;
  vastrel::engine::KernelScratch scratch{};
};

#include "engine/vastrel_engine.h"

#include <cstring>

#include "engine/to_single.h"

using vastrel::engine::toSingle;

namespace {

constexpr float kRateFloorThreshold = 44000.0f;
constexpr float kRateFloorValue = 44100.0f;
constexpr float kLfoFrequency = 0.45454547f;  // 5/11 Hz: one turn every 2.2 s
constexpr float kBaseTimeScale = 0.1f;        // seconds of delay per unit of Size
constexpr float kBaseTimeOffset = 0.015f;     // seconds at Size 0
constexpr float kSpread = 1.18f;              // each line 1.18 times the one before
constexpr float kInitialSize = 0.5f;

using vastrel::engine::SimdPath;

int32_t (*kernelFor(SimdPath path))(const vastrel::engine::KernelBlock&) {
  switch (path) {
    case SimdPath::avx512:
      return vastrel::engine::processBlockAvx512;
    case SimdPath::avx2:
      return vastrel::engine::processBlockAvx2;
    case SimdPath::sse2:
      break;
  }
  return vastrel::engine::processBlockSse2;
}

/// The path asked for if this CPU runs it, else the widest narrower one it does.
SimdPath runnable(SimdPath wanted) {
  if (wanted == SimdPath::avx512 && !vastrel::engine::cpuRuns(SimdPath::avx512)) {
    wanted = SimdPath::avx2;
  }
  if (wanted == SimdPath::avx2 && !vastrel::engine::cpuRuns(SimdPath::avx2)) {
    wanted = SimdPath::sse2;
  }
  return wanted;
}

uint32_t bitsOf(float x) {
  uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

float floatOf(uint32_t u) {
  float x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

}  // namespace

VastrelEngine::VastrelEngine(float hostSampleRate) : VastrelEngine(hostSampleRate, vastrel::engine::bestPath()) {}

VastrelEngine::VastrelEngine(float hostSampleRate, SimdPath wanted) : path(runnable(wanted)) {
  kernel = kernelFor(path);
  setRate(hostSampleRate);
  lfoPhase = 0.0f;
  // If a later plane fails to allocate, the unique_ptrs already filled release theirs as the
  // half-built engine unwinds; the bad_alloc goes on to whoever creates the effect.
  history.reset(new RingCells);
  for (auto& plane : coefficientPlanes) {
    plane.reset(new RingCells);
  }
  setSize(kInitialSize, hostSampleRate);
  // No block runs yet: the lines take their lengths now, so they are right from the start.
  applySize(sizeAndRate.load(std::memory_order_relaxed));
}

VastrelEngine::~VastrelEngine() {
  for (auto plane = coefficientPlanes.rbegin(); plane != coefficientPlanes.rend(); ++plane) {
    plane->reset();
  }
  history.reset();
}

void VastrelEngine::setRate(float hostSampleRate) {
  float r = hostSampleRate;
  // Written as "not at least" so that NaN takes the floor too: a NaN step would leave the LFO
  // phase NaN for the rest of the instance's life, long after the host sends a sane rate.
  if (!(r >= kRateFloorThreshold)) {
    r = kRateFloorValue;
  }
  effectiveRate.store(r, std::memory_order_relaxed);
  lfoIncrement.store(toSingle((1.0 / static_cast<double>(r)) * static_cast<double>(kLfoFrequency)),
                     std::memory_order_relaxed);
}

void VastrelEngine::suspend(float hostSampleRate) { setRate(hostSampleRate); }

void VastrelEngine::setOn(bool value) { on.store(value, std::memory_order_relaxed); }

uint64_t VastrelEngine::pack(float size, float hostSampleRate) {
  return (static_cast<uint64_t>(bitsOf(hostSampleRate)) << 32) | bitsOf(size);
}

void VastrelEngine::setSize(float value, float hostSampleRate) {
  sizeAndRate.store(pack(value, hostSampleRate), std::memory_order_relaxed);
}

void VastrelEngine::setDryWet(float value) { dryWet.store(value, std::memory_order_relaxed); }

bool VastrelEngine::getOn() const { return on.load(std::memory_order_relaxed); }
float VastrelEngine::getSize() const {
  return floatOf(static_cast<uint32_t>(sizeAndRate.load(std::memory_order_relaxed)));
}
float VastrelEngine::getDryWet() const { return dryWet.load(std::memory_order_relaxed); }

void VastrelEngine::updateDelayTimes(float hostSampleRate) {
  // Only the rate changes: a Size stored by another thread meanwhile is kept, not overwritten.
  uint64_t old = sizeAndRate.load(std::memory_order_relaxed);
  while (!sizeAndRate.compare_exchange_weak(old, pack(floatOf(static_cast<uint32_t>(old)), hostSampleRate),
                                            std::memory_order_relaxed)) {
  }
}

std::array<double, VastrelEngine::kNumLines> VastrelEngine::lengthsFor(uint64_t packed) {
  const double s = floatOf(static_cast<uint32_t>(packed));
  const double rate = floatOf(static_cast<uint32_t>(packed >> 32));
  // Seconds at this Size, rounded to single.
  const float T = toSingle(s * static_cast<double>(kBaseTimeScale) + static_cast<double>(kBaseTimeOffset));
  // The host's real rate, not effectiveRate: below 44 kHz the delays follow the rate, the LFO not.
  const double base = static_cast<double>(T) * rate;
  const double spread = kSpread;
  // Each line 1.18 times the one before: products left to right in double, kept in double.
  const double l1 = base * spread;
  const double l2 = l1 * spread;
  const double l3 = l2 * spread;
  return {base, l1, l2, l3};
}

void VastrelEngine::applySize(uint64_t packed) {
  appliedLengths = lengthsFor(packed);
  appliedSizeAndRate = packed;
}

void VastrelEngine::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  // Every shared scalar once per block: a change lands at the next block boundary.
  const float wetGain = on.load(std::memory_order_relaxed)
                            ? toSingle(static_cast<double>(dryWet.load(std::memory_order_relaxed)) * 0.5)
                            : 0.0f;
  if (sampleFrames <= 0) {
    return;
  }
  const uint64_t packed = sizeAndRate.load(std::memory_order_relaxed);
  if (packed != appliedSizeAndRate) {
    applySize(packed);
  }

  vastrel::engine::KernelBlock block;
  block.in0 = inputs[0];
  block.in1 = inputs[1];
  block.out0 = outputs[0];
  block.out1 = outputs[1];
  block.frames = sampleFrames;
  block.wetGain = wetGain;
  block.lfoIncrement = lfoIncrement.load(std::memory_order_relaxed);
  block.lfoPhase = &lfoPhase;
  block.writeIndex = writeIndex;
  for (int i = 0; i < kNumLines; ++i) {
    block.lengths[i] = clampLength(appliedLengths[i]);
  }
  block.rings[vastrel::engine::kHistoryRing] = history->cells();
  block.rings[vastrel::engine::kCoefficientPlaneC1] = coefficientPlanes[0]->cells();
  block.rings[vastrel::engine::kCoefficientPlaneC2] = coefficientPlanes[1]->cells();
  block.rings[vastrel::engine::kCoefficientPlaneC3] = coefficientPlanes[2]->cells();
  block.scratch = &scratch;

  // The kernel returns the next write index, already wrapped into the ring.
  writeIndex = kernel(block);
}

float VastrelEngine::getEffectiveRate() const { return effectiveRate.load(std::memory_order_relaxed); }
float VastrelEngine::getLfoPhase() const { return lfoPhase; }
float VastrelEngine::getLfoIncrement() const { return lfoIncrement.load(std::memory_order_relaxed); }
double VastrelEngine::getDelayLength(int lineIndex) const {
  return lengthsFor(sizeAndRate.load(std::memory_order_relaxed))[lineIndex];
}

#include "engine/vastrel_engine.h"

#include <cmath>

namespace {

constexpr float kRateFloorThreshold = 44000.0f;
constexpr float kRateFloorValue = 44100.0f;
constexpr float kLfoFrequency = 0.45454547f; // 5/11 Hz: one turn every 2.2 s
constexpr float kBaseTimeScale = 0.1f;       // seconds of delay per unit of Size
constexpr float kBaseTimeOffset = 0.015f;    // seconds at Size 0
constexpr float kSpread = 1.18f;             // each line 1.18 times the one before
constexpr float kTwoPi = 6.2831855f;
constexpr double kCosineLead = 0.25;         // cycles: the cosine is the sine a quarter ahead
constexpr double kTermWeight = 0.5;
constexpr double kInitialLength = 100.0;

} // namespace

VastrelEngine::VastrelEngine(float hostSampleRate) {
  setRate(hostSampleRate);
  lfoPhase = 0.0f;
  // If a later line fails to allocate, the unique_ptrs already filled release theirs as the
  // half-built engine unwinds; the bad_alloc goes on to whoever creates the effect.
  for (auto& l : lines) {
    l.reset(new cwaveguide());
    l->setup(kInitialLength);
  }
  size.store(0.5f, std::memory_order_relaxed);
  updateDelayTimes(hostSampleRate);
}

VastrelEngine::~VastrelEngine() {
  for (int i = kNumLines - 1; i >= 0; --i) {
    lines[i].reset();
  }
}

void VastrelEngine::setRate(float hostSampleRate) {
  float r = hostSampleRate;
  // Written as "not at least" so that NaN takes the floor too: a NaN step would leave the LFO
  // phase NaN for the rest of the instance's life, long after the host sends a sane rate.
  if (!(r >= kRateFloorThreshold)) {
    r = kRateFloorValue;
  }
  effectiveRate.store(r, std::memory_order_relaxed);
  // In double, rounded to single.
  const float inc = static_cast<float>((1.0 / static_cast<double>(r)) * static_cast<double>(kLfoFrequency));
  lfoIncrement.store(inc, std::memory_order_relaxed);
}

void VastrelEngine::suspend(float hostSampleRate) { setRate(hostSampleRate); }

void VastrelEngine::setOn(bool value) { on.store(value, std::memory_order_relaxed); }

void VastrelEngine::setSize(float value, float hostSampleRate) {
  size.store(value, std::memory_order_relaxed);
  updateDelayTimes(hostSampleRate);
}

void VastrelEngine::setDryWet(float value) { dryWet.store(value, std::memory_order_relaxed); }

bool VastrelEngine::getOn() const { return on.load(std::memory_order_relaxed); }
float VastrelEngine::getSize() const { return size.load(std::memory_order_relaxed); }
float VastrelEngine::getDryWet() const { return dryWet.load(std::memory_order_relaxed); }

void VastrelEngine::updateDelayTimes(float hostSampleRate) {
  const double s = size.load(std::memory_order_relaxed);
  // Seconds: in double, rounded to single.
  const float T = static_cast<float>(s * static_cast<double>(kBaseTimeScale) + static_cast<double>(kBaseTimeOffset));
  // The host's real rate, not effectiveRate: below 44 kHz the delays follow the rate, the LFO not.
  const double base = static_cast<double>(T) * static_cast<double>(hostSampleRate);
  const double spread = kSpread;
  // Products left to right in double, kept in double.
  const double l1 = base * spread;
  const double l2 = l1 * spread;
  const double l3 = l2 * spread;
  lines[0]->setDelayLength(base);
  lines[1]->setDelayLength(l1);
  lines[2]->setDelayLength(l2);
  lines[3]->setDelayLength(l3);
}

void VastrelEngine::stepLfo() {
  const float inc = lfoIncrement.load(std::memory_order_relaxed);
  // In double, rounded to single; one subtraction is enough while the step stays below a cycle.
  lfoPhase = static_cast<float>(static_cast<double>(lfoPhase) + static_cast<double>(inc));
  if (lfoPhase >= 1.0f) {
    lfoPhase = static_cast<float>(static_cast<double>(lfoPhase) - 1.0);
  }
}

void VastrelEngine::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  // On/off and Dry/Wet once per block: a change lands at the next block boundary.
  const float wetGain = on.load(std::memory_order_relaxed)
                            ? static_cast<float>(static_cast<double>(dryWet.load(std::memory_order_relaxed)) * 0.5)
                            : 0.0f;
  if (sampleFrames <= 0) {
    return;
  }

  const float* in0 = inputs[0];
  const float* in1 = inputs[1];
  float* out0 = outputs[0];
  float* out1 = outputs[1];
  cwaveguide& line0 = *lines[0];
  cwaveguide& line1 = *lines[1];
  cwaveguide& line2 = *lines[2];
  cwaveguide& line3 = *lines[3];

  for (int32_t i = 0; i < sampleFrames; ++i) {
    // Both inputs of the frame are read before either output is written (in-place hosts).
    const float left = in0[i];
    const float right = in1[i];
    // Mono sum, not halved: in double, rounded to single.
    const float m = static_cast<float>(static_cast<double>(left) + static_cast<double>(right));

    stepLfo();
    const double phase = lfoPhase;

    // The angle is rounded to single before the sine; the sine itself is taken in double.
    const float sinArg = static_cast<float>(phase * static_cast<double>(kTwoPi));
    const float s = static_cast<float>(std::sin(static_cast<double>(sinArg)));
    const float sw = static_cast<float>(static_cast<double>(s) * kTermWeight);
    const float cosArg = static_cast<float>((phase + kCosineLead) * static_cast<double>(kTwoPi));
    const float c = static_cast<float>(std::sin(static_cast<double>(cosArg)));
    const float cw = static_cast<float>(static_cast<double>(c) * kTermWeight);

    // Each step in double, rounded to single.
    const float y0 = line0.tick(m);
    float acc = static_cast<float>(static_cast<double>(y0) * sw);
    const float y1 = line1.tick(m);
    acc = static_cast<float>(static_cast<double>(acc) - static_cast<double>(y1) * cw);
    const float y2 = line2.tick(m);
    acc = static_cast<float>(static_cast<double>(acc) - static_cast<double>(y2) * sw);
    const float y3 = line3.tick(m);
    const float wet = static_cast<float>(static_cast<double>(acc) + static_cast<double>(y3) * cw);

    // The dry signal passes unchanged; the side signal goes in with opposite signs.
    out0[i] = static_cast<float>(static_cast<double>(left) + static_cast<double>(wet) * wetGain);
    out1[i] = static_cast<float>(static_cast<double>(right) - static_cast<double>(wet) * wetGain);
  }
}

float VastrelEngine::getEffectiveRate() const { return effectiveRate.load(std::memory_order_relaxed); }
float VastrelEngine::getLfoPhase() const { return lfoPhase; }
float VastrelEngine::getLfoIncrement() const { return lfoIncrement.load(std::memory_order_relaxed); }
double VastrelEngine::getDelayLength(int lineIndex) const { return lines[lineIndex]->getDelayLength(); }
const cwaveguide& VastrelEngine::line(int i) const { return *lines[i]; }

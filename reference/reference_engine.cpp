#include "reference/reference_engine.h"

#include "engine/sine.h"

namespace reference {

namespace {

float single(double x) { return static_cast<float>(x); }

}  // namespace

// Our own sine, not the C runtime's: the runtimes of the platforms round a few of the LFO's
// arguments differently, and the engine's output must not depend on them.
double referenceSine(double x) { return vastrel::engine::lfoSine(x); }

void ReferenceLine::setup(double length) {
  delayLength = length;
  writeIndex = 0;
}

float ReferenceLine::tick(float x) {
  const int32_t w = writeIndex;
  const TapPosition p = locate(w, delayLength);
  const double ym1 = buffer[p.im1];
  const double y0 = buffer[p.i0];
  const double y1 = buffer[p.ip1];
  const double y2 = buffer[p.ip2];
  const float c1 = single(0.5 * (y1 - ym1));
  const float c2 = single(((ym1 - 2.5 * y0) + 2.0 * y1) - 0.5 * y2);
  const float c3 = single(1.5 * (y0 - y1) + 0.5 * (y2 - ym1));
  const double t = p.t;
  const float out = single(((static_cast<double>(c3) * t + c2) * t + c1) * t + y0);
  buffer[w] = x;
  writeIndex = w + 1 == kRingLength ? 0 : w + 1;
  return out;
}

ReferenceEngine::ReferenceEngine(float hostSampleRate) {
  setRate(hostSampleRate);
  lfoPhase = 0.0f;
  for (auto& l : lines) {
    l = std::make_unique<ReferenceLine>();
    l->setup(100.0);
  }
  size = 0.5f;
  updateDelayTimes(hostSampleRate);
}

void ReferenceEngine::setRate(float hostSampleRate) {
  float r = hostSampleRate;
  if (!(r >= 44000.0f)) {  // NaN takes the floor too
    r = 44100.0f;
  }
  effectiveRate = r;
  lfoIncrement = single((1.0 / static_cast<double>(r)) * static_cast<double>(0.45454547f));
}

void ReferenceEngine::suspend(float hostSampleRate) { setRate(hostSampleRate); }

void ReferenceEngine::setSize(float value, float hostSampleRate) {
  size = value;
  updateDelayTimes(hostSampleRate);
}

void ReferenceEngine::updateDelayTimes(float hostSampleRate) {
  const float T = single(static_cast<double>(size) * static_cast<double>(0.1f) + static_cast<double>(0.015f));
  const double base = static_cast<double>(T) * static_cast<double>(hostSampleRate);
  const double spread = 1.18f;
  lines[0]->setDelayLength(base);
  lines[1]->setDelayLength(base * spread);
  lines[2]->setDelayLength((base * spread) * spread);
  lines[3]->setDelayLength(((base * spread) * spread) * spread);
}

void ReferenceEngine::stepLfo() {
  lfoPhase = single(static_cast<double>(lfoPhase) + static_cast<double>(lfoIncrement));
  if (lfoPhase >= 1.0f) {
    lfoPhase = single(static_cast<double>(lfoPhase) - 1.0);
  }
}

void ReferenceEngine::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
  const float wetGain = on ? single(static_cast<double>(dryWet) * 0.5) : 0.0f;
  if (sampleFrames <= 0) {
    return;
  }
  const double twoPi = 6.2831855f;
  for (int32_t i = 0; i < sampleFrames; ++i) {
    const float left = inputs[0][i];
    const float right = inputs[1][i];
    const float m = single(static_cast<double>(left) + static_cast<double>(right));
    stepLfo();
    const double phase = lfoPhase;
    const float s = single(referenceSine(single(phase * twoPi)));
    const float sw = single(static_cast<double>(s) * 0.5);
    const float c = single(referenceSine(single((phase + 0.25) * twoPi)));
    const float cw = single(static_cast<double>(c) * 0.5);
    const float y0 = lines[0]->tick(m);
    float acc = single(static_cast<double>(y0) * sw);
    const float y1 = lines[1]->tick(m);
    acc = single(static_cast<double>(acc) - static_cast<double>(y1) * cw);
    const float y2 = lines[2]->tick(m);
    acc = single(static_cast<double>(acc) - static_cast<double>(y2) * sw);
    const float y3 = lines[3]->tick(m);
    const float wet = single(static_cast<double>(acc) + static_cast<double>(y3) * cw);
    outputs[0][i] = single(static_cast<double>(left) + static_cast<double>(wet) * wetGain);
    outputs[1][i] = single(static_cast<double>(right) - static_cast<double>(wet) * wetGain);
  }
}

}  // namespace reference

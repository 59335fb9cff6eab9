#pragma once
// The widening engine as a plain frame-by-frame transcription of its arithmetic: four delay
// lines of their own, one tick per line per frame, every step in double and rounded to single
// where a value is stored. Obvious on purpose: it is the one oracle the product engine must
// match bit for bit, and the tests check it against the delay line's and the processor's own
// figures. It is also the baseline the benchmarks compare against, so it costs what the
// frame-by-frame product engine cost: the same code shape, built with the same flags. It shares
// nothing with engine/ but the LFO's sine (engine/sine.h, proven on every argument by its own
// tests), so a fault in the block engine cannot hide in both.

#include <array>
#include <cstdint>
#include <memory>

namespace reference {

/// Capacity of a line's ring, in samples.
inline constexpr int32_t kRingLength = 1048576;

/// Where one tick reads: the wrapped position, its neighbours and the single-precision fraction.
struct TapPosition {
  double r;
  int32_t im1;
  int32_t i0;
  int32_t ip1;
  int32_t ip2;
  float t;
};

/// One fractional delay line: ring of past inputs, four-point Catmull-Rom read.
class ReferenceLine {
public:
  ReferenceLine() = default;
  ReferenceLine(const ReferenceLine&) = delete;
  ReferenceLine& operator=(const ReferenceLine&) = delete;

  /// Sets the length and rewinds the write index; the history stays.
  void setup(double length);
  /// Stores x and returns the input of delayLength samples ago, interpolated.
  float tick(float x);

  void setDelayLength(double length) { delayLength = length; }
  double getDelayLength() const { return delayLength; }
  int32_t getWriteIndex() const { return writeIndex; }
  /// One cell of the ring (index taken modulo the ring length).
  float sample(int32_t index) const { return buffer[index & (kRingLength - 1)]; }

  /// Length brought into 2 .. 1048574 samples; NaN becomes 2.
  static double clampLength(double length);
  /// Read position, neighbours and fraction for write index w and a length.
  static TapPosition locate(int32_t w, double length);

private:
  float buffer[kRingLength]{};
  int32_t writeIndex = 0;
  double delayLength = 0.0;
};

/// The processor: mono sum into four lines, LFO-weighted mix, side signal added and taken away.
/// Single-threaded: the tests drive it from one thread between blocks.
class ReferenceEngine {
public:
  static constexpr int kNumLines = 4;

  explicit ReferenceEngine(float hostSampleRate);

  /// Recomputes the LFO step for the host's rate.
  void suspend(float hostSampleRate);
  void setOn(bool value) { on = value; }
  /// Stores Size and recomputes the four lengths for the host's rate.
  void setSize(float value, float hostSampleRate);
  void setDryWet(float value) { dryWet = value; }
  /// Sets the four lengths from size and the host's rate.
  void updateDelayTimes(float hostSampleRate);
  /// Advances the LFO phase by one frame.
  void stepLfo();
  /// One block; in-place buffers are fine.
  void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);

  float getLfoPhase() const { return lfoPhase; }
  float getLfoIncrement() const { return lfoIncrement; }
  float getEffectiveRate() const { return effectiveRate; }
  double getDelayLength(int lineIndex) const { return lines[lineIndex]->getDelayLength(); }
  const ReferenceLine& line(int i) const { return *lines[i]; }

private:
  void setRate(float hostSampleRate);

  float effectiveRate = 44100.0f;
  float lfoPhase = 0.0f;
  float lfoIncrement = 0.0f;
  std::array<std::unique_ptr<ReferenceLine>, kNumLines> lines;
  bool on = true;
  float size = 0.5f;
  float dryWet = 0.5f;
};

/// The sine the reference takes of the LFO's angles.
double referenceSine(double x);

// The helpers of a tick are inline and here, as the product's were: the benchmarks take this
// engine as their baseline, and in a position-independent build an out-of-line function stays a
// call. Here rather than in the source so that tests can check the addressing on its own.
inline double ReferenceLine::clampLength(double length) {
  if (!(length > 2.0)) {  // NaN too
    return 2.0;
  }
  return length < 1048574.0 ? length : 1048574.0;
}

inline TapPosition ReferenceLine::locate(int32_t w, double length) {
  const double d = clampLength(length);
  double r = static_cast<double>(w) - d;
  if (r < 0.0) {
    r += static_cast<double>(kRingLength);
  }
  if (r >= static_cast<double>(kRingLength)) {
    r = 0.0;
  }
  // r lies in 0 .. 1048576 exclusive here, where truncation is floor.
  const int32_t i0 = static_cast<int32_t>(r);
  TapPosition p;
  p.r = r;
  p.i0 = i0;
  p.im1 = (i0 - 1) & (kRingLength - 1);
  p.ip1 = (i0 + 1) & (kRingLength - 1);
  p.ip2 = (i0 + 2) & (kRingLength - 1);
  p.t = static_cast<float>(r) - static_cast<float>(i0);
  return p;
}

}  // namespace reference

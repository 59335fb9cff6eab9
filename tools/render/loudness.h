#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace vastrel::render {

/// Loudness of a stereo signal after EBU R128 / ITU-R BS.1770, measured by libebur128: gated
/// integrated loudness, loudness range and the true (inter-sample) peak.
struct Loudness {
  double integratedLufs = 0.0;  // -inf for silence (below the absolute gate)
  double rangeLu = 0.0;
  double truePeak = 0.0;  // linear, the larger of the two channels
};

/// Measures on a thread of its own: the true peak's oversampling costs several times what the
/// rest of a render does, so it runs beside the render instead of after each block.
class LoudnessMeter {
public:
  /// `truePeakOnly` skips the gating blocks (what --headroom-tp needs is the peak alone).
  LoudnessMeter(int sampleRate, bool truePeakOnly = false);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  /// [any, one caller] Two channels, apart; `scale` multiplies every sample on the way in.
  /// Copies them; waits only when the meter is several blocks behind.
  void add(const double* left, const double* right, std::int64_t frames, double scale = 1.0);
  /// [the caller of add] Waits for the blocks given so far; add() may not be called after.
  Loudness result();

private:
  struct State;
  void measure();

  std::unique_ptr<State> state;
  bool peakOnly;
  std::mutex lock;
  std::condition_variable changed;
  std::deque<std::vector<double>> queue;  // interleaved blocks not yet measured
  bool closing = false;
  std::thread worker;
};

}  // namespace vastrel::render

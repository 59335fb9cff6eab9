#pragma once

#include <cstdint>
#include <memory>

namespace vastrel::render {

/// Loudness of a stereo signal after EBU R128 / ITU-R BS.1770, measured by libebur128: gated
/// integrated loudness, loudness range and the true (inter-sample) peak.
struct Loudness {
  double integratedLufs = 0.0;  // -inf for silence (below the absolute gate)
  double rangeLu = 0.0;
  double truePeak = 0.0;  // linear, the larger of the two channels
};

class LoudnessMeter {
public:
  /// `truePeakOnly` skips the gating blocks (what --headroom-tp needs is the peak alone).
  LoudnessMeter(int sampleRate, bool truePeakOnly = false);
  ~LoudnessMeter();
  LoudnessMeter(const LoudnessMeter&) = delete;
  LoudnessMeter& operator=(const LoudnessMeter&) = delete;

  /// Two channels, apart; `scale` multiplies every sample on the way in.
  void add(const double* left, const double* right, std::int64_t frames, double scale = 1.0);
  Loudness result() const;

private:
  struct State;
  std::unique_ptr<State> state;
  bool peakOnly;
  double buffer[2 * 1024];
};

}  // namespace vastrel::render

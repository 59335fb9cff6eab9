#pragma once

#include <cstdint>

namespace vastrel::render {

/// Running level and stereo-field measures of a two-channel signal, in double precision.
class StereoStats {
public:
  void add(const double* left, const double* right, std::int64_t frames);

  std::int64_t frames() const { return count; }
  double peakLeft() const { return peakL; }
  double peakRight() const { return peakR; }
  double rmsLeft() const;
  double rmsRight() const;
  /// Mean square of mid = (L + R) / 2 and side = (L - R) / 2.
  double midPower() const;
  double sidePower() const;
  /// Pearson-style L/R correlation about zero: +1 mono, 0 unrelated, -1 out of phase.
  /// NaN when a channel is silent.
  double correlation() const;

private:
  std::int64_t count = 0;
  double peakL = 0.0;
  double peakR = 0.0;
  double sumLL = 0.0;
  double sumRR = 0.0;
  double sumLR = 0.0;
  // Accumulated apart rather than derived from the sums above: the side of a centred signal is
  // far below them, and the difference of two large sums would leave only rounding noise.
  double sumMid = 0.0;
  double sumSide = 0.0;
};

/// The largest deviation between the mono sums L + R of input and output; a NaN shows as NaN.
class MonoSumCheck {
public:
  /// `inSum` is the input's L + R, scaled by whatever gain the output had applied.
  void add(const double* inSum, const double* outLeft, const double* outRight, std::int64_t frames);
  double largestDifference() const { return largest; }

private:
  double largest = 0.0;
};

/// 20 log10 of an amplitude; -inf for silence.
double toDecibels(double amplitude);

}  // namespace vastrel::render

#include "tools/render/stats.h"

#include <cmath>
#include <limits>

namespace vastrel::render {

void StereoStats::add(const double* left, const double* right, std::int64_t frames) {
  for (std::int64_t i = 0; i < frames; ++i) {
    const double l = left[i];
    const double r = right[i];
    // Written so that an infinity shows as the peak it is and a NaN does not vanish in max().
    if (!(std::fabs(l) <= peakL)) peakL = std::isnan(l) ? peakL : std::fabs(l);
    if (!(std::fabs(r) <= peakR)) peakR = std::isnan(r) ? peakR : std::fabs(r);
    sumLL += l * l;
    sumRR += r * r;
    sumLR += l * r;
    const double mid = 0.5 * (l + r);
    // Halving keeps a mono signal at its own level: 0.5 in both channels gives mid 0.5 and side 0.
    const double side = 0.5 * (l - r);
    sumMid += mid * mid;
    sumSide += side * side;
  }
  count += frames;
}

double StereoStats::rmsLeft() const { return count > 0 ? std::sqrt(sumLL / static_cast<double>(count)) : 0.0; }

double StereoStats::rmsRight() const { return count > 0 ? std::sqrt(sumRR / static_cast<double>(count)) : 0.0; }

double StereoStats::midPower() const { return count > 0 ? sumMid / static_cast<double>(count) : 0.0; }

double StereoStats::sidePower() const { return count > 0 ? sumSide / static_cast<double>(count) : 0.0; }

// No mean is subtracted, and the frame count cancels out. Two frames of 0.5 in both channels give
// 0.5 / sqrt(0.5 * 0.5) = +1.
double StereoStats::correlation() const {
  const double norm = std::sqrt(sumLL * sumRR);
  if (norm <= 0.0) return std::numeric_limits<double>::quiet_NaN();
  return sumLR / norm;
}

void MonoSumCheck::add(const double* inSum, const double* outLeft, const double* outRight, std::int64_t frames) {
  for (std::int64_t i = 0; i < frames; ++i) {
    const double before = inSum[i];
    const double after = outLeft[i] + outRight[i];
    // A NaN from the plug-in must show, not vanish in max().
    const double difference = std::fabs(after - before);
    if (!(difference <= largest)) largest = difference;
  }
}

double toDecibels(double amplitude) {
  // The negated test sends NaN here too, along with zero and negatives.
  if (!(amplitude > 0.0)) return -std::numeric_limits<double>::infinity();
  return 20.0 * std::log10(amplitude);
}

}  // namespace vastrel::render

#include "tools/render/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace vastrel::render {

/// libebur128's state, freed with it.
struct LoudnessMeter::State {
  explicit State(ebur128_state* s) : meter(s) {}
  ~State() { ebur128_destroy(&meter); }
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ebur128_state* meter;
};

LoudnessMeter::LoudnessMeter(int sampleRate, bool truePeakOnly) : peakOnly(truePeakOnly) {
  const int mode = truePeakOnly ? EBUR128_MODE_TRUE_PEAK : EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;
  ebur128_state* meter = ebur128_init(2, static_cast<unsigned long>(sampleRate), mode);
  if (meter == nullptr) throw std::bad_alloc();
  state = std::make_unique<State>(meter);
}

LoudnessMeter::~LoudnessMeter() = default;

void LoudnessMeter::add(const double* left, const double* right, std::int64_t frames, double scale) {
  constexpr std::int64_t kBlock = sizeof buffer / sizeof buffer[0] / 2;
  for (std::int64_t done = 0; done < frames; done += kBlock) {
    const std::int64_t n = std::min(kBlock, frames - done);
    for (std::int64_t i = 0; i < n; ++i) {
      // Non-finite samples are silence in the file; the meter must not be poisoned by them.
      const double l = left[done + i] * scale;
      const double r = right[done + i] * scale;
      buffer[2 * i] = std::isfinite(l) ? l : 0.0;
      buffer[2 * i + 1] = std::isfinite(r) ? r : 0.0;
    }
    ebur128_add_frames_double(state->meter, buffer, static_cast<std::size_t>(n));
  }
}

Loudness LoudnessMeter::result() const {
  Loudness figures;
  if (!peakOnly) {
    double value = 0.0;
    figures.integratedLufs = ebur128_loudness_global(state->meter, &value) == EBUR128_SUCCESS
                                 ? value
                                 : -std::numeric_limits<double>::infinity();
    figures.rangeLu = ebur128_loudness_range(state->meter, &value) == EBUR128_SUCCESS ? value : 0.0;
  }
  for (unsigned channel = 0; channel < 2; ++channel) {
    double peak = 0.0;
    if (ebur128_true_peak(state->meter, channel, &peak) == EBUR128_SUCCESS) {
      figures.truePeak = std::max(figures.truePeak, peak);
    }
  }
  return figures;
}

}  // namespace vastrel::render

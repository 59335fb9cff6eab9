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

// Blocks queued before add() waits: enough to ride out a slow moment of the meter's thread.
constexpr std::size_t kMaxQueued = 8;

LoudnessMeter::LoudnessMeter(int sampleRate, bool truePeakOnly) : peakOnly(truePeakOnly) {
  const int mode = truePeakOnly ? EBUR128_MODE_TRUE_PEAK : EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK;
  ebur128_state* meter = ebur128_init(2, static_cast<unsigned long>(sampleRate), mode);
  if (meter == nullptr) throw std::bad_alloc();
  state = std::make_unique<State>(meter);
  worker = std::thread([this] { measure(); });
}

LoudnessMeter::~LoudnessMeter() {
  {
    std::lock_guard<std::mutex> guard(lock);
    closing = true;
  }
  changed.notify_all();
  if (worker.joinable()) worker.join();
}

void LoudnessMeter::add(const double* left, const double* right, std::int64_t frames, double scale) {
  if (frames <= 0) return;
  std::vector<double> block(static_cast<std::size_t>(2 * frames));
  for (std::int64_t i = 0; i < frames; ++i) {
    // Non-finite samples are silence in the file; the meter must not be poisoned by them.
    const double l = left[i] * scale;
    const double r = right[i] * scale;
    block[static_cast<std::size_t>(2 * i)] = std::isfinite(l) ? l : 0.0;
    block[static_cast<std::size_t>(2 * i + 1)] = std::isfinite(r) ? r : 0.0;
  }
  std::unique_lock<std::mutex> guard(lock);
  changed.wait(guard, [this] { return queue.size() < kMaxQueued; });
  queue.push_back(std::move(block));
  changed.notify_all();
}

void LoudnessMeter::measure() {
  for (;;) {
    std::vector<double> block;
    {
      std::unique_lock<std::mutex> guard(lock);
      changed.wait(guard, [this] { return closing || !queue.empty(); });
      if (queue.empty()) return;
      block = std::move(queue.front());
      queue.pop_front();
    }
    changed.notify_all();
    ebur128_add_frames_double(state->meter, block.data(), block.size() / 2);
  }
}

Loudness LoudnessMeter::result() {
  {
    std::lock_guard<std::mutex> guard(lock);
    closing = true;
  }
  changed.notify_all();
  if (worker.joinable()) worker.join();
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

#include "engine/cwaveguide.h"

#include "engine/to_single.h"

cwaveguide::~cwaveguide() = default;

void cwaveguide::setup(double length) {
  setDelayLength(length);
  writeIndex = 0;
}

void cwaveguide::refreshMirrors() {
  for (int32_t j = 0; j < kMirrorBefore; ++j) {
    cells[j] = cells[kRingLength + j];
  }
  for (int32_t j = 0; j < kMirrorAfter; ++j) {
    cells[kMirrorBefore + kRingLength + j] = cells[kMirrorBefore + j];
  }
}

float cwaveguide::tick(float x) {
  using vastrel::engine::toSingle;
  // Read position, neighbours and fraction, from one read of the length.
  const int32_t w = writeIndex;
  const TapPosition p = locate(w, delayLength.load(std::memory_order_relaxed));
  const float* ring = cells + kMirrorBefore;

  // All four taps are read before the input is stored: ages 1 .. 1048576 stay readable.
  const double ym1 = ring[p.im1];
  const double y0 = ring[p.i0];
  const double y1 = ring[p.ip1];
  const double y2 = ring[p.ip2];

  // The Hermite's coefficients, each rounded to single, then the cubic in Horner form.
  const float c1 = toSingle(0.5 * (y1 - ym1));
  const float c2 = toSingle(((ym1 - 2.5 * y0) + 2.0 * y1) - 0.5 * y2);
  const float c3 = toSingle(1.5 * (y0 - y1) + 0.5 * (y2 - ym1));
  const double t = p.t;
  const float out = toSingle(((static_cast<double>(c3) * t + c2) * t + c1) * t + y0);

  // Store the input and advance, wrapping at the end of the ring.
  cells[kMirrorBefore + w] = x;
  refreshMirrors();
  writeIndex = (w + 1) & kIndexMask;

  return out;
}

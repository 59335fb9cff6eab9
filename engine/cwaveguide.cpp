#include "engine/cwaveguide.h"

cwaveguide::~cwaveguide() = default;

void cwaveguide::setup(double length) {
  setDelayLength(length);
  writeIndex = 0;
}

float cwaveguide::tick(float x) {
  // Read position, neighbours and fraction, from one read of the shared length.
  const int32_t w = writeIndex;
  const TapPosition p = locate(w, delayLength.load(std::memory_order_relaxed));

  // All four taps are read before the input is stored: ages 1 .. 1048576 stay readable.
  const double ym1 = buffer[p.im1];
  const double y0 = buffer[p.i0];
  const double y1 = buffer[p.ip1];
  const double y2 = buffer[p.ip2];

  // Each coefficient evaluated in double, rounded to single.
  const float c1 = static_cast<float>(0.5 * (y1 - ym1));
  const float c2 = static_cast<float>(((ym1 - 2.5 * y0) + 2.0 * y1) - 0.5 * y2);
  const float c3 = static_cast<float>(1.5 * (y0 - y1) + 0.5 * (y2 - ym1));

  // The cubic in Horner form, evaluated in double, rounded to single.
  const double t = p.t;
  const float out = static_cast<float>(((static_cast<double>(c3) * t + c2) * t + c1) * t + y0);

  // Store the input and advance, wrapping at the end of the ring.
  buffer[w] = x;
  writeIndex = (w + 1) & kIndexMask;

  return out;
}

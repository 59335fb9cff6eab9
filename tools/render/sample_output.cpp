#include "tools/render/sample_output.h"

#include <cmath>

namespace vastrel::render {

SampleOutput::SampleOutput(int subtype, double outputGain, bool addDither)
    : bits(pcmBits(subtype)),
      encoded(!isPcmSubtype(subtype) && !isFloatSubtype(subtype)),
      gain(outputGain),
      dither(addDither && bits > 0) {
  single = subtype == SF_FORMAT_FLOAT;
  if (bits > 0) scale = std::ldexp(1.0, bits - 1);
}

/// Two uniform values in [-0.5, 0.5) LSB added: triangular from -1 to +1 LSB, the dither that
/// makes the rounding error independent of the signal. A fixed generator, so one render gives
/// the same bits every time.
double SampleOutput::nextTriangular() {
  auto uniform = [this] {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    const std::uint64_t value = state * 0x2545F4914F6CDD1Dull;
    return static_cast<double>(value >> 11) * 0x1.0p-53 - 0.5;
  };
  const double a = uniform();
  return a + uniform();
}

void SampleOutput::convert(const double* inLeft, const double* inRight, std::int64_t frames, std::int64_t firstFrame) {
  const auto n = static_cast<std::size_t>(frames);
  interleaved.resize(2 * n);
  left.resize(n);
  right.resize(n);
  if (bits > 0) ints.resize(2 * n);
  const double low = -scale;
  const double high = scale - 1.0;
  const int shift = 32 - bits;
  for (std::size_t i = 0; i < n; ++i) {
    for (int c = 0; c < 2; ++c) {
      double x = (c == 0 ? inLeft[i] : inRight[i]) * gain;
      const std::int64_t frame = firstFrame + static_cast<std::int64_t>(i);
      if (!std::isfinite(x)) {
        bad.add(frame, c);
        x = 0.0;
      }
      double written = x;
      if (bits > 0) {
        const double scaled = x * scale;
        // A sample the file holds exactly (an unchanged input sample, silence) is not reduced in
        // word length and gets no dither; every other one does.
        double q = scaled;
        if (q != std::nearbyint(q)) {
          if (dither) ++ditheredCount;
          q = std::nearbyint(scaled + (dither ? nextTriangular() : 0.0));
        }
        if (q > high || q < low) {
          clips.add(frame, c);
          q = q > high ? high : low;
        }
        const auto value = static_cast<std::int64_t>(q);
        // Shifted as an unsigned value: a negative number shifted left is not portable C++.
        ints[2 * i + static_cast<std::size_t>(c)] =
            static_cast<int>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) << shift));
        written = q / scale;
      } else if (single) {
        written = static_cast<float>(x);
      } else if (encoded && std::fabs(x) > 1.0) {
        clips.add(frame, c);
        written = x > 0 ? 1.0 : -1.0;
      }
      interleaved[2 * i + static_cast<std::size_t>(c)] = written;
      (c == 0 ? left : right)[i] = written;
    }
  }
}

}  // namespace vastrel::render

#pragma once

#include <cstdint>
#include <vector>

#include "tools/render/audio_file.h"

namespace vastrel::render {

/// Where a sample first went wrong, and how many did.
struct SampleCount {
  std::int64_t count = 0;
  std::int64_t firstFrame = -1;
  int firstChannel = 0;
  void add(std::int64_t frame, int channel) {
    if (count++ == 0) {
      firstFrame = frame;
      firstChannel = channel;
    }
  }
};

/// Turns the render's double samples into what the output file holds: the gain, then for
/// integer files TPDF dither (if asked), rounding to nearest and clipping to the integer range;
/// encoded files (u-law, A-law, ADPCM) are clipped to full scale before their encoder sees the
/// samples, float files are written as they are. Non-finite samples become silence. Also gives
/// the written samples back as doubles, so what is measured is what the file holds.
class SampleOutput {
public:
  SampleOutput(int subtype, double gain, bool dither);

  /// Converts `frames` frames starting at file position `firstFrame`.
  void convert(const double* left, const double* right, std::int64_t frames, std::int64_t firstFrame);

  bool writesIntegers() const { return bits > 0; }
  const int* integers() const { return ints.data(); }           // interleaved, full 32-bit scale
  const double* doubles() const { return interleaved.data(); }  // interleaved, what the file holds
  const double* writtenLeft() const { return left.data(); }
  const double* writtenRight() const { return right.data(); }

  const SampleCount& clipped() const { return clips; }
  const SampleCount& nonFinite() const { return bad; }
  /// Samples that were off the file's grid and got dither.
  std::int64_t dithered() const { return ditheredCount; }

private:
  double nextTriangular();

  int bits = 0;         // 0 for float and encoded subtypes
  bool single = false;  // 32-bit float: what is measured must be what the file holds
  bool encoded = false;
  double gain;
  bool dither;
  double scale = 1.0;
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  std::vector<int> ints;
  std::vector<double> interleaved;
  std::vector<double> left;
  std::vector<double> right;
  SampleCount clips;
  SampleCount bad;
  std::int64_t ditheredCount = 0;
};

}  // namespace vastrel::render

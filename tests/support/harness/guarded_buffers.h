// What the black-box host hands the plug-in: text buffers and audio channels with guards
// around them, so that any write outside what was handed over shows, and a test signal.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vastrel::test::harness {

/// A host-owned byte buffer of a fixed capacity followed by a long guard, all pre-filled with a
/// pattern that is never ASCII and never NUL, so that any write, and any write past the
/// capacity, can be seen afterwards. The guard is long enough that a runaway copy of a few
/// hundred bytes lands in it rather than in the test's heap.
class GuardedBuffer {
public:
  static constexpr std::size_t kGuardLength = 1024;

  explicit GuardedBuffer(std::size_t capacity);

  char* data() { return bytes.data(); }
  std::size_t capacity() const { return usable; }

  bool untouched() const;
  bool guardIntact() const;
  /// True when no byte from `position` on (capacity and guard alike) was written.
  bool untouchedFrom(std::size_t position) const;
  /// Position of the first NUL inside the capacity, if there is one.
  std::optional<std::size_t> terminator() const;
  /// Position of the first NUL before `limit`, which may lie past the capacity, in the guard.
  std::optional<std::size_t> terminatorBefore(std::size_t limit) const;
  /// The text up to the terminator (or the whole capacity when there is none).
  std::string text() const;
  /// Hex dump of the capacity and the first guard bytes (at least `length` bytes in all), for
  /// failure messages.
  std::string dump(std::size_t length = 0) const;

  static char patternAt(std::size_t position);

private:
  std::size_t usable;
  std::vector<char> bytes;
};

/// Two audio channels with guard samples before and after each, so that a write outside the
/// frames handed to the plug-in shows. Guards hold a NaN bit pattern compared bit for bit.
class StereoBuffer {
public:
  static constexpr std::size_t kGuardFrames = 64;

  explicit StereoBuffer(std::size_t frames);

  float** channels() { return pointers; }
  float* channel(int c) { return pointers[c]; }
  const float* channel(int c) const { return pointers[c]; }
  std::size_t frames() const { return length; }

  /// Every sample, guards included, set to the guard pattern.
  void fillWithGuard();
  bool guardsIntact() const;
  /// True when frames [0, count) of both channels still hold the guard pattern.
  bool framesUntouched(std::size_t count) const;

  static bool isGuard(float sample);

private:
  std::size_t length;
  std::vector<float> storage[2];
  float* pointers[2];
};

/// A stereo test signal with a non-zero mono sum: two sines of different pitch and level, and
/// a little deterministic noise so the delay lines do not see a pure tone.
void fillTestSignal(StereoBuffer& buffer, std::int64_t firstFrame, float sampleRate = 44100.0f);

}  // namespace vastrel::test::harness

#include "tests/support/harness/guarded_buffers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>

namespace vastrel::test::harness {

namespace {

constexpr std::uint32_t kGuardSampleBits = 0x7FA5A5A5u;  // a quiet NaN no arithmetic produces

float guardSample() {
  float sample;
  std::memcpy(&sample, &kGuardSampleBits, sizeof sample);
  return sample;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// GuardedBuffer

GuardedBuffer::GuardedBuffer(std::size_t capacity) : usable(capacity), bytes(capacity + kGuardLength) {
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = patternAt(i);
}

char GuardedBuffer::patternAt(std::size_t position) { return static_cast<char>(0xC0u | (position & 0x3Fu)); }

bool GuardedBuffer::untouched() const {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != patternAt(i)) return false;
  }
  return true;
}

bool GuardedBuffer::guardIntact() const { return untouchedFrom(usable); }

bool GuardedBuffer::untouchedFrom(std::size_t position) const {
  for (std::size_t i = position; i < bytes.size(); ++i) {
    if (bytes[i] != patternAt(i)) return false;
  }
  return true;
}

std::optional<std::size_t> GuardedBuffer::terminator() const { return terminatorBefore(usable); }

std::optional<std::size_t> GuardedBuffer::terminatorBefore(std::size_t limit) const {
  for (std::size_t i = 0; i < std::min(limit, bytes.size()); ++i) {
    if (bytes[i] == '\0') return i;
  }
  return std::nullopt;
}

std::string GuardedBuffer::text() const { return std::string(bytes.data(), terminator().value_or(usable)); }

std::string GuardedBuffer::dump(std::size_t length) const {
  std::string out;
  const std::size_t shown = std::min(bytes.size(), std::max(usable + 16, length));
  for (std::size_t i = 0; i < shown; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(bytes[i]));
    if (i == usable) out += "| ";
    out += hex;
    out += ' ';
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// StereoBuffer

StereoBuffer::StereoBuffer(std::size_t frames) : length(frames) {
  for (int c = 0; c < 2; ++c) {
    storage[c].assign(frames + 2 * kGuardFrames, 0.0f);
    pointers[c] = storage[c].data() + kGuardFrames;
  }
  const float guard = guardSample();
  for (auto& channel : storage) {
    std::fill(channel.begin(), channel.begin() + kGuardFrames, guard);
    std::fill(channel.end() - kGuardFrames, channel.end(), guard);
  }
}

void StereoBuffer::fillWithGuard() {
  for (auto& channel : storage) std::fill(channel.begin(), channel.end(), guardSample());
}

bool StereoBuffer::isGuard(float sample) {
  std::uint32_t bits;
  std::memcpy(&bits, &sample, sizeof bits);
  return bits == kGuardSampleBits;
}

bool StereoBuffer::guardsIntact() const {
  for (const auto& channel : storage) {
    for (std::size_t i = 0; i < kGuardFrames; ++i) {
      if (!isGuard(channel[i]) || !isGuard(channel[channel.size() - 1 - i])) return false;
    }
  }
  return true;
}

bool StereoBuffer::framesUntouched(std::size_t count) const {
  for (int c = 0; c < 2; ++c) {
    for (std::size_t i = 0; i < std::min(count, length); ++i) {
      if (!isGuard(pointers[c][i])) return false;
    }
  }
  return true;
}

void fillTestSignal(StereoBuffer& buffer, std::int64_t firstFrame, float sampleRate) {
  constexpr double kTwoPi = 2.0 * std::numbers::pi;
  for (std::size_t i = 0; i < buffer.frames(); ++i) {
    const std::int64_t n = firstFrame + static_cast<std::int64_t>(i);
    const double t = static_cast<double>(n) / sampleRate;
    // A small integer hash gives the same "noise" on every platform and every run.
    std::uint32_t h = static_cast<std::uint32_t>(n) * 2654435761u;
    h ^= h >> 15;
    const double noise = (static_cast<double>(h & 0xFFFF) / 65535.0 - 0.5) * 0.05;
    buffer.channel(0)[i] = static_cast<float>(0.5 * std::sin(kTwoPi * 440.0 * t) + noise);
    buffer.channel(1)[i] = static_cast<float>(0.3 * std::sin(kTwoPi * 661.0 * t + 0.5) - noise * 0.5);
  }
}

}  // namespace vastrel::test::harness

#include "tools/render/demo_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace vastrel::render {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kBeatsPerMinute = 96.0;
constexpr double kBeat = 60.0 / kBeatsPerMinute;
constexpr int kBars = 4;
constexpr double kSeconds = kBars * 4 * kBeat;  // 10 s
constexpr double kPeak = 0.45;                  // leaves headroom for the side signal the widener adds

/// Frequency of a MIDI note number.
double noteHz(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

struct Chord {
  int bass;                     // MIDI note of the bass
  std::array<int, 8> arpeggio;  // one bar of eighth notes
};

// Am - F - C - G, the arpeggios climbing through two octaves and back.
constexpr std::array<Chord, kBars> kProgression = {{
    {45, {57, 64, 69, 72, 76, 72, 69, 64}},
    {41, {53, 60, 65, 69, 72, 69, 65, 60}},
    {48, {55, 60, 64, 67, 72, 67, 64, 60}},
    {43, {55, 62, 67, 71, 74, 71, 67, 62}},
}};

/// Stereo accumulation with a constant-power pan law; pan -1 left .. +1 right.
class Mix {
public:
  Mix(int rate, double seconds)
      : sampleRate(rate), left(static_cast<std::size_t>(seconds * rate)), right(left.size()) {}

  std::size_t frames() const { return left.size(); }
  int rate() const { return sampleRate; }

  void add(std::size_t frame, double value, double pan) {
    if (frame >= left.size()) return;
    const double angle = (pan + 1.0) * 0.25 * kPi;
    left[frame] += value * std::cos(angle);
    right[frame] += value * std::sin(angle);
  }

  StereoSignal finish() const;

private:
  int sampleRate;
  std::vector<double> left;
  std::vector<double> right;
};

/// A plucked string as decaying harmonics: the upper ones die first, which is what makes a pluck
/// sound like one rather than like an organ. Each harmonic is a phasor turned and shrunk by a
/// constant factor per sample, which is far cheaper than a sine and an exponential per sample.
void pluck(Mix& mix, double start, double hz, double level, double pan) {
  constexpr int kHarmonics = 10;
  constexpr double kLength = 1.6;
  constexpr double kAttack = 0.003;
  const auto first = static_cast<std::size_t>(start * mix.rate());
  const auto count = static_cast<std::size_t>(kLength * mix.rate());
  std::vector<double> note(count, 0.0);
  for (int k = 1; k <= kHarmonics && k * hz < 0.45 * mix.rate(); ++k) {
    const double step = 2.0 * kPi * k * hz / mix.rate();
    const double shrink = std::exp(-(1.8 + 1.1 * k) / mix.rate());
    const double turnCos = std::cos(step) * shrink;
    const double turnSin = std::sin(step) * shrink;
    double re = 1.0 / std::pow(k, 1.3);
    double im = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
      note[i] += im;
      const double nextRe = re * turnCos - im * turnSin;
      im = re * turnSin + im * turnCos;
      re = nextRe;
    }
  }
  for (std::size_t i = 0; i < count; ++i) {
    const double attack = std::min(1.0, static_cast<double>(i) / (kAttack * mix.rate()));
    mix.add(first + i, level * attack * note[i], pan);
  }
}

/// A round bass note: a sine with a touch of second harmonic, soft attack, long decay.
void bassNote(Mix& mix, double start, double length, double hz, double level) {
  const auto first = static_cast<std::size_t>(start * mix.rate());
  const auto count = static_cast<std::size_t>(length * mix.rate());
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / mix.rate();
    const double envelope = std::min(1.0, t / 0.015) * std::exp(-t * 1.2) * std::min(1.0, (length - t) / 0.05);
    const double value = std::sin(2.0 * kPi * hz * t) + 0.25 * std::sin(4.0 * kPi * hz * t);
    mix.add(first + i, level * envelope * value, 0.0);
  }
}

/// A soft kick: a sine that falls from 110 Hz to 45 Hz within a few tens of milliseconds.
void kick(Mix& mix, double start, double level) {
  const auto first = static_cast<std::size_t>(start * mix.rate());
  const auto count = static_cast<std::size_t>(0.35 * mix.rate());
  double phase = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / mix.rate();
    const double hz = 45.0 + 65.0 * std::exp(-t * 30.0);
    phase += 2.0 * kPi * hz / mix.rate();
    mix.add(first + i, level * std::exp(-t * 9.0) * std::sin(phase), 0.0);
  }
}

/// Deterministic white noise (xorshift), so the demo file is identical on every run.
class Noise {
public:
  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<double>(state) / 2147483648.0 - 1.0;
  }

private:
  std::uint32_t state = 0x9e3779b9u;
};

/// A shaker: a short burst of noise with its lows taken off by a first difference.
void shaker(Mix& mix, Noise& noise, double start, double level, double pan) {
  const auto first = static_cast<std::size_t>(start * mix.rate());
  const auto count = static_cast<std::size_t>(0.08 * mix.rate());
  double previous = 0.0;
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / mix.rate();
    const double white = noise.next();
    const double bright = white - previous;
    previous = white;
    mix.add(first + i, level * std::min(1.0, t / 0.002) * std::exp(-t * 55.0) * bright, pan);
  }
}

StereoSignal Mix::finish() const {
  double peak = 0.0;
  for (std::size_t i = 0; i < left.size(); ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
  const double gain = peak > 0.0 ? kPeak / peak : 0.0;
  const auto fadeFrames = static_cast<std::size_t>(0.4 * sampleRate);
  StereoSignal out;
  out.left.resize(left.size());
  out.right.resize(right.size());
  for (std::size_t i = 0; i < left.size(); ++i) {
    const std::size_t toEnd = left.size() - i;
    const double fade = toEnd < fadeFrames ? static_cast<double>(toEnd) / static_cast<double>(fadeFrames) : 1.0;
    out.left[i] = static_cast<float>(left[i] * gain * fade);
    out.right[i] = static_cast<float>(right[i] * gain * fade);
  }
  return out;
}

}  // namespace

StereoSignal synthesiseDemo(int sampleRate) {
  Mix mix(sampleRate, kSeconds);
  Noise noise;
  const double eighth = kBeat / 2.0;
  for (int bar = 0; bar < kBars; ++bar) {
    const Chord& chord = kProgression[static_cast<std::size_t>(bar)];
    const double barStart = bar * 4 * kBeat;
    for (int step = 0; step < 8; ++step) {
      // The plucks sway a little either side of the centre, as a close-miked player would.
      const double pan = (step % 2 == 0 ? -0.08 : 0.08);
      const double accent = step % 4 == 0 ? 1.0 : 0.75;
      pluck(mix, barStart + step * eighth, noteHz(chord.arpeggio[static_cast<std::size_t>(step)]), 0.30 * accent, pan);
    }
    bassNote(mix, barStart, 2 * kBeat, noteHz(chord.bass), 0.55);
    bassNote(mix, barStart + 2 * kBeat, 2 * kBeat, noteHz(chord.bass), 0.45);
    for (int beat = 0; beat < 4; ++beat) {
      if (beat % 2 == 0) kick(mix, barStart + beat * kBeat, 0.7);
      shaker(mix, noise, barStart + beat * kBeat + eighth, 0.18, 0.05);
    }
  }
  return mix.finish();
}

}  // namespace vastrel::render

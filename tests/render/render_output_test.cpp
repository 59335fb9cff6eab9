// What the output file holds, and that the summary and the warnings tell the truth about it:
// clipping counted on the written samples, --strict, --headroom, non-finite and truncated input,
// full-precision transparency, rounding and dither, metadata, and the tail.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <numeric>

#include "render_test_support.h"

namespace vastrel::test::renderer {
namespace {

// Tests the renderer from the outside: a test writes a computed signal into its own temporary
// folder, runs the program on it, and judges the exit code, both text streams and the audio read
// back from disk. The mode handed to the fake plug-in (pass, widen, leak or nan) picks the
// behaviour a test needs, so the expected samples can be worked out beside the measured ones; a
// few cases load the real plug-in instead. Numbers printed in the summary or in a warning are
// compared with the same numbers taken from the files. Where later checks depend on a finished
// render, the exit code is asserted first and the program's error text is shown on failure.
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWav24 = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

class RenderOutput : public ::testing::Test {
protected:
  // An empty plugin name selects the fake plug-in, so a test that needs the real binary passes its
  // path as the third argument and the others can leave it out.
  RunResult run(std::vector<std::string> args, const std::string& mode = "pass", std::string plugin = "") {
    return runWithPlugin(plugin.empty() ? fakePlugin() : plugin, std::move(args), mode);
  }
  // GoogleTest builds a new fixture object for each test and each parameter value, so no test sees
  // files left by another and fixed names such as out.wav can be reused.
  TempDir dir;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

/// A centred signal that peaks at 0.95: widening pushes it over full scale.
float hotSignal(std::int64_t frame, int) {
  // The channel argument is ignored, so left and right are identical and the whole signal sits in
  // the mono sum. One period of 50 Hz at 44100 Hz is 882 frames, so even the 5000-frame input of
  // the strict case holds several full peaks.
  return static_cast<float>(0.95 * std::sin(2 * M_PI * 50.0 * static_cast<double>(frame) / 44100.0));
}

// ---------------------------------------------------------------------------------------------
// Clipping: counted on the file, a warning on stderr, a failure under --strict, avoided by
// --headroom with the mono sum kept up to the one gain.

TEST_F(RenderOutput, ClippingIsCountedOnTheWrittenFileAndWarnedOnStderr) {
  // No -o is given here, so the result lands beside the input under its name with "-wide" added.
  // The test counts full-scale samples in that file itself and demands the same count from the
  // warning.
  const fs::path input = dir / "hot.wav";
  writeAudio(input, kWav16, 44100, 2, 20000, hotSignal);
  const RunResult result = run({input.string()}, "widen");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::vector<int> out = readInts(dir / "hot-wide.wav");
  // Samples are read as 32-bit integers, with a 16-bit value in the upper half: 32767 becomes
  // 32767 * 65536 = 2147418112 and -32768 becomes -2147483648. The two limits differ in size, so
  // both are tested by name.
  const auto atFullScale =
      std::count_if(out.begin(), out.end(), [](int v) { return v == 32767 * 65536 || v == -32768 * 65536; });
  ASSERT_GT(atFullScale, 0);
  const auto at = result.err.find("warning: " + input.string() + ": ");
  ASSERT_NE(at, std::string::npos) << result.err;
  // The count starts right after the path: "warning: " has 9 characters and the ": " behind the
  // path has 2, which makes the 11 added to the path's length. strtoll then stops at the first
  // character that is not a digit.
  EXPECT_EQ(std::strtoll(result.err.c_str() + at + input.string().size() + 11, nullptr, 10), atFullScale) << result.err;
  EXPECT_FALSE(contains(result.out, "warning:")) << "warnings stay off stdout";
  // The table shows the file and, beside it, what the plug-in produced: over full scale.
  const auto peak = summaryRow(result.out, "peak L (dBFS)");
  EXPECT_LE(peak.second, 0.0) << result.out;
  EXPECT_TRUE(contains(result.out, "plug-in")) << result.out;
  // Widening moves signal between the channels without changing left plus right. Clipping cuts one
  // channel without the other following, so that balance breaks and the summary has to show a
  // clear difference.
  EXPECT_GT(summaryNumber(result.out, "largest |input - output|: "), 0.01) << "the clipped file's mono sum differs";
}

// One reason for a warning: how to build the input, which plug-in mode to run, and the text that
// must appear. The input is a function of the folder because parameters are set up before the
// fixture, and so before its temporary folder exists.
struct StrictCase {
  std::string label;
  std::function<fs::path(const fs::path& folder)> make;
  std::string mode;
  std::string warning;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the label in its
// messages; without it a failing case would be shown as raw bytes.
void PrintTo(const StrictCase& c, std::ostream* os) { *os << c.label; }

// Writes a complete file first and then cuts its end off, so the header still declares 4000 frames
// while the data stops early. The new size is a fraction of the whole file, header included, and
// is rounded down to whole bytes; tests should therefore not assume exactly 2000 frames for 0.5.
fs::path truncated(const fs::path& path, int format, double keep) {
  writeAudio(path, format, 44100, 2, 4000, centredSignal);
  fs::resize_file(path, static_cast<std::uintmax_t>(static_cast<double>(fs::file_size(path)) * keep));
  return path;
}

// Float format is needed because integer samples cannot hold NaN or infinity. The two bad samples
// sit in different channels and frames, NaN at frame 10 right and infinity at frame 20 left, so a
// warning that names the wrong place or the wrong count is noticed.
fs::path withNonFinite(const fs::path& path) {
  writeAudio(path, kWavFloat, 44100, 2, 1000, [](std::int64_t i, int c) {
    if (i == 10 && c == 1) return std::numeric_limits<float>::quiet_NaN();
    if (i == 20 && c == 0) return std::numeric_limits<float>::infinity();
    return centredSignal(i, c);
  });
  return path;
}

// Joins the fixture's folder and run() with GetParam(), so that each StrictCase becomes a test of
// its own.
class RenderStrict : public RenderOutput, public ::testing::WithParamInterface<StrictCase> {};

// Renders the same input twice: the first run must warn and still write, the second must give the
// same warning, end with code 6 and write nothing.
TEST_P(RenderStrict, WarnsAndUnderStrictWritesNothing) {
  const fs::path input = GetParam().make(dir.path());
  const RunResult lenient = run({"-o", (dir / "out.wav").string(), input.string()}, GetParam().mode);
  EXPECT_EQ(lenient.exitCode, 0) << lenient.err;
  EXPECT_TRUE(contains(lenient.err, "vastrel-render: warning: " + input.string() + ": ")) << lenient.err;
  EXPECT_TRUE(contains(lenient.err, GetParam().warning)) << lenient.err;
  EXPECT_TRUE(fs::exists(dir / "out.wav"));

  // The listing is taken after the first run, so it already holds the input and out.wav. Comparing
  // the whole list, and not just looking for strict.wav, also catches a leftover under some other
  // name.
  const auto before = dir.entries();
  const RunResult strict = run({"--strict", "-o", (dir / "strict.wav").string(), input.string()}, GetParam().mode);
  EXPECT_EQ(strict.exitCode, 6) << strict.err;
  EXPECT_TRUE(contains(strict.err, GetParam().warning)) << strict.err;
  EXPECT_EQ(dir.entries(), before) << "nothing written under --strict";
}

// The texts are fragments, matched anywhere in stderr. Where the position is known in advance it
// is part of the fragment, while the clipping and truncation cases leave the numbers out because
// they depend on the signal or on the header size.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderStrict,
    ::testing::Values(
        StrictCase{"Clipping",
                   [](const fs::path& d) {
                     writeAudio(d / "hot.wav", kWav16, 44100, 2, 5000, hotSignal);
                     return d / "hot.wav";
                   },
                   "widen", "samples clipped in the output file (first at frame"},
        StrictCase{"NonFiniteInput", [](const fs::path& d) { return withNonFinite(d / "nan.wav"); }, "pass",
                   "2 non-finite samples (NaN or infinity) in the input (first at frame 10, right)"},
        StrictCase{"NonFiniteOutput",
                   [](const fs::path& d) {
                     // The input has 500 frames so that frame 100, where the warning places the
                     // bad sample, lies inside it.
                     writeAudio(d / "in.wav", kWav16, 44100, 2, 500, centredSignal);
                     return d / "in.wav";
                   },
                   "nan",
                   "1 non-finite samples in the plug-in's output (first at frame 100, right); written as silence"},
        StrictCase{"TruncatedWav", [](const fs::path& d) { return truncated(d / "cut.wav", kWav16, 0.5); }, "pass",
                   "truncated input: the header promises"},
        StrictCase{"TruncatedAiff",
                   [](const fs::path& d) { return truncated(d / "cut.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 0.5); },
                   "pass", "truncated input: the header promises"},
        StrictCase{"TruncatedFlac",
                   [](const fs::path& d) { return truncated(d / "cut.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 0.5); },
                   "pass", "truncated input: the header promises"}),
    [](const auto& info) { return info.param.label; });

// The file and the table are held to different rules: the written samples are replaced by zero,
// while the peak in the summary still reports what came in.
TEST_F(RenderOutput, NonFiniteInputIsSilenceInTheFileAndInfinityPrintsAsSuch) {
  const fs::path input = withNonFinite(dir / "nan.wav");
  const RunResult result = run({"-o", (dir / "out.wav").string(), input.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Audio out = readAudio(dir / "out.wav");
  EXPECT_EQ(out.at(10, 1), 0.0f);
  EXPECT_EQ(out.at(20, 0), 0.0f);
  for (float v : out.samples) ASSERT_TRUE(std::isfinite(v));
  // The infinity is in channel 0, hence the left peak.
  EXPECT_TRUE(contains(result.out, "peak L (dBFS)                +inf")) << result.out;
}

TEST_F(RenderOutput, TruncatedWavSaysHowMuchIsMissing) {
  const fs::path input = truncated(dir / "cut.wav", kWav16, 0.5);  // 4000 frames declared
  const RunResult result = run({input.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The frame count comes from the rendered file, so the test needs no knowledge of the header
  // size. If 1994 frames came out, the warning would have to say that 4000 - 1994 = 2006 are
  // missing and that 1994 were rendered.
  const std::int64_t rendered = readAudio(dir / "cut-wide.wav").frames();
  EXPECT_TRUE(contains(result.err, "promises " + std::to_string(4000 - rendered) +
                                       " frames more than the file holds; rendered the " + std::to_string(rendered)))
      << result.err;
}

// Reads the chosen gain from the summary and recomputes from the input what the mono sum should
// be, then measures the peak and the largest deviation over both channels of the file.
TEST_F(RenderOutput, HeadroomKeepsTheFileBelowFullScaleAndTheMonoSumUpToOneGain) {
  const fs::path input = dir / "hot.wav";
  writeAudio(input, kWavFloat, 44100, 2, 20000, hotSignal);
  const RunResult result =
      run({"--headroom", "--bits", "24", "-o", (dir / "out.wav").string(), input.string()}, "widen");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "") << "no clipping";
  const double gainDb = summaryNumber(result.out, "  gain       ");
  // The same signal clips when widened without --headroom, so a real reduction is expected. A gain
  // near 0 dB would also make the mono comparison below prove very little.
  ASSERT_LT(gainDb, -1.0) << result.out;
  const double gain = std::pow(10.0, gainDb / 20.0);
  const Audio in = readAudio(input);
  const Audio out = readAudio(dir / "out.wav");
  double peak = 0.0;
  double monoError = 0.0;
  for (std::int64_t i = 0; i < in.frames(); ++i) {
    // Widening can put the larger peak in either channel, so the ceiling is checked on the louder
    // of the two.
    peak = std::max({peak, std::fabs(static_cast<double>(out.at(i, 0))), std::fabs(static_cast<double>(out.at(i, 1)))});
    const double expected = gain * (static_cast<double>(in.at(i, 0)) + in.at(i, 1));
    monoError = std::max(monoError, std::fabs(static_cast<double>(out.at(i, 0)) + out.at(i, 1) - expected));
  }
  // The target is -0.1 dBFS, an amplitude of about 0.9886, and not exactly full scale.
  EXPECT_NEAR(20.0 * std::log10(peak), -0.1, 0.01);
  // The gain is printed to two decimals; 24-bit rounding and dither add a few steps.
  EXPECT_LT(monoError, 2.0 * 0.006 + 4.0 / 8388608.0);
  // This bound is far tighter, about 4.8e-7, because the renderer knows its gain unrounded. It can
  // hold only if the gain is taken out before input and output are compared.
  EXPECT_LT(summaryNumber(result.out, "largest |input - output|: "), 4.0 / 8388608.0) << result.out;
}

TEST_F(RenderOutput, GainScalesTheFile) {
  const fs::path input = dir / "in.wav";
  writeAudio(input, kWavFloat, 44100, 2, 2000, centredSignal);
  // 20 * log10(0.5) is -6.0206 dB, so the samples must come out halved, while the summary rounds
  // the figure to -6.02.
  const RunResult result = run({"--gain", "-6.0206", "-o", (dir / "out.wav").string(), input.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Audio in = readAudio(input);
  const Audio out = readAudio(dir / "out.wav");
  for (std::size_t i = 0; i < in.samples.size(); ++i) ASSERT_NEAR(out.samples[i], 0.5f * in.samples[i], 1e-6f) << i;
  EXPECT_TRUE(contains(result.out, "gain       -6.02 dB (--gain)")) << result.out;
}

// ---------------------------------------------------------------------------------------------
// Precision: 32-bit integers and doubles come back bit for bit when the effect adds nothing.

struct TransparencyCase {
  std::string label;
  int format;
  std::vector<std::string> args;
  // True runs the built plug-in, which has to be made neutral through the arguments; false runs
  // the fake in its pass mode.
  bool real;
};

void PrintTo(const TransparencyCase& c, std::ostream* os) { *os << c.label; }

class RenderTransparent : public RenderOutput, public ::testing::WithParamInterface<TransparencyCase> {};

// Fills a file with pseudo-random samples, renders it with an effect that adds nothing, and
// compares input and output in their own type. Going through float anywhere on the way would round
// the low bits and fail the comparison.
TEST_P(RenderTransparent, BitForBit) {
  std::string plugin = fakePlugin();
  if (GetParam().real) {
    plugin = realPlugin();
    if (plugin.empty()) GTEST_SKIP() << "the build's plug-in binary is not built yet";
  }
  const fs::path input = dir / "in.wav";
  const bool integers = (GetParam().format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_32;
  // Values that no float can hold: all 32 bits, and 53-bit mantissas.
  std::uint64_t state = 12345;
  // A linear congruential generator with a fixed seed: the same input on every run, so a failure
  // can be repeated. Unsigned overflow wraps by definition. Callers take the upper bits, as the
  // low bits of such a generator repeat after short periods.
  auto next = [&] {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state;
  };
  if (integers) {
    std::vector<int> samples(6000);
    // The upper 32 bits are read as a signed number and halved, which keeps them within half of
    // full scale, from -1073741824 to 1073741823. That leaves room against clipping and still far
    // more bits than the 24 a float can hold.
    for (auto& v : samples) v = static_cast<int>(static_cast<std::uint32_t>(next() >> 32)) / 2;
    writeInts(input, GetParam().format, 44100, 2, samples);
  } else {
    std::vector<double> samples(6000);
    // The shift leaves a 53-bit integer, the scaling maps it to 0 up to but not including 1, and
    // the subtraction centres it: values run from -0.5 to just below 0.5.
    for (auto& v : samples) v = static_cast<double>(next() >> 11) * 0x1.0p-53 - 0.5;
    writeDoubles(input, GetParam().format, 44100, 2, samples);
  }
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"-o", (dir / "out.wav").string(), input.string()});
  const RunResult result = run(args, "pass", plugin);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / "out.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  sf_close(file);
  // Only the sample encoding is compared, not the container: the AIFF case writes to out.wav and
  // so changes container on purpose.
  EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, GetParam().format & SF_FORMAT_SUBMASK) << "labelled as it is";
  if (integers) {
    EXPECT_EQ(readInts(dir / "out.wav"), readInts(input));
  } else {
    EXPECT_EQ(readDoubles(dir / "out.wav"), readDoubles(input));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RenderTransparent,
    ::testing::Values(TransparencyCase{"Pcm32ThroughPass", SF_FORMAT_WAV | SF_FORMAT_PCM_32, {}, false},
                      TransparencyCase{"DoubleThroughPass", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, {}, false},
                      TransparencyCase{"Pcm32Off", SF_FORMAT_WAV | SF_FORMAT_PCM_32, {"--off"}, true},
                      TransparencyCase{"DoubleOff", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, {"--off"}, true},
                      TransparencyCase{"Pcm32MixZero", SF_FORMAT_WAV | SF_FORMAT_PCM_32, {"--mix", "0"}, true},
                      TransparencyCase{"DoubleMixZero", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, {"--mix", "0"}, true},
                      TransparencyCase{"AiffPcm32Off", SF_FORMAT_AIFF | SF_FORMAT_PCM_32, {"--off"}, true}),
    [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------------
// Rounding and dither: float down to 16 bits. The error is centred (rounding, not truncation);
// without dither it stays within half a step with the variance of rounding, 1/12; with TPDF
// dither within one and a half steps with variance 1/4, and the same bits on every run.

struct ErrorStats {
  // All three are measured in 16-bit steps (the variance in steps squared), and largest is an
  // absolute value.
  double mean = 0, variance = 0, largest = 0;
};

ErrorStats quantisationError(const fs::path& in, const fs::path& out) {
  const std::vector<double> a = readDoubles(in);
  const std::vector<double> b = readDoubles(out);
  ErrorStats s;
  std::vector<double> e(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    e[i] = (b[i] - a[i]) * 32768.0;
    s.largest = std::max(s.largest, std::fabs(e[i]));
  }
  s.mean = std::accumulate(e.begin(), e.end(), 0.0) / static_cast<double>(e.size());
  for (double v : e) s.variance += (v - s.mean) * (v - s.mean);
  s.variance /= static_cast<double>(e.size());
  return s;
}

TEST_F(RenderOutput, IntegerOutputIsRoundedAndDithered) {
  const fs::path input = dir / "in.wav";
  // A slow, quiet sine in float: every sample off the 16-bit grid.
  writeAudio(input, kWavFloat, 44100, 2, 100000, [](std::int64_t i, int c) {
    // The sine reaches about 33 steps, far from clipping, and crosses many rounding boundaries.
    // The offset of 0.3 steps moves its centre off the grid, and adding the channel number to the
    // phase makes the channels differ.
    return static_cast<float>(0.001 * std::sin(0.001 * static_cast<double>(i) + c) + 0.3 / 32768.0);
  });
  ASSERT_EQ(run({"--bits", "16", "--no-dither", "-o", (dir / "round.wav").string(), input.string()}).exitCode, 0);
  const RunResult dithered = run({"--bits", "16", "-o", (dir / "dither.wav").string(), input.string()});
  ASSERT_EQ(dithered.exitCode, 0) << dithered.err;
  ASSERT_EQ(run({"--bits", "16", "-o", (dir / "again.wav").string(), input.string()}).exitCode, 0);

  const ErrorStats round = quantisationError(input, dir / "round.wav");
  EXPECT_LE(round.largest, 0.5 + 1e-9);
  // Truncating downwards leaves errors between -1 and 0, so a mean near zero tells rounding apart
  // from it.
  EXPECT_NEAR(round.mean, 0.0, 0.02) << "floor would give -0.5";
  EXPECT_NEAR(round.variance, 1.0 / 12.0, 0.01);

  const ErrorStats dither = quantisationError(input, dir / "dither.wav");
  // TPDF dither is the sum of two uniform values of one step's width, so it reaches 1 step either
  // way and rounding adds up to 0.5. The variances add up too: 2/12 for the dither and 1/12 for
  // the rounding give 0.25.
  EXPECT_LE(dither.largest, 1.5 + 1e-9);
  // Guards against weaker dither: plain rounding stops at 0.5, and a single uniform value of one
  // step's width would stop at 1.0.
  EXPECT_GT(dither.largest, 1.0);
  EXPECT_NEAR(dither.mean, 0.0, 0.02);
  EXPECT_NEAR(dither.variance, 0.25, 0.01);
  EXPECT_TRUE(contains(dithered.out, "WAV 16-bit, stereo, TPDF dither")) << dithered.out;
  // Whole files are compared, so the dither noise has to follow the same sequence on each run.
  EXPECT_EQ(readFileBytes(dir / "dither.wav"), readFileBytes(dir / "again.wav"));
}

// ---------------------------------------------------------------------------------------------
// Encoded inputs are written as 16-bit PCM: the decoded samples come back exactly with --off,
// the summary says so, a driven signal clips instead of wrapping, and an ADPCM file's fact chunk
// gives the length (libsndfile decodes the last block whole).

TEST_F(RenderOutput, EncodedInputsBecomePcmWithTheirDecodedSamples) {
  for (const int subtype :
       {SF_FORMAT_ULAW, SF_FORMAT_ALAW, SF_FORMAT_IMA_ADPCM, SF_FORMAT_MS_ADPCM, SF_FORMAT_GSM610}) {
    const std::string tag = std::to_string(subtype).append(".wav");
    const fs::path input = dir / std::string("in").append(tag);
    const int channels = subtype == SF_FORMAT_GSM610 ? 1 : 2;
    writeAudio(input, SF_FORMAT_WAV | subtype, 44100, channels, 4000,
               [](std::int64_t i, int) { return static_cast<float>(0.9 * std::sin(0.05 * static_cast<double>(i))); });
    const fs::path off = dir / std::string("off").append(tag);
    const RunResult result = run({"--off", "-o", off.string(), input.string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "input written as 16-bit PCM, not encoded again")) << result.out;
    EXPECT_EQ(readAudio(off).info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16) << subtype;
    std::vector<int> decoded = readInts(input);
    if (channels == 1) {
      std::vector<int> stereo;
      for (int v : decoded) stereo.insert(stereo.end(), {v, v});
      decoded = stereo;
    }
    // libsndfile decodes an ADPCM file's last block whole; the fact chunk's length is the file's.
    const std::vector<int> written = readInts(off);
    ASSERT_LE(written.size(), decoded.size());
    EXPECT_TRUE(std::equal(written.begin(), written.end(), decoded.begin())) << subtype;
    EXPECT_EQ(summaryNumber(result.out, "largest |input - output|: "), 0.0) << result.out;

    if (channels == 1) continue;  // the fake's leak drives a stereo input
    const fs::path a = dir / std::string("a").append(tag);
    ASSERT_EQ(run({"-o", a.string(), input.string()}, "leak").exitCode, 0);
    const Audio out = readAudio(a);
    // Where the left channel is driven to 1.35 it must be near +full scale, not near -1.
    for (std::int64_t i = 0; i < std::min<std::int64_t>(out.frames(), 4000); ++i) {
      const double driven = 1.35 * std::sin(0.05 * static_cast<double>(i));
      if (driven > 1.1) {
        ASSERT_GT(out.at(i, 0), 0.8f) << subtype << " frame " << i;
      }
      if (driven < -1.1) {
        ASSERT_LT(out.at(i, 0), -0.8f) << subtype << " frame " << i;
      }
    }
  }
}

TEST_F(RenderOutput, AnAdpcmFileIsAsLongAsItsFactChunkSays) {
  const fs::path input = dir / "ms.wav";
  writeAudio(input, SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 44100, 2, 4000, centredSignal);
  ASSERT_GT(readAudio(input).frames(), 4000) << "libsndfile reads the last block whole";
  const RunResult result = run({"-o", (dir / "out.wav").string(), input.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readAudio(dir / "out.wav").frames(), 4000);
  EXPECT_TRUE(contains(result.out, "(4000 frames at 44100 Hz)")) << result.out;
}

// ---------------------------------------------------------------------------------------------
// Formats: chosen by extension, by --format or by the data, never by a wrong input name.

TEST_F(RenderOutput, AWrongInputExtensionDoesNotCarryOver) {
  const fs::path input = dir / "really-flac.wav";
  writeAudio(input, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1000, centredSignal);
  const RunResult result = run({input.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // The default name takes its extension from the data that was found, not from the .wav in the
  // input's name.
  EXPECT_TRUE(fs::exists(dir / "really-flac-wide.flac"));
  EXPECT_FALSE(fs::exists(dir / "really-flac-wide.wav"));
}

TEST_F(RenderOutput, EmptyFlacGivesAReadableEmptyFlac) {
  const fs::path input = dir / "empty.flac";
  writeEmptyFlac(input);
  const RunResult result = run({input.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const fs::path out = dir / "empty-wide.flac";
  ASSERT_GT(fs::file_size(out), 0u);
  SF_INFO info{};
  SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
  // With no file handle to ask, sf_strerror(nullptr) gives the reason of the failed open.
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  double frame[2];
  EXPECT_EQ(sf_readf_double(file, frame, 1), 0);
  sf_close(file);
}

// ---------------------------------------------------------------------------------------------
// Metadata: what libsndfile carries arrives; what it cannot is named.

void writeTaggedWav(const fs::path& path) {
  SF_INFO info{};
  info.samplerate = 44100;
  info.channels = 2;
  info.format = kWav24;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  // A fatal assertion returns from the function it stands in, which is why this helper returns
  // void and uses the path as its argument.
  ASSERT_NE(file, nullptr);
  sf_set_string(file, SF_STR_TITLE, "Take 3");
  sf_set_string(file, SF_STR_ARTIST, "The Band");
  // The broadcast, cue, instrument and iXML data are set before the first audio is written,
  // because libsndfile places them in the header. The structs start zeroed, so the short strings
  // copied in stay terminated.
  SF_BROADCAST_INFO bext{};
  std::strcpy(bext.description, "final mix");
  std::strcpy(bext.originator, "desk A");
  bext.time_reference_low = 123456;
  ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
  SF_CUES cues{};
  cues.cue_count = 2;
  for (int i = 0; i < 2; ++i) {
    cues.cue_points[i].indx = i + 1;
    // Both cue points lie inside the 1000 frames written below, so neither points past the end of
    // the audio.
    cues.cue_points[i].position = i == 0 ? 100u : 900u;
    // The chunk id is four bytes without a terminator, so it is copied by size and not as a
    // string.
    std::memcpy(&cues.cue_points[i].fcc_chunk, "data", 4);
    cues.cue_points[i].sample_offset = cues.cue_points[i].position;
  }
  ASSERT_EQ(sf_command(file, SFC_SET_CUE, &cues, sizeof cues), SF_TRUE);
  SF_INSTRUMENT instrument{};
  instrument.basenote = 60;
  instrument.velocity_hi = 127;
  ASSERT_EQ(sf_command(file, SFC_SET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
  SF_CHUNK_INFO ixml{};
  std::strcpy(ixml.id, "iXML");
  ixml.id_size = 4;
  std::string xml = "<BWFXML><PROJECT>x</PROJECT></BWFXML>";
  ixml.datalen = static_cast<unsigned>(xml.size());
  ixml.data = xml.data();
  ASSERT_EQ(sf_set_chunk(file, &ixml), SF_ERR_NO_ERROR);
  std::vector<float> samples(2000, 0.25f);
  sf_writef_float(file, samples.data(), 1000);
  sf_close(file);
}

TEST_F(RenderOutput, MetadataTravelsWithTheAudio) {
  const fs::path input = dir / "tagged.wav";
  writeTaggedWav(input);
  const RunResult result = run({input.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / "tagged-wide.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(sf_get_string(file, SF_STR_TITLE), "Take 3");
  EXPECT_STREQ(sf_get_string(file, SF_STR_ARTIST), "The Band");
  SF_BROADCAST_INFO bext{};
  ASSERT_EQ(sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof bext), SF_TRUE);
  EXPECT_STREQ(bext.description, "final mix");
  EXPECT_STREQ(bext.originator, "desk A");
  EXPECT_EQ(bext.time_reference_low, 123456u);
  SF_CUES cues{};
  ASSERT_EQ(sf_command(file, SFC_GET_CUE, &cues, sizeof cues), SF_TRUE);
  ASSERT_EQ(cues.cue_count, 2u);
  EXPECT_EQ(cues.cue_points[1].sample_offset, 900u);
  SF_INSTRUMENT instrument{};
  ASSERT_EQ(sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument), SF_TRUE);
  EXPECT_EQ(instrument.basenote, 60);
  sf_close(file);
  // Into a WAV every chunk goes as it is, the iXML chunk libsndfile has no name for too.
  const auto ixml = chunksOf(readFileBytes(input), "iXML");
  ASSERT_EQ(ixml.size(), 1u);
  EXPECT_EQ(chunksOf(readFileBytes(dir / "tagged-wide.wav"), "iXML"), ixml) << "the chunk, its size and its bytes";
  EXPECT_EQ(result.err, "");
}

TEST_F(RenderOutput, MetadataAContainerCannotHoldIsNamed) {
  const fs::path input = dir / "tagged.wav";
  writeTaggedWav(input);
  const RunResult result = run({"-o", (dir / "out.flac").string(), input.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / "out.flac").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(sf_get_string(file, SF_STR_TITLE), "Take 3");
  sf_close(file);
  for (const char* name : {"broadcast extension (bext)", "cue points", "instrument chunk", "'iXML' chunk"}) {
    EXPECT_TRUE(contains(result.err, name)) << name << "\n" << result.err;
  }
  // A note, not a failure: --strict does not refuse for it.
  EXPECT_EQ(run({"--strict", "-o", (dir / "strict.flac").string(), input.string()}).exitCode, 0);
}

// ---------------------------------------------------------------------------------------------
// The tail: the widened signal goes on past the end of the input.

TEST_F(RenderOutput, TailOfSecondsLengthensTheFileAndCarriesTheEffect) {
  const fs::path input = dir / "in.wav";
  writeAudio(input, kWavFloat, 44100, 2, 10000, centredSignal);
  const RunResult result = run({"--tail", "0.5", "-o", (dir / "out.wav").string(), input.string()}, "widen");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Audio out = readAudio(dir / "out.wav");
  // 0.5 s at 44100 Hz is 22050 frames, added to the 10000 of the input.
  ASSERT_EQ(out.frames(), 10000 + 22050);
  // The fake's side signal is the mono sum 661 frames late: it rings that long into the tail.
  double ringing = 0.0;
  double after = 0.0;
  // Splits the left channel behind the input's end into the part the delay can still reach, frames
  // 10000 to 10660, and the rest. The rest must be exactly zero, which would expose noise or stale
  // samples in the padding.
  for (std::int64_t i = 10000; i < out.frames(); ++i) {
    (i < 10000 + 661 ? ringing : after) += std::fabs(out.at(i, 0));
  }
  EXPECT_GT(ringing, 1.0);
  EXPECT_EQ(after, 0.0);
  EXPECT_TRUE(contains(result.out, "tail       0.500 s (22050 frames)")) << result.out;
}

TEST_F(RenderOutput, TailAutoIsTheLongestDelayAtTheSize) {
  // The variable plugin used further down is declared by this macro.
  REQUIRE_REAL_PLUGIN(plugin);
  for (const char* size : {"0", "1"}) {
    const fs::path input = dir / "in.wav";
    writeAudio(input, kWavFloat, 48000, 2, 4800, centredSignal);
    const fs::path out = dir / (std::string("out") + size + ".wav");
    const RunResult result =
        run({"--tail", "auto", "--size", size, "--mix", "1", "-o", out.string(), input.string()}, "pass", plugin);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const Audio audio = readAudio(out);
    // The expected delay in seconds: size 0 gives 0.015 * 1.643 = 0.0246 s, about 1183 frames at
    // 48000 Hz, and size 1 gives 0.115 * 1.643 = 0.189 s, about 9070 frames. The tolerance of
    // 0.006 s is 288 frames.
    const double longest = (std::stod(size) * 0.1 + 0.015) * 1.18 * 1.18 * 1.18;
    EXPECT_NEAR(static_cast<double>(audio.frames() - 4800) / 48000.0, longest, 0.006) << size;
    // The last delay line still speaks near the end of the tail, and nothing is cut off: the
    // final frames are silent.
    std::int64_t lastSound = 0;
    for (std::int64_t i = 0; i < audio.frames(); ++i) {
      if (audio.at(i, 0) != 0.0f || audio.at(i, 1) != 0.0f) lastSound = i;
    }
    // For size 1 the last sound must come later than 8162 frames after the input's end, 90 percent
    // of the longest delay; a tail made only of padding would fail here.
    EXPECT_GT(lastSound, 4800 + static_cast<std::int64_t>(0.9 * longest * 48000)) << size;
    EXPECT_LT(lastSound, audio.frames() - 1) << size;
  }
}

}  // namespace
}  // namespace vastrel::test::renderer

// What comes out: formats and sample types kept or converted as asked, mono fed to both sides,
// every rate the plug-in serves, a summary whose numbers match the files, and the picture.
// Cases where the audio itself matters run through the real plug-in when the build has one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <fstream>

#include "render_test_support.h"

namespace vastrel::test::renderer {
namespace {

// libsndfile packs the container and the sample type into one int, so a single equality check on
// info.format covers both.
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
constexpr int kWavFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;

/// Left and right clearly different, so a swapped or duplicated channel shows.
float distinctChannels(std::int64_t frame, int channel) {
  // Time is counted at 44100 Hz whatever rate the file is written with. At 48000 Hz the 440 Hz
  // tone therefore plays at about 479 Hz, which does no harm because the tests compare samples,
  // not pitch.
  const double t = static_cast<double>(frame) / 44100.0;
  // The peaks of 0.5 and 0.3 stay well below full scale, so integer formats store this signal
  // without clipping.
  return static_cast<float>(channel == 0 ? 0.5 * std::sin(2 * M_PI * 440.0 * t) : -0.3 * std::cos(2 * M_PI * 97.0 * t));
}

// Base of the parameterised fixtures below too. They add WithParamInterface instead of deriving
// from TestWithParam, which would bring in a second ::testing::Test base.
class RenderAudio : public ::testing::Test {
protected:
  // The third argument picks how the fake plug-in behaves. Tests that leave it out get "pass", the
  // mode in which samples are expected back unchanged.
  RunResult run(std::vector<std::string> args, const std::string& plugin, const std::string& mode = "pass") {
    return runWithPlugin(plugin, std::move(args), mode);
  }

  // gtest builds a new fixture object for each test, so no test sees another's files and fixed
  // names such as in.wav can be reused.
  TempDir dir;
};

// Compares interleaved samples up to the end of the shorter file and gives 0 when either is empty.
// It says nothing about length, so a test that cares about length has to compare frames() as well.
float largestDifference(const Audio& a, const Audio& b) {
  float largest = 0.0f;
  for (std::size_t i = 0; i < a.samples.size() && i < b.samples.size(); ++i) {
    largest = std::max(largest, std::fabs(a.samples[i] - b.samples[i]));
  }
  return largest;
}

// ---------------------------------------------------------------------------------------------
// Formats: through a pass-through plug-in the file must come back sample for sample, in the same
// container and sample type, under <stem>-wide.<ext>.

struct FormatCase {
  // Becomes the last part of the test's name, so it has to be unique within the suite and made of
  // letters, digits or underscores.
  std::string label;
  int format;
  std::string name;
  // Keeps the input's own spelling of the extension: d.aif must give .aif and e.aiff must give
  // .aiff, though both are AIFF.
  std::string expectedOutput;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.label; }

class RenderKeepsFormat : public RenderAudio, public ::testing::WithParamInterface<FormatCase> {};

// The output is compared with the input file as read back, not with the generator's values.
// Rounding to 16 or 24 bits while the input is written is then the same on both sides, and exact
// equality can be asked for.
TEST_P(RenderKeepsFormat, AndEverySample) {
  const fs::path input = dir / GetParam().name;
  writeAudio(input, GetParam().format, 44100, 2, 3000, distinctChannels);
  const RunResult result = run({input.string()}, fakePlugin());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const fs::path output = dir / GetParam().expectedOutput;
  ASSERT_TRUE(fs::exists(output)) << output;
  const Audio in = readAudio(input);
  const Audio out = readAudio(output);
  EXPECT_EQ(out.info.format, in.info.format);
  EXPECT_EQ(out.info.samplerate, 44100);
  EXPECT_EQ(out.info.channels, 2);
  EXPECT_EQ(out.frames(), in.frames());
  EXPECT_EQ(out.samples, in.samples);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RenderKeepsFormat,
    ::testing::Values(FormatCase{"Wav16", kWav16, "a.wav", "a-wide.wav"},
                      FormatCase{"Wav24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "b.wav", "b-wide.wav"},
                      FormatCase{"WavFloat", kWavFloat, "c.wav", "c-wide.wav"},
                      FormatCase{"Aiff16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "d.aif", "d-wide.aif"},
                      FormatCase{"AiffFloat", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, "e.aiff", "e-wide.aiff"},
                      FormatCase{"Flac16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "f.flac", "f-wide.flac"},
                      FormatCase{"Flac24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "g.flac", "g-wide.flac"}),
    [](const auto& info) { return info.param.label; });

struct ConversionCase {
  std::string label;
  int inputFormat;
  // An argument starting with "@" stands for a path inside the test's temporary folder, which does
  // not exist yet when the cases are listed.
  std::vector<std::string> args;
  std::string expectedOutput;
  int expectedFormat;
  // Has to appear word for word in the program's standard output.
  std::string summaryNote;
};

void PrintTo(const ConversionCase& c, std::ostream* os) { *os << c.label; }

class RenderConverts : public RenderAudio, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(RenderConverts, AsAsked) {
  const fs::path input = dir / "in.wav";
  writeAudio(input, GetParam().inputFormat, 48000, 2, 3000, distinctChannels);
  // A copy, because GetParam() is const and the "@" arguments are rewritten below.
  std::vector<std::string> args = GetParam().args;
  for (auto& arg : args) {
    // With "-o", "@out.aiff" the second argument turns into the full path of out.aiff in the
    // temporary folder; "-o" itself passes through untouched.
    if (arg.starts_with("@")) arg = (dir / arg.substr(1)).string();
  }
  args.push_back(input.string());
  const RunResult result = run(args, fakePlugin());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Audio out = readAudio(dir / GetParam().expectedOutput);
  EXPECT_EQ(out.info.format, GetParam().expectedFormat);
  EXPECT_EQ(out.info.samplerate, 48000);
  // One 16-bit step is 1/32768, about 3.1e-5, so the limit allows roughly three steps: enough for
  // rounding between sample types, far too little for a wrong gain or swapped channels.
  EXPECT_LT(largestDifference(readAudio(input), out), 1e-4f);
  EXPECT_NE(result.out.find(GetParam().summaryNote), std::string::npos) << result.out;
}

// The last case asks for two things that disagree: --format decides the container, while the name
// given with -o is kept, so out.aiff holds WAV data. FloatToFlac covers the other special case,
// where the sample type cannot be kept and the summary has to say so.
INSTANTIATE_TEST_SUITE_P(
    Conversions, RenderConverts,
    ::testing::Values(
        ConversionCase{
            "ToFlac", kWav16, {"--format", "flac"}, "in-wide.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "FLAC 16-bit"},
        ConversionCase{"ToFloat", kWav16, {"--float"}, "in-wide.wav", kWavFloat, "WAV 32-bit float"},
        ConversionCase{"FloatToFlac",
                       kWavFloat,
                       {"--format", "flac"},
                       "in-wide.flac",
                       SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
                       "FLAC holds no float samples, written as 24-bit"},
        ConversionCase{
            "ByExtension", kWav16, {"-o", "@out.aiff"}, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "AIFF 16-bit"},
        ConversionCase{
            "FormatBeatsExtension", kWav16, {"--format", "wav", "-o", "@out.aiff"}, "out.aiff", kWav16, "WAV 16-bit"}),
    [](const auto& info) { return info.param.label; });

TEST_F(RenderAudio, DefaultOutputGoesBesideTheInputNotIntoTheWorkingFolder) {
  fs::create_directory(dir / "takes");
  writeAudio(dir / "takes" / "vocal.wav", kWav16, 44100, 2, 500, distinctChannels);
  RunSettings settings;
  // The input is given relative to this folder, so an output wrongly placed in the working folder
  // would show up beside "takes" in the last check.
  settings.cwd = dir.path().string();
  const RunResult result = runRender({"--plugin", fakePlugin(), "takes/vocal.wav"}, settings);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(fs::exists(dir / "takes" / "vocal-wide.wav"));
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"takes"});
}

// ---------------------------------------------------------------------------------------------
// Channels and rates.

TEST_F(RenderAudio, MonoIsFedToBothInputsAndWrittenAsStereo) {
  const fs::path input = dir / "mono.wav";
  // Float samples are stored without rounding, so the loop below can ask for exact equality.
  writeAudio(input, kWavFloat, 44100, 1, 2000, distinctChannels);
  const RunResult result = run({input.string()}, fakePlugin());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Audio in = readAudio(input);
  const Audio out = readAudio(dir / "mono-wide.wav");
  ASSERT_EQ(out.info.channels, 2);
  ASSERT_EQ(out.frames(), in.frames());
  for (std::int64_t i = 0; i < in.frames(); ++i) {
    // ASSERT stops at the first bad frame, where EXPECT could print up to two failures for each of
    // the 2000 frames.
    ASSERT_EQ(out.at(i, 0), in.at(i, 0)) << "frame " << i;
    ASSERT_EQ(out.at(i, 1), in.at(i, 0)) << "frame " << i;
  }
  EXPECT_NE(result.out.find("mono (fed to both inputs, written as stereo)"), std::string::npos);
}

class RenderRates : public RenderAudio, public ::testing::WithParamInterface<int> {};

TEST_P(RenderRates, AtTheEdgesOfWhatThePluginServes) {
  const int rate = GetParam();
  const fs::path input = dir / "in.wav";
  // The length is 1000 frames at either rate, which is 125 ms at 8000 Hz but only about 1.3 ms at
  // 768000 Hz. The frame count below therefore also covers a very short file.
  writeAudio(input, kWav16, rate, 2, 1000, distinctChannels);
  const RunResult result = run({input.string()}, fakePlugin());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Audio out = readAudio(dir / "in-wide.wav");
  EXPECT_EQ(out.info.samplerate, rate);
  EXPECT_EQ(out.frames(), 1000);
}

INSTANTIATE_TEST_SUITE_P(Rates, RenderRates, ::testing::Values(8000, 768000));

// The real plug-in at the two usual rates, mono and stereo: the output has the input's length
// and rate, is wider than the input, and keeps its mono sum.
struct RealCase {
  int rate;
  int channels;
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.rate << " Hz, " << c.channels << " channel(s)"; }

class RenderThroughPlugin : public RenderAudio, public ::testing::WithParamInterface<RealCase> {};

TEST_P(RenderThroughPlugin, WidensAndKeepsTheMonoSum) {
  // Introduces the name plugin, which is passed to run() below.
  REQUIRE_REAL_PLUGIN(plugin);
  const auto [rate, channels] = GetParam();
  const fs::path input = dir / "in.wav";
  // The rate also serves as the frame count, so each file lasts exactly one second.
  writeAudio(input, kWavFloat, rate, channels, rate, centredSignal);
  const RunResult result = run({input.string()}, plugin);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Audio in = readAudio(input);
  const Audio out = readAudio(dir / "in-wide.wav");
  EXPECT_EQ(out.info.samplerate, rate);
  EXPECT_EQ(out.info.channels, 2);
  ASSERT_EQ(out.frames(), in.frames());
  double largest = 0.0;
  for (std::int64_t i = 0; i < in.frames(); ++i) {
    // For mono, channels - 1 is 0 and the one channel is counted twice, matching a signal fed to
    // both inputs. A mono sample of 0.2 gives 0.4, and the two output samples must add up to that.
    const double before = static_cast<double>(in.at(i, 0)) + in.at(i, channels - 1);
    largest = std::max(largest, std::fabs(before - out.at(i, 0) - out.at(i, 1)));
  }
  EXPECT_LT(largest, 1e-6);
  const auto side = summaryRow(result.out, "side energy (dBFS)");
  // In a summary row, first is the input's figure and second the output's. A rise of 10 dB means
  // ten times the side energy, so a barely noticeable widening does not pass.
  EXPECT_GT(side.second, side.first + 10.0) << result.out;
  const auto correlation = summaryRow(result.out, "L/R correlation");
  EXPECT_LT(correlation.second, correlation.first - 0.1) << result.out;
}

INSTANTIATE_TEST_SUITE_P(Files, RenderThroughPlugin,
                         ::testing::Values(RealCase{44100, 2}, RealCase{96000, 2}, RealCase{44100, 1},
                                           RealCase{96000, 1}),
                         [](const auto& info) {
                           return std::to_string(info.param.rate) + (info.param.channels == 1 ? "Mono" : "Stereo");
                         });

TEST_F(RenderAudio, OffGivesTheInputBackSampleForSample) {
  REQUIRE_REAL_PLUGIN(plugin);
  const fs::path input = dir / "in.wav";
  writeAudio(input, kWavFloat, 44100, 2, 44100, centredSignal);
  const Audio in = readAudio(input);

  // Both runs name their output with -o, because the default name would be in-wide.wav each time
  // and the second run would target the first one's file.
  ASSERT_EQ(run({"--off", "-o", (dir / "off.wav").string(), input.string()}, plugin).exitCode, 0);
  EXPECT_EQ(readAudio(dir / "off.wav").samples, in.samples);
  // And the same file with the effect on is really changed, so the comparison above means something.
  ASSERT_EQ(run({"-o", (dir / "on.wav").string(), input.string()}, plugin).exitCode, 0);
  EXPECT_GT(largestDifference(readAudio(dir / "on.wav"), in), 1e-3f);
}

// ---------------------------------------------------------------------------------------------
// The summary: its numbers are measured, not assumed.

struct MonoSumCase {
  std::string mode;  // fake mode, or "real"
  // Picks the limit on the reported figure: below 1e-6 when the sum is kept, above 0.05 when it is
  // not. The gap between the two keeps a borderline result from passing either way.
  bool keepsMonoSum;
};

void PrintTo(const MonoSumCase& c, std::ostream* os) { *os << c.mode; }

class RenderMonoSum : public RenderAudio, public ::testing::WithParamInterface<MonoSumCase> {};

TEST_P(RenderMonoSum, IsReportedAsMeasured) {
  std::string plugin = fakePlugin();
  // "real" swaps in the build's own binary and skips if there is none. The other two cases use the
  // fake plug-in and run regardless.
  if (GetParam().mode == "real") {
    plugin = realPlugin();
    if (plugin.empty()) GTEST_SKIP() << "the build's plug-in binary is not built yet";
  }
  const fs::path input = dir / "in.wav";
  writeAudio(input, kWavFloat, 44100, 2, 20000, centredSignal);
  const RunResult result = run({input.string()}, plugin, GetParam().mode);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const double reported = summaryNumber(result.out, "largest |input - output|: ");
  ASSERT_FALSE(std::isnan(reported)) << result.out;

  const Audio in = readAudio(input);
  const Audio out = readAudio(dir / "in-wide.wav");
  double measured = 0.0;
  for (std::int64_t i = 0; i < in.frames(); ++i) {
    measured =
        std::max(measured, std::fabs(static_cast<double>(in.at(i, 0)) + in.at(i, 1) - out.at(i, 0) - out.at(i, 1)));
  }
  // The margin is one percent of the measured value, so 0.25 allows 0.0025, which leaves room for
  // a figure printed with few digits. The added 1e-12 keeps the margin above zero when the
  // measured difference is exactly 0.
  EXPECT_NEAR(reported, measured, measured * 1e-2 + 1e-12) << result.out;
  if (GetParam().keepsMonoSum) {
    EXPECT_LT(reported, 1e-6);
  } else {
    EXPECT_GT(reported, 0.05);
  }
}

INSTANTIATE_TEST_SUITE_P(Plugins, RenderMonoSum,
                         ::testing::Values(MonoSumCase{"real", true}, MonoSumCase{"widen", true},
                                           MonoSumCase{"leak", false}),
                         [](const auto& info) { return info.param.mode; });

// For amplitudes, where 1.0 is 0 dB and 0.5 is about -6.02 dB; zero gives minus infinity. Mean
// squares are already powers and take 10 * log10 instead, as in expectColumn.
double dbfs(double amplitude) { return 20.0 * std::log10(amplitude); }

// Holds plain sums, not means; expectColumn divides by n. This second calculation is independent
// of the program's, so the summary is checked against the audio itself.
struct FieldMeasures {
  double peakL = 0, peakR = 0, sumLL = 0, sumRR = 0, sumLR = 0, sumMid = 0, sumSide = 0;
  std::int64_t n = 0;
};

FieldMeasures measure(const Audio& audio) {
  FieldMeasures m;
  for (std::int64_t i = 0; i < audio.frames(); ++i) {
    const double l = audio.at(i, 0);
    // For a mono file this is channel 0 again, so left and right are equal and the side sum stays
    // 0.
    const double r = audio.at(i, audio.info.channels - 1);
    m.peakL = std::max(m.peakL, std::fabs(l));
    m.peakR = std::max(m.peakR, std::fabs(r));
    m.sumLL += l * l;
    m.sumRR += r * r;
    m.sumLR += l * r;
    // Mid is (l + r) / 2 and side is (l - r) / 2, hence the factor 0.25 once squared. For l = 0.6
    // and r = 0.2 this adds 0.16 to mid and 0.04 to side, together the mean of l * l and r * r.
    m.sumMid += 0.25 * (l + r) * (l + r);
    m.sumSide += 0.25 * (l - r) * (l - r);
    ++m.n;
  }
  return m;
}

// Column 0 is the input and column 1 the output. The audio must be neither empty nor silent in a
// channel, since the divisions by n and by the channel energies would then give no usable number.
void expectColumn(const std::string& summary, int column, const FieldMeasures& m) {
  auto value = [&](const std::string& label) {
    const auto row = summaryRow(summary, label);
    return column == 0 ? row.first : row.second;
  };
  const double n = static_cast<double>(m.n);
  // Half a step of a figure with one decimal is 0.05, and the extra 0.001 absorbs values that fall
  // right on the rounding edge. The correlation below has the same margin for three decimals.
  EXPECT_NEAR(value("peak L (dBFS)"), dbfs(m.peakL), 0.051);
  EXPECT_NEAR(value("peak R (dBFS)"), dbfs(m.peakR), 0.051);
  EXPECT_NEAR(value("RMS L (dBFS)"), dbfs(std::sqrt(m.sumLL / n)), 0.051);
  EXPECT_NEAR(value("RMS R (dBFS)"), dbfs(std::sqrt(m.sumRR / n)), 0.051);
  EXPECT_NEAR(value("mid energy (dBFS)"), 10.0 * std::log10(m.sumMid / n), 0.051);
  EXPECT_NEAR(value("side energy (dBFS)"), 10.0 * std::log10(m.sumSide / n), 0.051);
  // No division by n is needed, as it would cancel between the numerator and the root.
  EXPECT_NEAR(value("L/R correlation"), m.sumLR / std::sqrt(m.sumLL * m.sumRR), 0.00051);
}

TEST_F(RenderAudio, SummaryMatchesTheFiles) {
  const fs::path input = dir / "in.wav";
  writeAudio(input, kWavFloat, 44100, 2, 30000, centredSignal);
  const RunResult result = run({input.string()}, fakePlugin(), "widen");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  expectColumn(result.out, 0, measure(readAudio(input)));
  expectColumn(result.out, 1, measure(readAudio(dir / "in-wide.wav")));
  // 30000 / 44100 is 0.68027, shown as 0.680.
  EXPECT_NE(result.out.find("duration   0.680 s (30000 frames at 44100 Hz)"), std::string::npos) << result.out;
}

TEST_F(RenderAudio, SilentAndEmptyFilesGiveASummaryWithoutNumbersThatDoNotExist) {
  const fs::path input = dir / "empty.wav";
  writeAudio(input, kWav16, 44100, 2, 0, distinctChannels);
  const RunResult result = run({input.string()}, fakePlugin());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readAudio(dir / "empty-wide.wav").frames(), 0);
  // With no samples the peak is 0, whose logarithm is minus infinity, and the correlation would be
  // 0 / 0, hence n/a. The runs of spaces are part of the expected text, so changing the summary's
  // column widths breaks these two checks.
  EXPECT_NE(result.out.find("peak L (dBFS)                -inf       -inf"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("L/R correlation               n/a        n/a"), std::string::npos) << result.out;
}

TEST_F(RenderAudio, ClippingInAnIntegerOutputIsReported) {
  const fs::path input = dir / "loud.wav";
  // Times 1.5 the left channel alternates between 1.35 and -1.35, so each of its 1000 samples lies
  // beyond full scale, at both ends of the range. That gives the expected count of one per frame,
  // starting at frame 0.
  writeAudio(input, kWav16, 44100, 2, 1000, [](std::int64_t i, int) { return i % 2 == 0 ? 0.9f : -0.9f; });
  const RunResult result = run({input.string()}, fakePlugin(), "leak");  // left x 1.5
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.err.find("warning: " + input.string() +
                            ": 1000 samples clipped in the output file (first at frame 0, left)"),
            std::string::npos)
      << result.err;
  const Audio out = readAudio(dir / "loud-wide.wav");
  // 32767 is the largest positive 16-bit value, so 1.35 must land there; wrapping would turn it
  // into a different, negative number.
  EXPECT_EQ(out.at(0, 0), 32767.0f / 32768.0f) << "clipped, not wrapped around";
}

// ---------------------------------------------------------------------------------------------
// Picture and demo.

struct PngSize {
  bool valid = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The caller makes sure that four bytes exist from at onwards. The cast to unsigned char matters
// where char is signed: a byte of 0x80 or more would otherwise be sign-extended and overwrite the
// bits already collected. The bytes 00 00 04 B0 give 1200.
std::uint32_t bigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

PngSize readPngHeader(const fs::path& path) {
  const std::string bytes = readFileBytes(path);
  PngSize size;
  const std::string signature = "\x89PNG\r\n\x1a\n";
  // The shortest accepted size is the 8-byte signature plus the whole IHDR chunk: 4 bytes of
  // length, 4 of type, 13 of data and 4 of checksum, 33 in all. Checking it first keeps the reads
  // at 12, 16 and 20 inside the string. On failure valid stays false and both sizes stay 0.
  if (bytes.size() < 33 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0) return size;
  size.valid = true;
  size.width = bigEndian(bytes, 16);
  size.height = bigEndian(bytes, 20);
  return size;
}

TEST_F(RenderAudio, PlotIsAPngOfTheFixedSize) {
  const fs::path input = dir / "in.wav";
  writeAudio(input, kWav16, 44100, 2, 44100, centredSignal);
  const RunResult result = run({input.string(), "--plot", (dir / "field.png").string()}, fakePlugin(), "widen");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const PngSize size = readPngHeader(dir / "field.png");
  EXPECT_TRUE(size.valid);
  EXPECT_EQ(size.width, 1200u);
  EXPECT_EQ(size.height, 600u);
  EXPECT_NE(result.out.find("plot       " + (dir / "field.png").string()), std::string::npos);
}

// A machine without fonts still gets its picture, and is told why it has no labels.
TEST_F(RenderAudio, PlotWithoutFontsIsStillWrittenWithAWarning) {
  const fs::path input = dir / "in.wav";
  writeAudio(input, kWav16, 44100, 2, 4410, centredSignal);
  const fs::path config = dir / "no-fonts.conf";
  // The unnamed stream is destroyed at the end of this statement, so the file is complete and
  // closed before the program starts. It names no font folders, which leaves fontconfig with
  // nothing to find.
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n";
  RunSettings settings;
  settings.env = {{"FONTCONFIG_FILE", config.string()}};
  const fs::path plot = dir / "field.png";
  const RunResult result = runRender({"--plugin", fakePlugin(), "--plot", plot.string(), input.string()}, settings);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // Comparing the whole list also proves that nothing else was written to standard error.
  EXPECT_EQ(lines(result.err),
            std::vector<std::string>{"vastrel-render: no font found through fontconfig, plot without labels: " +
                                     plot.string()});
  EXPECT_EQ(readPngHeader(plot).width, 1200u);
}

void expectDemoFiles(const fs::path& folder) {
  const Audio dry = readAudio(folder / "vastrel-demo-dry.wav");
  const Audio wide = readAudio(folder / "vastrel-demo-wide.wav");
  EXPECT_EQ(dry.info.samplerate, 44100);
  EXPECT_EQ(dry.info.channels, 2);
  // The demo may last anywhere from 9 to 11 seconds; the widened file must then match the dry one
  // to the frame.
  EXPECT_NEAR(static_cast<double>(dry.frames()) / 44100.0, 10.0, 1.0);
  EXPECT_EQ(wide.frames(), dry.frames());
  const PngSize png = readPngHeader(folder / "vastrel-demo.png");
  EXPECT_TRUE(png.valid);
  EXPECT_EQ(png.width, 1200u);
  EXPECT_EQ(png.height, 600u);
}

TEST_F(RenderAudio, DemoWritesDryWideAndPictureIntoTheGivenFolder) {
  // Neither level of this path exists beforehand, so the program has to create both.
  const fs::path folder = dir / "out" / "demo";
  const RunResult result = run({"--demo", "-o", folder.string()}, fakePlugin(), "widen");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  expectDemoFiles(folder);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"out"});
  // The dry signal is mostly centred and the widened one is not.
  const auto correlation = summaryRow(result.out, "L/R correlation");
  EXPECT_GT(correlation.first, 0.9) << result.out;
  EXPECT_LT(correlation.second, correlation.first - 0.2) << result.out;
  EXPECT_NE(result.out.find((folder / "vastrel-demo.png").string()), std::string::npos) << result.out;
}

TEST_F(RenderAudio, DemoWithTheBuildsPluginGoesIntoTheWorkingFolder) {
  REQUIRE_REAL_PLUGIN(plugin);
  RunSettings settings;
  // Without -o the demo files go to the working folder, so the run is moved into the temporary
  // one.
  settings.cwd = dir.path().string();
  const RunResult result = runRender({"--demo"}, settings);  // no --plugin: the build's own
  ASSERT_EQ(result.exitCode, 0) << result.err;
  expectDemoFiles(dir.path());
  // The plug-in keeps the mono sum to float rounding; the 16-bit file to its dither and rounding,
  // at most one and a half steps in each channel.
  EXPECT_LT(summaryNumber(result.out, "largest |input - output|: "), 3.0 / 32768.0 + 1e-9) << result.out;
  // A separate figure from the one above: it is held to float rounding, without the allowance for
  // 16-bit output.
  EXPECT_LT(pluginMonoSum(result.out), 1e-6) << result.out;
}

TEST_F(RenderAudio, DemoWithABrokenPluginLeavesNoHalfOfThePair) {
  const fs::path folder = dir / "demo";
  const RunResult result = run({"--demo", "-o", folder.string()}, fakePlugin(), "null");
  EXPECT_EQ(result.exitCode, 4);
  // is_empty throws for a path that does not exist, so this asks for the folder to be there with
  // nothing in it, neither the dry file nor the picture.
  EXPECT_TRUE(fs::is_empty(folder));
}

// ---------------------------------------------------------------------------------------------
// Progress: a bar on a terminal for long files, silence otherwise.

std::string stderrOnTerminal(const std::vector<std::string>& args) {
  int master = -1;
  int slave = -1;
  if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
  // Standard output goes to /dev/null, so the summary does not mix with the text collected from
  // the terminal.
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = spawnRender(args, {}, devNull, slave);
  close(devNull);
  // Our copy of the slave has to go: while it stays open, the master never reports that the
  // program has closed its side, and the EIO below would not come.
  close(slave);
  // Read while it runs: a pty holds only a few kilobytes and a blocked writer never exits.
  std::string seen;
  char buffer[4096];
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    // The 100 ms limit lets the loop go on to check for an exited program even when no output
    // arrives.
    if (poll(&fd, 1, 100) > 0) {
      const ssize_t got = read(master, buffer, sizeof buffer);
      if (got > 0) {
        seen.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      break;  // EIO: the program closed its side
    }
    int status = 0;
    // Success here has already reaped the child, so the function returns directly and does not
    // reach waitForRender, which would wait for the same pid a second time.
    if (waitpid(pid, &status, WNOHANG) == pid) {
      close(master);
      return seen;
    }
  }
  // Reached after the terminal was closed, when the program may still be shutting down and has not
  // been reaped.
  waitForRender(pid);
  close(master);
  return seen;
}

struct ProgressCase {
  double seconds;
  bool terminal;
  bool expectBar;
};

void PrintTo(const ProgressCase& c, std::ostream* os) {
  *os << c.seconds << " s, " << (c.terminal ? "terminal" : "pipe");
}

class RenderProgress : public RenderAudio, public ::testing::WithParamInterface<ProgressCase> {};

TEST_P(RenderProgress, ShowsOnlyOnATerminalForLongFiles) {
  const fs::path input = dir / "in.wav";
  // The low rate keeps long files small: 8 s is 64000 frames, or 256000 bytes of 16-bit stereo
  // audio.
  writeAudio(input, kWav16, 8000, 2, static_cast<std::int64_t>(GetParam().seconds * 8000), centredSignal);
  const std::vector<std::string> args = {"--plugin", fakePlugin(), input.string()};
  const std::string err = GetParam().terminal ? stderrOnTerminal(args) : runRender(args).err;
  const bool hasBar = err.find("rendering [") != std::string::npos;
  EXPECT_EQ(hasBar, GetParam().expectBar) << err;
  if (GetParam().expectBar) {
    EXPECT_NE(err.find("100%"), std::string::npos) << err;
    EXPECT_TRUE(err.ends_with("\r\033[K")) << "the bar is cleared before the summary";
  } else {
    // Empty means no warnings or stray control codes either, not just no bar.
    EXPECT_EQ(err, "");
  }
}

// The names come from the terminal flag and from seconds > 5, giving TerminalLong, TerminalShort
// and PipeLong. A further case with the same pair would clash, as gtest requires unique names.
INSTANTIATE_TEST_SUITE_P(Cases, RenderProgress,
                         ::testing::Values(ProgressCase{8.0, true, true}, ProgressCase{2.0, true, false},
                                           ProgressCase{8.0, false, false}),
                         [](const auto& info) {
                           return std::string(info.param.terminal ? "Terminal" : "Pipe") +
                                  (info.param.seconds > 5 ? "Long" : "Short");
                         });

}  // namespace
}  // namespace vastrel::test::renderer

// The files users have: headers as streaming writers and stopped recorders leave them, standard
// input as a file, a pipe and a terminal, metadata that must arrive whole or be named, encoded
// inputs, replaced files, long names, loudness, and the terminal a batch runs on.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "render_test_support.h"

namespace vastrel::test::renderer {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------------------------------------
// Small files written byte by byte, in the shapes writers leave them.

std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
  return s;
}
std::string le64(std::uint64_t v) {
  return le32(static_cast<std::uint32_t>(v)) + le32(static_cast<std::uint32_t>(v >> 32));
}
std::string be32(std::uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * (3 - i)));
  return s;
}
std::string le16(unsigned v) { return std::string{static_cast<char>(v & 255), static_cast<char>(v >> 8)}; }
std::string be16(unsigned v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v & 255)}; }

std::string chunk(const std::string& id, const std::string& body, bool bigEndian = false) {
  return id + (bigEndian ? be32 : le32)(static_cast<std::uint32_t>(body.size())) + body +
         (body.size() % 2 != 0 ? std::string(1, '\0') : "");
}

constexpr int kFrames = 30000;

/// 16-bit stereo samples of a tone, in either byte order.
std::string tone(int frames, bool bigEndian) {
  std::string audio;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      const auto v = static_cast<unsigned>(static_cast<int>(9000 * std::sin(0.01 * i + c)) & 0xFFFF);
      audio += bigEndian ? be16(v) : le16(v);
    }
  }
  return audio;
}

const std::string kFmt = chunk("fmt ", le16(1) + le16(2) + le32(44100) + le32(44100 * 4) + le16(4) + le16(16));

std::string wav(std::uint32_t dataSize, std::uint32_t riffSize, const std::string& audio) {
  return "RIFF" + le32(riffSize) + "WAVE" + kFmt + "data" + le32(dataSize) + audio;
}

std::string rf64(std::uint64_t ds64Data, const std::string& audio) {
  return "RF64" + le32(0xFFFFFFFF) + "WAVE" +
         chunk("ds64", le64(ds64Data ? 36 + 36 + 8 + ds64Data : 0) + le64(ds64Data) + le64(ds64Data / 4) + le32(0)) +
         kFmt + "data" + le32(0xFFFFFFFF) + audio;
}

std::string aiff(std::uint32_t frames, std::uint32_t ssndSize, const std::string& audio,
                 const std::string& extra = "") {
  // 44100 Hz as an 80-bit extended number.
  const std::string rate = std::string("\x40\x0e\xac\x44", 4) + std::string(6, '\0');
  const std::string comm = chunk("COMM", be16(2) + be32(frames) + be16(16) + rate, true);
  const std::string body = "AIFF" + comm + extra + "SSND" + be32(ssndSize) + be32(0) + be32(0) + audio;
  return "FORM" + be32(static_cast<std::uint32_t>(body.size())) + body;
}

void writeBytes(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// ---------------------------------------------------------------------------------------------
// Headers: every shape read to its end, from a file, a pipe and a file on standard input.

struct HeaderCase {
  std::string label;
  std::function<std::string()> bytes;
  bool aiffFile;
  std::int64_t frames;  // what the render must hold
  std::string warning;  // a part of the one warning expected, or "" for none
  bool strictFails;
};

void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.label; }

class RenderHeaders : public ::testing::TestWithParam<HeaderCase> {
protected:
  TempDir dir;
};

TEST_P(RenderHeaders, ReadToTheEndFromAFileAPipeAndStandardInput) {
  const HeaderCase& c = GetParam();
  const fs::path input = dir / (c.aiffFile ? "in.aiff" : "in.wav");
  writeBytes(input, c.bytes());
  struct Way {
    const char* name;
    std::string arg;
    RunSettings settings;
  };
  RunSettings pipe;
  pipe.stdinFile = input.string();
  pipe.stdinPipe = true;
  RunSettings redirected;
  redirected.stdinFile = input.string();
  for (const Way& way : {Way{"file", input.string(), {}}, Way{"pipe", "-", pipe}, Way{"stdin file", "-", redirected}}) {
    for (const bool strict : {false, true}) {
      const fs::path out = dir / (std::string(way.name) + (strict ? "-strict.wav" : ".wav"));
      std::vector<std::string> args = {"--plugin", fakePlugin(), "-y", "-o", out.string(), way.arg};
      if (strict) args.insert(args.begin(), "--strict");
      const RunResult result = runRender(args, way.settings);
      SCOPED_TRACE(std::string(way.name) + (strict ? " --strict" : ""));
      if (c.warning.empty()) {
        EXPECT_EQ(result.err, "");
      } else {
        EXPECT_TRUE(contains(result.err, c.warning)) << result.err;
        EXPECT_EQ(lines(result.err).size(), strict && c.strictFails ? 2u : 1u) << result.err;
      }
      for (char ch : result.err) ASSERT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7F)) << "raw bytes: " << result.err;
      if (strict && c.strictFails) {
        EXPECT_EQ(result.exitCode, 6);
        EXPECT_FALSE(fs::exists(out));
        continue;
      }
      ASSERT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(readAudio(out).frames(), c.frames);
      EXPECT_TRUE(contains(result.out, "(" + std::to_string(c.frames) + " frames at 44100 Hz)")) << result.out;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, RenderHeaders,
    ::testing::Values(
        HeaderCase{"WavWithSizes", [] { return wav(kFrames * 4, 36 + kFrames * 4, tone(kFrames, false)); }, false,
                   kFrames, "", false},
        HeaderCase{"WavStreamedFFFFFFFF", [] { return wav(0xFFFFFFFF, 0xFFFFFFFF, tone(kFrames, false)); }, false,
                   kFrames, "", false},
        HeaderCase{"WavSizeZero", [] { return wav(0, 0, tone(kFrames, false)); }, false, kFrames,
                   "the header gives the audio's size as 0 (as a writer that was stopped leaves it); read the 30000 "
                   "frames that follow it",
                   false},
        HeaderCase{"Rf64StreamedWithZeroSizes", [] { return rf64(0, tone(kFrames, false)); }, false, kFrames, "",
                   false},
        HeaderCase{"Rf64WithSizes", [] { return rf64(kFrames * 4, tone(kFrames, false)); }, false, kFrames, "", false},
        HeaderCase{"WavTruncated", [] { return wav(2 * kFrames * 4, 36 + 2 * kFrames * 4, tone(kFrames, false)); },
                   false, kFrames, "truncated input: the header promises 30000 frames more", true},
        HeaderCase{"AiffStreamed", [] { return aiff(0xFFFFFFFF, 0xFFFFFFFF, tone(kFrames, true)); }, true, kFrames, "",
                   false},
        HeaderCase{"AiffSizeZero", [] { return aiff(0, 0, tone(kFrames, true)); }, true, kFrames,
                   "the header gives the audio's size as 0", false},
        HeaderCase{"AiffTruncated", [] { return aiff(2 * kFrames, 8 + 2 * kFrames * 4, tone(kFrames, true)); }, true,
                   kFrames, "truncated input: the header promises 30000 frames more", true}),
    [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------------
// The terminal: not audio in, no audio out unless forced.

TEST(RenderTerminal, StandardInputThatIsATerminalIsRefused) {
  TempDir dir;
  const RunResult result = runOnTerminal({"--plugin", fakePlugin(), "-o", (dir / "out.wav").string(), "-"}, 80);
  EXPECT_EQ(result.exitCode, 3) << result.out;
  EXPECT_TRUE(contains(result.out, "standard input is a terminal, not audio")) << result.out;
  EXPECT_FALSE(contains(result.out, "Illegal seek")) << result.out;
}

TEST(RenderTerminal, AudioToATerminalNeedsForce) {
  TempDir dir;
  writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100, centredSignal);
  const RunResult refused = runOnTerminal({"--plugin", fakePlugin(), "-o", "-", (dir / "in.wav").string()}, 80);
  EXPECT_EQ(refused.exitCode, 2) << refused.out;
  EXPECT_TRUE(contains(refused.out, "will not write audio to a terminal")) << refused.out;
  EXPECT_FALSE(contains(refused.out, "RIFF")) << "no audio on the terminal";
  const RunResult forced = runOnTerminal({"--plugin", fakePlugin(), "-f", "-o", "-", (dir / "in.wav").string()}, 80);
  EXPECT_EQ(forced.exitCode, 0) << forced.out;
  EXPECT_TRUE(contains(forced.out, "RIFF")) << "the audio, as asked";
}

TEST(RenderTerminal, AClosedStandardOutputIsAnError) {
  TempDir dir;
  writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100, centredSignal);
  const std::string command = "'" + renderExe() + "' --plugin '" + fakePlugin() + "' -o '" +
                              (dir / "out.wav").string() + "' '" + (dir / "in.wav").string() + "' >&- 2>'" +
                              (dir / "err").string() + "'";
  EXPECT_EQ(shell(command), 1);
  EXPECT_TRUE(contains(readFileBytes(dir / "err"), "cannot write to standard output (it is closed)"))
      << readFileBytes(dir / "err");
  EXPECT_EQ(readAudio(dir / "out.wav").frames(), 100) << "the audio itself is written";
  // Quiet, nothing is lost.
  EXPECT_EQ(shell("'" + renderExe() + "' -q -y --plugin '" + fakePlugin() + "' -o '" + (dir / "out.wav").string() +
                  "' '" + (dir / "in.wav").string() + "' >&-"),
            0);
}

// A batch on a terminal: every result line whole, on a line of its own, and the progress line
// gone at the end.
TEST(RenderTerminal, BatchResultsAndTheProgressLineDoNotMangleEachOther) {
  for (const int columns : {40, 200}) {
    TempDir dir;
    std::vector<std::string> args = {"--plugin", fakePlugin(), "-j", "2"};
    for (int i = 0; i < 6; ++i) {
      const fs::path input = dir / ("take" + std::to_string(i) + ".wav");
      writeAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 2 * 44100, centredSignal);
      args.push_back(input.string());
    }
    RunSettings settings;
    settings.env["VASTREL_FAKE_MODE"] = "slow";
    const RunResult result = runOnTerminal(args, columns, settings);
    ASSERT_EQ(result.exitCode, 0) << result.out;
    EXPECT_TRUE(contains(result.out, "rendering") || contains(result.out, "%")) << "a progress line was shown";
    const std::vector<std::string> shown = drawnLines(result.out);
    for (int i = 0; i < 6; ++i) {
      const std::string name = (dir / ("take" + std::to_string(i) + ".wav")).string() + " -> ";
      EXPECT_EQ(std::count_if(shown.begin(), shown.end(), [&](const std::string& l) { return l.rfind(name, 0) == 0; }),
                1)
          << columns << " columns: " << name << "\n"
          << result.out;
    }
    // What stays on the screen at the end is the results and the total, no progress.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().rfind("total: 6 files, 6 written", 0), 0u) << shown.back();
  }
}

TEST(RenderTerminal, AnInterruptedBatchSaysWhatItFinished) {
  TempDir dir;
  std::vector<std::string> args = {"--plugin", fakePlugin(), "-j", "1"};
  writeAudio(dir / "short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1000, centredSignal);
  args.push_back((dir / "short.wav").string());
  for (const char* name : {"long1.wav", "long2.wav"}) {
    writeAudio(dir / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 60 * 44100, centredSignal);
    args.push_back((dir / name).string());
  }
  RunSettings settings;
  settings.env["VASTREL_FAKE_MODE"] = "slow";
  const pid_t pid = spawnRender(args, settings, STDOUT_FILENO, open((dir / "err").c_str(), O_WRONLY | O_CREAT, 0644));
  // Until the first file is reported done.
  for (int i = 0; i < 200 && !fs::exists(dir / "short-wide.wav"); ++i) usleep(20000);
  usleep(100000);
  kill(pid, SIGINT);
  const RunResult result = waitForRender(pid);
  EXPECT_EQ(result.signal, SIGINT);
  const std::string err = readFileBytes(dir / "err");
  EXPECT_TRUE(contains(err, "interrupted: 1 of 3 files finished (" + (dir / "short.wav").string() +
                                "); not finished, nothing written for them: " + (dir / "long1.wav").string() + ", " +
                                (dir / "long2.wav").string()))
      << err;
  EXPECT_FALSE(fs::exists(dir / "long1-wide.wav"));
}

// ---------------------------------------------------------------------------------------------
// Metadata: every chunk into the same kind of container, byte for byte; what another kind
// cannot hold named.

/// A WAV with 150 cue points, a broadcast extension over 12 KB (its coding history 12 KB), LIST
/// INFO fields libsndfile knows and does not know, and an adtl list of labels.
std::string richWav(const std::string& audio) {
  std::string cues = le32(150);
  std::string labels = "adtl";
  for (std::uint32_t i = 0; i < 150; ++i) {
    cues += le32(i + 1) + le32(i * 10) + "data" + le32(0) + le32(0) + le32(i * 10);
    labels += chunk("labl", le32(i + 1) + "marker " + std::to_string(i) + std::string(1, '\0'));
  }
  std::string history;
  while (history.size() < 12000)
    history += "A=PCM,F=48000,W=24,M=stereo,T=take " + std::to_string(history.size()) + "\r\n";
  std::string bext = "final mix" + std::string(247, '\0') + "desk A" + std::string(26, '\0') + "ref" +
                     std::string(29, '\0') + "2026-01-02" + "12:00:00" + le32(123456) + le32(7) + le16(1) +
                     std::string(64, '\0') + std::string(190, '\0') + history;
  const std::string info = "INFO" + chunk("INAM", std::string("Take 3\0", 7)) +
                           chunk("IKEY", std::string("wide\0", 5)) + chunk("IENG", std::string("Sam\0", 4)) +
                           chunk("ISRC", std::string("XX-ABC\0", 7)) + chunk("ISBJ", std::string("subject\0", 8)) +
                           chunk("ITCH", std::string("tech\0", 5));
  return "RIFF" + le32(0) + "WAVE" + kFmt + chunk("bext", bext) + chunk("LIST", info) + chunk("cue ", cues) +
         chunk("iXML", "<BWFXML/>") + "data" + le32(static_cast<std::uint32_t>(audio.size())) + audio +
         chunk("LIST", labels);
}

TEST(RenderMetadata, EveryChunkOfAWavArrivesAsItIs) {
  TempDir dir;
  std::string bytes = richWav(tone(2000, false));
  const std::string riffSize = le32(static_cast<std::uint32_t>(bytes.size() - 8));
  bytes.replace(4, 4, riffSize);
  writeBytes(dir / "rich.wav", bytes);
  const RunResult result = runWithPlugin(fakePlugin(), {"-v", (dir / "rich.wav").string()}, "widen");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "") << "nothing dropped";
  EXPECT_TRUE(contains(result.out, "metadata   all carried")) << result.out;
  const std::string out = readFileBytes(dir / "rich-wide.wav");
  for (const char* id : {"bext", "LIST", "cue ", "iXML"}) {
    EXPECT_EQ(chunksOf(out, id), chunksOf(bytes, id)) << id;
  }
  ASSERT_EQ(chunksOf(bytes, "bext").size(), 1u);
  EXPECT_GT(chunksOf(bytes, "bext")[0].size(), 12000u);
  // libsndfile reads what was carried: the time reference and all cue points.
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / "rich-wide.wav").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  std::uint32_t cueCount = 0;
  EXPECT_EQ(sf_command(file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount), SF_TRUE);
  EXPECT_EQ(cueCount, 150u);
  EXPECT_STREQ(sf_get_string(file, SF_STR_TITLE), "Take 3");
  sf_close(file);
}

TEST(RenderMetadata, IntoAnotherKindWhatCannotGoIsNamed) {
  TempDir dir;
  std::string bytes = richWav(tone(2000, false));
  bytes.replace(4, 4, le32(static_cast<std::uint32_t>(bytes.size() - 8)));
  writeBytes(dir / "rich.wav", bytes);
  const RunResult result =
      runWithPlugin(fakePlugin(), {"-v", "-o", (dir / "out.aiff").string(), (dir / "rich.wav").string()}, "pass");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* name : {"LIST INFO field IKEY", "LIST INFO field IENG", "LIST INFO field ISRC",
                           "LIST INFO field ISBJ", "LIST INFO field ITCH", "'iXML' chunk", "'LIST adtl' chunk"}) {
    EXPECT_TRUE(contains(result.err, name)) << name << "\n" << result.err;
  }
  EXPECT_TRUE(contains(result.out, "metadata   some not carried (see warnings)")) << result.out;
}

/// A FLAC file with a picture and tags outside libsndfile's set, made from a libsndfile FLAC
/// with its metadata blocks replaced.
std::string flacWithPictureAndTags(const fs::path& scratch) {
  writeAudio(scratch, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 3000, centredSignal);
  const std::string encoded = readFileBytes(scratch);
  // The stream info block comes first; the frames follow the last block.
  std::size_t at = 4;
  std::string streamInfo;
  for (bool last = false; !last;) {
    last = (static_cast<unsigned char>(encoded[at]) & 0x80) != 0;
    const std::size_t length = (static_cast<unsigned char>(encoded[at + 1]) << 16) |
                               (static_cast<unsigned char>(encoded[at + 2]) << 8) |
                               static_cast<unsigned char>(encoded[at + 3]);
    if ((encoded[at] & 0x7F) == 0) streamInfo = encoded.substr(at + 4, length);
    at += 4 + length;
  }
  auto block = [](int type, const std::string& body, bool last) {
    return std::string(1, static_cast<char>((last ? 0x80 : 0) | type)) + static_cast<char>(body.size() >> 16) +
           static_cast<char>(body.size() >> 8) + static_cast<char>(body.size()) + body;
  };
  std::string comments = le32(6) + "vendor" + le32(5);
  for (const std::string field : {"TITLE=Take 3", "ISRC=XX-ABC-26-00001", "LABEL=Corvane Records",
                                  "COMMENT=widened later", "REPLAYGAIN_TRACK_GAIN=-6.20 dB"}) {
    comments += le32(static_cast<std::uint32_t>(field.size())) + field;
  }
  const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\x11');
  const std::string picture = be32(3) + be32(9) + "image/png" + be32(5) + "cover" + be32(1) + be32(1) + be32(24) +
                              be32(0) + be32(static_cast<std::uint32_t>(png.size())) + png;
  return "fLaC" + block(0, streamInfo, false) + block(4, comments, false) + block(6, picture, true) +
         encoded.substr(at);
}

TEST(RenderMetadata, FlacPicturesAndEveryTagArriveAsTheyAre) {
  TempDir dir;
  const std::string bytes = flacWithPictureAndTags(dir / "scratch.flac");
  writeBytes(dir / "tagged.flac", bytes);
  const RunResult result = runWithPlugin(fakePlugin(), {"-v", (dir / "tagged.flac").string()}, "widen");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  const std::string out = readFileBytes(dir / "tagged-wide.flac");
  for (const char* part : {"ISRC=XX-ABC-26-00001", "LABEL=Corvane Records", "COMMENT=widened later",
                           "REPLAYGAIN_TRACK_GAIN=-6.20 dB", "image/png"}) {
    EXPECT_TRUE(contains(out, part)) << part;
  }
  EXPECT_EQ(readAudio(dir / "tagged-wide.flac").frames(), 3000) << "the audio is whole after the blocks moved";
  // Into a WAV the picture and the tags libsndfile has no name for are named.
  const RunResult wavOut =
      runWithPlugin(fakePlugin(), {"-o", (dir / "out.wav").string(), (dir / "tagged.flac").string()}, "pass");
  ASSERT_EQ(wavOut.exitCode, 0) << wavOut.err;
  for (const char* name : {"ISRC tag", "LABEL tag", "REPLAYGAIN_TRACK_GAIN tag", "picture"}) {
    EXPECT_TRUE(contains(wavOut.err, name)) << name << "\n" << wavOut.err;
  }
}

TEST(RenderMetadata, AiffTextChunksOfOddLengthStayAsTheyAre) {
  TempDir dir;
  const std::string bytes =
      aiff(1000, 8 + 4000, tone(1000, true), chunk("NAME", "odd", true) + chunk("ANNO", "notes", true));
  writeBytes(dir / "in.aiff", bytes);
  const RunResult result =
      runWithPlugin(fakePlugin(), {"-o", (dir / "out.aiff").string(), (dir / "in.aiff").string()}, "pass");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string out = readFileBytes(dir / "out.aiff");
  EXPECT_EQ(chunksOf(out, "NAME"), chunksOf(bytes, "NAME"));
  EXPECT_EQ(chunksOf(out, "ANNO"), chunksOf(bytes, "ANNO"));
  SF_INFO info{};
  SNDFILE* file = sf_open((dir / "out.aiff").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_STREQ(sf_get_string(file, SF_STR_TITLE), "odd");
  sf_close(file);
}

// ---------------------------------------------------------------------------------------------
// MPEG audio in a WAV: decided when planning (it used to fail when writing), written as PCM.

TEST(RenderEncoded, Mp3InAWavBecomes24BitPcm) {
  TempDir dir;
  writeAudio(dir / "x.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 44100, centredSignal);
  const std::string mp3 = readFileBytes(dir / "x.mp3");
  // MPEGLAYER3WAVEFORMAT: the format tag 0x55 and its twelve bytes of MPEG details.
  const std::string fmt = le16(0x55) + le16(2) + le32(44100) + le32(16000) + le16(1) + le16(0) + le16(12) + le16(1) +
                          le32(2) + le16(417) + le16(1) + le16(1393);
  std::string body = "WAVE" + chunk("fmt ", fmt) + chunk("fact", le32(44100)) + chunk("data", mp3);
  writeBytes(dir / "mp3.wav", "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body);
  const RunResult result =
      runWithPlugin(fakePlugin(), {"-o", (dir / "out.wav").string(), (dir / "mp3.wav").string()}, "widen");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "MPEG audio input written as 24-bit PCM, not encoded again")) << result.out;
  const Audio out = readAudio(dir / "out.wav");
  EXPECT_EQ(out.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  EXPECT_GT(out.frames(), 40000);
}

// ---------------------------------------------------------------------------------------------
// Replacing a file keeps what it was: its mode, owner and group.

TEST(RenderReplace, TheReplacedFileKeepsItsModeOwnerAndGroup) {
  TempDir dir;
  writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 500, centredSignal);
  writeAudio(dir / "master.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10, centredSignal);
  ASSERT_EQ(chmod((dir / "master.wav").c_str(), 0600), 0);
  const bool root = geteuid() == 0;
  // As root the owner and group can be anyone's; otherwise one of this user's groups.
  const uid_t owner = root ? 4321 : geteuid();
  const gid_t group = root ? 8765 : getegid();
  ASSERT_EQ(chown((dir / "master.wav").c_str(), owner, group), 0);
  const RunResult result =
      runWithPlugin(fakePlugin(), {"-y", "-o", (dir / "master.wav").string(), (dir / "in.wav").string()}, "pass");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  struct stat st {};
  ASSERT_EQ(stat((dir / "master.wav").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_uid, owner);
  EXPECT_EQ(st.st_gid, group);
  EXPECT_EQ(readAudio(dir / "master.wav").frames(), 500);
  EXPECT_EQ(result.err, "");
  // A new file gets the umask's mode.
  const RunResult fresh =
      runWithPlugin(fakePlugin(), {"-o", (dir / "new.wav").string(), (dir / "in.wav").string()}, "pass");
  ASSERT_EQ(fresh.exitCode, 0);
  ASSERT_EQ(stat((dir / "new.wav").c_str(), &st), 0);
  const mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666u & ~mask);
}

// ---------------------------------------------------------------------------------------------
// Names and outputs the help promises.

TEST(RenderNames, LongNamesUpToWhatAFolderHoldsAndNoFurther) {
  TempDir dir;
  writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 500, centredSignal);
  for (const std::size_t length : {232u, 250u, 255u}) {
    const std::string name = std::string(length - 4, 'n') + ".wav";
    const RunResult result =
        runWithPlugin(fakePlugin(), {"-o", (dir / name).string(), (dir / "in.wav").string()}, "pass");
    EXPECT_EQ(result.exitCode, 0) << length << ": " << result.err;
    EXPECT_TRUE(fs::exists(dir / name)) << length;
  }
  const std::string tooLong = std::string(256 - 4, 'n') + ".wav";
  const RunResult refused =
      runWithPlugin(fakePlugin(), {"-o", (dir / tooLong).string(), (dir / "in.wav").string()}, "slow");
  EXPECT_EQ(refused.exitCode, 5);
  EXPECT_TRUE(contains(refused.err, "output name is longer than a folder entry holds (255 bytes)")) << refused.err;
  EXPECT_TRUE(refused.out.empty()) << "refused before the render";
}

struct OutputNameCase {
  std::string label;
  std::string input;   // name of the input, made as its container
  std::string output;  // -o
  int major;           // the container the output must be
};

void PrintTo(const OutputNameCase& c, std::ostream* os) { *os << c.label; }

class RenderOutputNames : public ::testing::TestWithParam<OutputNameCase> {};

TEST_P(RenderOutputNames, TheContainerFollowsTheNameOrTheInput) {
  TempDir dir;
  const OutputNameCase& c = GetParam();
  const int inputMajor = c.input.ends_with(".flac")  ? SF_FORMAT_FLAC
                         : c.input.ends_with(".wav") ? SF_FORMAT_WAV
                                                     : SF_FORMAT_AIFF;
  writeAudio(dir / c.input, inputMajor | SF_FORMAT_PCM_16, 44100, 2, 500, centredSignal);
  const RunResult result =
      runWithPlugin(fakePlugin(), {"-o", (dir / c.output).string(), (dir / c.input).string()}, "pass");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readAudio(dir / c.output).info.format & SF_FORMAT_TYPEMASK, c.major);
}

INSTANTIATE_TEST_SUITE_P(Names, RenderOutputNames,
                         ::testing::Values(OutputNameCase{"Aifc", "in.wav", "out.aifc", SF_FORMAT_AIFF},
                                           OutputNameCase{"NoExtensionKeepsWav", "in.wav", "noext", SF_FORMAT_WAV},
                                           OutputNameCase{"NoExtensionKeepsFlac", "in.flac", "noext", SF_FORMAT_FLAC}),
                         [](const auto& info) { return info.param.label; });

TEST(RenderNames, AMissingOutdirIsSaidToBeMissing) {
  TempDir dir;
  writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 500, centredSignal);
  const RunResult result =
      runWithPlugin(fakePlugin(), {"--outdir", (dir / "nope").string(), (dir / "in.wav").string()}, "pass");
  EXPECT_EQ(result.exitCode, 5);
  EXPECT_TRUE(contains(result.err, "--outdir does not exist (create the folder first)")) << result.err;
}

TEST(RenderNull, NoAudioIsWrittenAndTheTotalSaysSo) {
  TempDir dir;
  for (const char* name : {"a.wav", "b.wav"}) {
    writeAudio(dir / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 500, centredSignal);
  }
  const RunResult batch =
      runWithPlugin(fakePlugin(), {"--null", (dir / "a.wav").string(), (dir / "b.wav").string()}, "pass");
  ASSERT_EQ(batch.exitCode, 0) << batch.err;
  EXPECT_TRUE(contains(batch.out, "total: 2 files, 2 rendered (no audio written), 0 failed")) << batch.out;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.wav", "b.wav"}));
  RunSettings inDir;
  inDir.cwd = dir.path().string();
  const RunResult demo = runWithPlugin(fakePlugin(), {"--demo", "--null"}, "pass", inDir);
  ASSERT_EQ(demo.exitCode, 0) << demo.err;
  EXPECT_TRUE(contains(demo.out, "no demo files written (--null)")) << demo.out;
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"a.wav", "b.wav"}));
}

// -j by default: as many files at once as the CPUs the process may run on (here one, by its
// affinity), seen as plug-in instances that never overlap.
TEST(RenderJobs, TheDefaultFollowsTheCpusTheProcessMayUse) {
  TempDir dir;
  std::string inputs;
  for (int i = 0; i < 3; ++i) {
    const fs::path input = dir / ("in" + std::to_string(i) + ".wav");
    writeAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 20000, centredSignal);
    inputs += " '" + input.string() + "'";
  }
  const auto mostAtOnce = [&](const std::string& prefix) {
    const fs::path log = dir / "calls";
    fs::remove(log);
    const int status = shell(prefix + "env VASTREL_FAKE_MODE=slow VASTREL_FAKE_LOG='" + log.string() + "' '" +
                             renderExe() + "' -q --null --plugin '" + fakePlugin() + "'" + inputs);
    EXPECT_EQ(status, 0);
    // "version" opens an instance, effClose (opcode 1) ends it.
    int open = 0;
    int most = 0;
    for (const std::string& line : lines(readFileBytes(log))) {
      if (line.rfind("version", 0) == 0) most = std::max(most, ++open);
      if (line.rfind("dispatch 1 ", 0) == 0) --open;
    }
    return most;
  };
  EXPECT_EQ(mostAtOnce("taskset -c 0 "), 1);
  if (std::thread::hardware_concurrency() > 1) {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1) {
      EXPECT_GE(mostAtOnce(""), 2);
    }
  }
}

TEST(RenderSummaryWords, MinusZeroIsZero) {
  TempDir dir;
  writeAudio(dir / "in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 100, centredSignal);
  const RunResult result =
      runWithPlugin(fakePlugin(), {"--size", "-0", "--mix", "-0", "--null", (dir / "in.wav").string()}, "pass");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "Size 0.00, Dry/Wet 0.00")) << result.out;
}

TEST(RenderSummaryWords, OneFrameIsOneFrame) {
  TempDir dir;
  writeAudio(dir / "one.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 1, centredSignal);
  const RunResult result = runWithPlugin(fakePlugin(), {"-v", "--null", (dir / "one.wav").string()}, "pass");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "(1 frame at 44100 Hz)")) << result.out;
  EXPECT_FALSE(contains(result.out, "(0 x real time)")) << result.out;
  writeAudio(dir / "none.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 0, centredSignal);
  const RunResult empty = runWithPlugin(fakePlugin(), {"-v", "--null", (dir / "none.wav").string()}, "pass");
  EXPECT_TRUE(contains(empty.out, "(no audio)")) << empty.out;
}

// ---------------------------------------------------------------------------------------------
// Loudness after EBU R128, measured by libebur128: the reference signals.

/// Float stereo at 48 kHz, both channels the same.
void writeSignal(const fs::path& path, double seconds, const std::function<double(std::int64_t)>& value) {
  std::vector<double> samples;
  const auto frames = static_cast<std::int64_t>(seconds * 48000);
  for (std::int64_t i = 0; i < frames; ++i) samples.insert(samples.end(), {value(i), value(i)});
  writeDoubles(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, samples);
}

TEST(RenderLoudness, ReferenceSignalsReadTheirLoudnessAndTruePeak) {
  TempDir dir;
  // 1 kHz at -23 dBFS in both channels: -23.0 LUFS.
  const double amplitude = std::pow(10.0, -23.0 / 20.0);
  writeSignal(dir / "sine.wav", 20.0,
              [&](std::int64_t i) { return amplitude * std::sin(2 * M_PI * 1000.0 * i / 48000.0); });
  const RunResult sine = runWithPlugin(fakePlugin(), {"--off", "--null", (dir / "sine.wav").string()}, "pass");
  ASSERT_EQ(sine.exitCode, 0) << sine.err;
  const auto [before, after] = summaryRow(sine.out, "loudness (LUFS)");
  EXPECT_NEAR(before, -23.0, 0.1) << sine.out;
  EXPECT_NEAR(after, -23.0, 0.1) << sine.out;
  EXPECT_NEAR(summaryRow(sine.out, "loudness range (LU)").first, 0.0, 0.1) << sine.out;
  // A quarter of the sample rate at 45 degrees: every sample at 0.707 of the crest, so the
  // true peak is 3 dB above the sample peak: -6.0 dBTP for a crest of 0.5.
  writeSignal(dir / "isp.wav", 5.0, [](std::int64_t i) { return 0.5 * std::sin(M_PI / 2 * i + M_PI / 4); });
  const RunResult isp = runWithPlugin(fakePlugin(), {"--off", "--null", (dir / "isp.wav").string()}, "pass");
  ASSERT_EQ(isp.exitCode, 0) << isp.err;
  EXPECT_NEAR(summaryRow(isp.out, "peak L (dBFS)").first, -9.0, 0.05) << isp.out;
  EXPECT_NEAR(summaryRow(isp.out, "true peak (dBTP)").first, -6.02, 0.2) << isp.out;
}

TEST(RenderLoudness, HeadroomTpBringsTheTruePeakToTheCeiling) {
  TempDir dir;
  writeSignal(dir / "isp.wav", 5.0, [](std::int64_t i) { return 1.2 * std::sin(M_PI / 2 * i + M_PI / 4); });
  const RunResult result = runWithPlugin(
      fakePlugin(),
      {"--headroom-tp", "-1", "--bits", "24", "-o", (dir / "out.wav").string(), (dir / "isp.wav").string()}, "pass");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(contains(result.out, "(--headroom-tp -1.0: the render's true peak was")) << result.out;
  EXPECT_NEAR(summaryRow(result.out, "true peak (dBTP)").second, -1.0, 0.2) << result.out;
  // The sample peak alone (--headroom) would have left it over full scale between the samples.
  const RunResult samplePeak = runWithPlugin(
      fakePlugin(), {"--headroom", "--bits", "24", "-o", (dir / "peak.wav").string(), (dir / "isp.wav").string()},
      "pass");
  ASSERT_EQ(samplePeak.exitCode, 0) << samplePeak.err;
  EXPECT_GT(summaryRow(samplePeak.out, "true peak (dBTP)").second, 0.0) << samplePeak.out;
}

}  // namespace
}  // namespace vastrel::test::renderer

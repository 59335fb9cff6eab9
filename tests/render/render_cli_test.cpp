// The command line and the way the renderer drives a plug-in, seen through the fake plug-in's
// log of every call it receives.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "render_test_support.h"

namespace vastrel::test::renderer {
namespace {

// The value holds only the container and the sample type. The channel count goes to writeAudio as
// a separate argument, so using this constant does not make a file stereo by itself.
constexpr int kStereoWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// Googletest builds a new fixture object for each test, so the members below are never shared
// between tests. The call log has its own folder so that a test can demand that dir holds exactly
// in.wav without the log getting in the way.
class RenderCli : public ::testing::Test {
protected:
  void SetUp() override {
    input = (dir / "in.wav").string();
    // The 250 frames at 48000 Hz come back in the expected logs below: blocks of 100 give 100, 100
    // and 50, and the default block of 512 takes the file in one call of 250. Changing them here
    // means changing those lines too.
    writeAudio(input, kStereoWav16, 48000, 2, 250, centredSignal);
  }

  // The log path travels in the environment, so the command line stays exactly what the test
  // passes in args. The mode selects how the fake behaves.
  RunResult runFake(std::vector<std::string> args, const std::string& mode = "pass") {
    RunSettings settings;
    settings.env = {{"VASTREL_FAKE_LOG", (log.path() / "calls").string()}};
    return runWithPlugin(fakePlugin(), std::move(args), mode, settings);
  }

  // One element per logged call, in the order the fake received them. Use it only after the run
  // has returned.
  std::vector<std::string> calls() const { return lines(readFileBytes(log.path() / "calls")); }

  TempDir dir;
  TempDir log;
  std::string input;
};

// The args leave out the input file, which the test appends. The message is matched as a part of
// the error line, so a case may give only its beginning.
struct BadArguments {
  std::vector<std::string> args;
  std::string message;
};

// Googletest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the type.
void PrintTo(const BadArguments& c, std::ostream* os) { *os << testing::PrintToString(c.args); }

class RenderCliRejects : public RenderCli, public ::testing::WithParamInterface<BadArguments> {};

TEST_P(RenderCliRejects, WithUsageExitAndOneLine) {
  // The valid input goes last, so a case fails for its own options and not for a missing file.
  // Some cases depend on it: --demo alone clashes only because an input follows, and "-o x.wav
  // other.wav" becomes a run with two inputs.
  std::vector<std::string> args = GetParam().args;
  args.push_back(input);
  const RunResult result = runFake(args);
  EXPECT_EQ(result.exitCode, 2) << result.err;
  const auto errLines = lines(result.err);
  // This has to be an ASSERT, because the lines below read errLines[0], which does not exist when
  // stderr is empty.
  ASSERT_EQ(errLines.size(), 1u) << result.err;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(errLines[0].rfind("vastrel-render: ", 0), 0u) << errLines[0];
  EXPECT_NE(errLines[0].find(GetParam().message), std::string::npos) << errLines[0];
  EXPECT_EQ(result.out, "");
  // Nothing was rendered and nothing was loaded.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
  // The fake creates this file when it is called, so its absence shows that the arguments were
  // refused before the plug-in came into play.
  EXPECT_FALSE(fs::exists(log.path() / "calls"));
}

INSTANTIATE_TEST_SUITE_P(
    Options, RenderCliRejects,
    ::testing::Values(BadArguments{{"--size", "abc"}, "--size needs a number between 0 and 1: abc"},
                      BadArguments{{"--size", "0.5x"}, "--size needs a number between 0 and 1: 0.5x"},
                      BadArguments{{"--size", " 0.5"}, "--size needs a number"},
                      BadArguments{{"--size", ""}, "--size needs a number"},
                      BadArguments{{"--size", "nan"}, "--size must be between 0 and 1: nan"},
                      BadArguments{{"--mix", "inf"}, "--mix must be between 0 and 1: inf"},
                      BadArguments{{"--mix", "-0.01"}, "--mix must be between 0 and 1: -0.01"},
                      BadArguments{{"--mix=1.0001"}, "--mix must be between 0 and 1: 1.0001"},
                      BadArguments{{"--program", "8"}, "--program must be within 0..7: 8"},
                      BadArguments{{"--program", "-1"}, "--program must be within 0..7: -1"},
                      BadArguments{{"--program", "1.0"}, "--program needs a whole number 0..7: 1.0"},
                      BadArguments{{"--block", "0"}, "--block must be within 1..65536: 0"},
                      BadArguments{{"--block", "65537"}, "--block must be within 1..65536: 65537"},
                      BadArguments{{"--block", "99999999999"}, "--block must be within 1..65536"},
                      BadArguments{{"--block", "12k"}, "--block needs a whole number"},
                      BadArguments{{"--format", "mp3"}, "--format must be wav, aiff or flac: mp3"},
                      BadArguments{{"-o", "out.mp3"}, "unknown output extension"},
                      BadArguments{{"--headroom-tp", "0.5"}, "--headroom-tp must be from -20 to 0 dB: 0.5"},
                      BadArguments{{"--headroom-tp", "-inf"}, "--headroom-tp must be from -20 to 0 dB"},
                      BadArguments{{"--bits", "20"}, "--bits must be 16, 24 or 32: 20"},
                      BadArguments{{"--float", "--bits", "16"}, "--float and --bits exclude each other"},
                      BadArguments{{"--gain", "61"}, "--gain must be from -60 to 60 dB: 61"},
                      BadArguments{{"--gain", "-3dB"}, "--gain needs a number"},
                      BadArguments{{"--tail", "-1"}, "--tail must be from 0 to 3600 seconds, or auto: -1"},
                      BadArguments{{"--tail", "long"}, "--tail needs a number"},
                      BadArguments{{"-j", "0"}, "-j must be within 1..256: 0"},
                      BadArguments{{"-q", "-v"}, "-q and -v exclude each other"},
                      BadArguments{{"--null", "-o", "x.wav"}, "--null writes no audio, so it takes no -o"},
                      BadArguments{{"--demo"}, "--demo renders its own signal and takes no input file"},
                      BadArguments{{"-o", "x.wav", "other.wav"},
                                   "-o names one output; use --outdir for several inputs"},
                      BadArguments{{"-", "-"}, "standard input can be read only once"},
                      BadArguments{{"--float", "--format", "flac"}, "FLAC cannot hold float samples"},
                      BadArguments{{"--loud"}, "unknown option: --loud (vastrel-render --help lists the options)"},
                      BadArguments{{"-qZ"}, "unknown option: -Z in -qZ (vastrel-render --help"},
                      BadArguments{{"--off=1"}, "--off takes no value: --off=1"},
                      BadArguments{{"-qv"}, "-q and -v exclude each other"},
                      BadArguments{{"-j0"}, "-j must be within 1..256: 0"}, BadArguments{{"-o", ""}, "-o needs a path"},
                      BadArguments{{"--plot="}, "--plot needs a path"},
                      BadArguments{{"-"}, "standard input has no name to derive an output from: give -o"}));

TEST_F(RenderCli, OptionWithoutValueIsAUsageError) {
  // The input comes first here, since after --size it would be taken as the value.
  const RunResult result = runFake({input, "--size"});
  EXPECT_EQ(result.exitCode, 2);
  EXPECT_EQ(lines(result.err), std::vector<std::string>{"vastrel-render: --size needs a value: --size"});
}

// Every option the parser takes is explained in --help.
TEST_F(RenderCli, HelpListsEveryOptionAndExitsCleanly) {
  const RunResult result = runRender({"--help"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_NE(result.out.find("written as a stereo file"), std::string::npos);
  for (const char* option :
       {"--size",     "--mix",      "--off",        "--program", "--block",  "--tail",      "--gain",
        "--headroom", "-j, --jobs", "-o, --output", "--outdir",  "--null",   "-y, --yes",   "--format",
        "--bits",     "--float",    "--no-dither",  "--plot",    "--plugin", "-q, --quiet", "-v, --verbose",
        "--strict",   "--version",  "-h, --help",   "--demo"}) {
    // The two leading spaces and the one behind tie the match to the option column, so a mention
    // within a sentence or a longer option with the same beginning does not count.
    EXPECT_NE(result.out.find(std::string("  ") + option + " "), std::string::npos) << option;
  }
  EXPECT_EQ(result.err, "");
}

TEST_F(RenderCli, VersionGoesToStdout) {
  const RunResult result = runRender({"--version"});
  EXPECT_EQ(result.exitCode, 0);
  // Only the prefix is compared, so a new version number does not break the test.
  EXPECT_EQ(result.out.rfind("vastrel-render ", 0), 0u) << result.out;
  EXPECT_EQ(result.err, "");
}

// A forgotten input name must not turn the intended output into a demo folder.
TEST_F(RenderCli, NoInputWithoutDemoIsAUsageError) {
  // Three ways to forget the input: with an output, with nothing at all, and with a plot only. The
  // folder check shows that no song-wide.wav was created, neither as a file nor as a folder.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"-o", (dir / "song-wide.wav").string()}, std::vector<std::string>{},
        std::vector<std::string>{"--plot", (dir / "p.png").string()}}) {
    const RunResult result = runFake(args);
    EXPECT_EQ(result.exitCode, 2) << testing::PrintToString(args);
    EXPECT_NE(result.err.find("no input file"), std::string::npos) << result.err;
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
  }
  // The unnamed stream closes at the end of this statement, so the text is on disk before the
  // renderer starts. With --demo, -o names a folder, and a file already in that place is an output
  // error (5) that must leave its content alone.
  std::ofstream(dir / "taken") << "a file, not a folder\n";
  const RunResult demo = runFake({"--demo", "-o", (dir / "taken").string()});
  EXPECT_EQ(demo.exitCode, 5) << demo.err;
  EXPECT_EQ(readFileBytes(dir / "taken"), "a file, not a folder\n");
}

// One complete session, exactly as a host gives it: the plug-in takes the rate in its suspend,
// so the suspend/resume pair has to come after the rate and before the first block, and the
// program has to be selected before the parameters or it would overwrite them.
TEST_F(RenderCli, DrivesThePluginLikeAHost) {
  const RunResult result =
      runFake({"--block", "100", "--program", "3", "--size", "0.25", "--mix", "0.75", "--off", input});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  // This local list hides the fixture's folder of the same name, while calls() still reads the
  // folder. It is not const because the next step removes lines from it.
  auto log = calls();
  // The renderer asks back the current program for its summary; that is not part of the session.
  std::erase_if(log, [](const std::string& line) { return line.rfind("dispatch 3 ", 0) == 0; });
  // A dispatch line shows opcode, index, value and float argument. In VST 2.4 opcode 0 opens, 10
  // sets the rate, 11 the block size, 2 the program, 12 suspends (0) or resumes (1), and 1 closes.
  // The 250 frames give blocks of 100, 100 and 50. The whole list is compared, so an extra,
  // missing or swapped call fails.
  const std::vector<std::string> expected = {
      "version 2400",      "dispatch 0 0 0 0",  "dispatch 10 0 0 48000", "dispatch 11 0 100 0",
      "dispatch 2 0 3 0",  "setParameter 0 0",  "setParameter 1 0.25",   "setParameter 2 0.75",
      "dispatch 12 0 0 0", "dispatch 12 0 1 0", "process 100",           "process 100",
      "process 50",        "dispatch 12 0 0 0", "dispatch 1 0 0 0",
  };
  EXPECT_EQ(log, expected);
}

// Unset parameters are left alone, but the current program is still applied after the rate, so
// the plug-in recomputes what depends on the rate.
TEST_F(RenderCli, WithoutOptionsOnlyTheCurrentProgramIsApplied) {
  const RunResult result = runFake({input});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto log = calls();
  // Exactly one selection of program 0 is expected; a second one would fail as well as none.
  EXPECT_EQ(std::count(log.begin(), log.end(), "dispatch 2 0 0 0"), 1);
  EXPECT_TRUE(
      std::none_of(log.begin(), log.end(), [](const std::string& l) { return l.rfind("setParameter", 0) == 0; }));
  EXPECT_EQ(std::count(log.begin(), log.end(), "process 250"), 1) << "default block is 512, the file 250 frames";
}

// Without --plugin the tool looks relative to its own location: beside it, then where an
// installed tree keeps the plug-in (bin/ and lib/vst/), never at a path of the build machine.
struct PluginLayout {
  std::string exe;
  std::string plugin;  // empty: none installed
  std::string expectedUse;
};

void PrintTo(const PluginLayout& c, std::ostream* os) { *os << c.exe << " + " << c.plugin; }

class RenderCliFindsPlugin : public RenderCli, public ::testing::WithParamInterface<PluginLayout> {};

TEST_P(RenderCliFindsPlugin, RelativeToTheExecutable) {
  TempDir install;
  fs::create_directories((install / GetParam().exe).parent_path());
  fs::copy_file(renderExe(), install / GetParam().exe);
  if (!GetParam().plugin.empty()) {
    fs::create_directories((install / GetParam().plugin).parent_path());
    fs::copy_file(fakePlugin(), install / GetParam().plugin);
  }
  RunSettings settings;
  settings.exe = (install / GetParam().exe).string();
  settings.env = {{"VASTREL_FAKE_LOG", (log.path() / "calls").string()}};
  const RunResult result = runRender({input}, settings);
  const std::string expected = (install / GetParam().expectedUse).string();
  if (GetParam().plugin.empty()) {
    EXPECT_EQ(result.exitCode, 4) << result.err;
    EXPECT_EQ(lines(result.err), std::vector<std::string>{"vastrel-render: plug-in binary not found: " + expected});
    return;
  }
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find("plug-in    Fake"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find(expected), std::string::npos) << result.out;
  EXPECT_FALSE(calls().empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, RenderCliFindsPlugin,
                         ::testing::Values(PluginLayout{"vastrel-render", "Vastrel.so", "Vastrel.so"},
                                           PluginLayout{"bin/vastrel-render", "lib/vst/Vastrel.so",
                                                        "lib/vst/Vastrel.so"},
                                           PluginLayout{"bin/vastrel-render", "bin/Vastrel.so", "bin/Vastrel.so"},
                                           PluginLayout{"bin/vastrel-render", "", "lib/vst/Vastrel.so"}));

// The program in its build tree takes the build's own plug-in.
TEST_F(RenderCli, FromTheBuildTreeUsesTheBuildsPlugin) {
  REQUIRE_REAL_PLUGIN(plugin);
  const RunResult result = runRender({"--null", input});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_NE(result.out.find(fs::path(plugin).lexically_normal().string()), std::string::npos) << result.out;
}

// What the parser takes beyond one option per argument: short options together, a short
// option's value joined to it, "--" before a file name that starts with "-", --format in any case.
TEST_F(RenderCli, TakesCommandLinesAsOtherToolsDo) {
  const fs::path dashed = dir / "-take.wav";
  fs::copy_file(input, dashed);
  writeAudio((dir / "taken-wide.wav").string(), kStereoWav16, 48000, 2, 10, centredSignal);
  struct Case {
    std::vector<std::string> args;
    std::string written;  // the file that must hold the render afterwards
    bool quiet;
  };
  const std::vector<Case> cases = {
      {{"-qy", "-o", (dir / "taken-wide.wav").string(), input}, "taken-wide.wav", true},
      {{"-yqo", (dir / "joined.wav").string(), input}, "joined.wav", true},
      {{"-j1", "-o" + (dir / "short.wav").string(), input}, "short.wav", false},
      {{"-o", (dir / "dashed.wav").string(), "--", dashed.string()}, "dashed.wav", false},
      {{"--format", "AIFF", "--outdir", (dir / "out").string(), input}, "out/in-wide.aiff", false},
      {{"--format=Flac", "-o", (dir / "any.flac").string(), input}, "any.flac", false},
  };
  fs::create_directory(dir / "out");
  for (const Case& c : cases) {
    const RunResult result = runFake(c.args);
    ASSERT_EQ(result.exitCode, 0) << testing::PrintToString(c.args) << result.err;
    EXPECT_EQ(result.out.empty(), c.quiet) << testing::PrintToString(c.args) << result.out;
    EXPECT_EQ(readAudio(dir / c.written).frames(), 250) << c.written;
  }
}

// Unlike the message of a bad case, expectedCall must equal a complete line of the log.
struct GoodArguments {
  std::vector<std::string> args;
  std::string expectedCall;
};

void PrintTo(const GoodArguments& c, std::ostream* os) { *os << testing::PrintToString(c.args); }

class RenderCliAccepts : public RenderCli, public ::testing::WithParamInterface<GoodArguments> {};

TEST_P(RenderCliAccepts, AndPassesTheValueOn) {
  std::vector<std::string> args = GetParam().args;
  args.push_back(input);
  const RunResult result = runFake(args);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const auto log = calls();
  // The call may stand anywhere in the log; the order of calls is the subject of
  // DrivesThePluginLikeAHost.
  EXPECT_NE(std::find(log.begin(), log.end(), GetParam().expectedCall), log.end()) << GetParam().expectedCall;
}

// Both ends of each range are accepted, as the counterpart of the rejected values above. The
// largest block is checked by its dispatch line, because the 250-frame file could never produce
// "process 65536".
INSTANTIATE_TEST_SUITE_P(Edges, RenderCliAccepts,
                         ::testing::Values(GoodArguments{{"--size", "0"}, "setParameter 1 0"},
                                           GoodArguments{{"--size", "1"}, "setParameter 1 1"},
                                           GoodArguments{{"--size=0.125"}, "setParameter 1 0.125"},
                                           GoodArguments{{"--mix", "1.0"}, "setParameter 2 1"},
                                           GoodArguments{{"--program", "7"}, "dispatch 2 0 7 0"},
                                           GoodArguments{{"--block", "1"}, "process 1"},
                                           GoodArguments{{"--block", "65536"}, "dispatch 11 0 65536 0"}));

}  // namespace
}  // namespace vastrel::test::renderer

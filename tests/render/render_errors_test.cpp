// Every way a render can fail: one line on stderr, the exit code of the side that failed, and
// nothing left behind - no output, no temporary file, and the input untouched.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "render_test_support.h"

namespace vastrel::test::renderer {
namespace {

// The default of makeInput, so that a test about outputs or plug-ins starts from an input the
// renderer accepts.
constexpr int kStereoWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// There is no shared input here, because the tests need missing, broken or longer files and each
// makes its own. The call log lives outside dir, so the listings of dir show only what the test
// and the renderer put there.
class RenderErrors : public ::testing::Test {
protected:
  // Called without arguments, this writes a valid file of 300 stereo frames at 44100 Hz, so any
  // failure that follows comes from what the test itself got wrong on purpose.
  fs::path makeInput(const std::string& name = "in.wav", int rate = 44100, int channels = 2,
                     int format = kStereoWav16) {
    const fs::path path = dir / name;
    writeAudio(path, format, rate, channels, 300, centredSignal);
    return path;
  }

  // The binary is a parameter so that the plug-in cases can pass a broken one. The log path is set
  // for every run, which pluginWasLoaded relies on.
  RunResult run(std::vector<std::string> args, const std::string& mode = "pass",
                const std::string& plugin = fakePlugin()) {
    RunSettings settings;
    settings.env = {{"VASTREL_FAKE_LOG", (log.path() / "calls").string()}};
    return runWithPlugin(plugin, std::move(args), mode, settings);
  }

  // It looks for the log the fake writes when its entry point is called. A library without that
  // entry point leaves no log even though it is a real library.
  bool pluginWasLoaded() const { return fs::exists(log.path() / "calls"); }

  TempDir dir;
  TempDir log;
};

// For the cases whose full message is known. Comparing the whole list of lines checks the text and
// also that there is just one line: exit code 5 with "output is a folder" and /t/renders expects
// "vastrel-render: output is a folder: /t/renders". The codes used are 2 for usage, 3 for input, 4
// for the plug-in and 5 for output.
void expectError(const RunResult& result, int exitCode, const std::string& what, const std::string& where) {
  EXPECT_EQ(result.exitCode, exitCode) << result.err;
  EXPECT_EQ(lines(result.err), std::vector<std::string>{"vastrel-render: " + what + ": " + where});
  EXPECT_EQ(result.out, "");
}

// Folder listings have no guaranteed order, so lists of several names are sorted before they are
// compared. The argument is a copy, and the caller's list stays as it was.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// ---------------------------------------------------------------------------------------------
// Input files. They are checked before the plug-in is loaded.

struct InputCase {
  // It becomes part of the test name, so it must be unique within the suite and hold only letters,
  // digits and underscores.
  std::string label;
  // A function and not a path, because the cases are set up before any test has a folder. It runs
  // inside the test and returns the path to render, which need not exist.
  std::function<fs::path(const fs::path& folder)> make;
  // The complete text between the program name and the path, compared exactly by expectError.
  std::string what;
};

// A std::function has no readable form, so the label stands for the case in failure output.
void PrintTo(const InputCase& c, std::ostream* os) { *os << c.label; }

class RenderInputErrors : public RenderErrors, public ::testing::WithParamInterface<InputCase> {};

TEST_P(RenderInputErrors, AreRefusedBeforeAnythingElse) {
  const fs::path input = GetParam().make(dir.path());
  // Taken after make has run, so the file under test counts as present and only changes by the
  // renderer show up.
  const auto before = dir.entries();
  const RunResult result = run({input.string()});
  expectError(result, 3, GetParam().what, input.string());
  EXPECT_EQ(dir.entries(), before);
  EXPECT_FALSE(pluginWasLoaded());
}

// The text starts with the letters RIFF, as a WAV file does, so a look at the first four bytes
// alone would accept it. It also serves as a library that cannot be loaded.
fs::path writeText(const fs::path& path) {
  std::ofstream(path) << "RIFF? no, just some notes\n";
  return path;
}

fs::path writeTone(const fs::path& path, int format, int rate, int channels) {
  writeAudio(path, format, rate, channels, 300, centredSignal);
  return path;
}

// Each file but the missing one exists and has exactly one thing wrong. The two rates lie one
// hertz outside the accepted range, 7999 below 8000 and 768001 above 768000, so an off-by-one in
// either limit is caught. The last argument names each test after its label.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderInputErrors,
    ::testing::Values(
        InputCase{"Missing", [](const fs::path& d) { return d / "missing.wav"; }, "input file not found"},
        InputCase{"NotAudio", [](const fs::path& d) { return writeText(d / "notes.wav"); },
                  "not a WAV, AIFF or FLAC file"},
        InputCase{"ZeroBytes",
                  [](const fs::path& d) {
                    // Opening the stream is enough to create the file with no bytes in it.
                    std::ofstream(d / "empty.wav");
                    return d / "empty.wav";
                  },
                  "not a WAV, AIFF or FLAC file"},
        InputCase{"Folder",
                  [](const fs::path& d) {
                    // The folder carries an audio extension, so the name alone must not decide
                    // what it is.
                    fs::create_directory(d / "take1.wav");
                    return d / "take1.wav";
                  },
                  "input is a folder, not an audio file"},
        InputCase{"ThreeChannels",
                  [](const fs::path& d) { return writeTone(d / "surround.wav", kStereoWav16, 44100, 3); },
                  "input has 3 channels, only mono and stereo are supported"},
        InputCase{"OtherFormat",
                  [](const fs::path& d) { return writeTone(d / "tone.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 44100, 2); },
                  "unsupported format (only WAV, AIFF and FLAC are read)"},
        InputCase{"RateTooLow", [](const fs::path& d) { return writeTone(d / "low.wav", kStereoWav16, 7999, 2); },
                  "sample rate 7999 Hz is outside what the plug-in serves (8000 to 768000 Hz)"},
        InputCase{"RateTooHigh", [](const fs::path& d) { return writeTone(d / "high.wav", kStereoWav16, 768001, 2); },
                  "sample rate 768001 Hz is outside what the plug-in serves (8000 to 768000 Hz)"}),
    [](const auto& info) { return info.param.label; });

TEST_F(RenderErrors, UnreadableInputIsAnInputError) {
  // Permission bits do not stop root, so the run would succeed and the test would fail for no
  // reason.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  const fs::path input = makeInput();
  // The file is still there, so the message has to name the permission problem and must not claim
  // that the file was not found.
  fs::permissions(input, fs::perms::none);
  const RunResult result = run({input.string()});
  expectError(result, 3, "cannot read input file (Permission denied)", input.string());
}

// ---------------------------------------------------------------------------------------------
// Plug-in binaries.

struct PluginCase {
  std::string label;
  // Only the fake reads the mode; for a binary that never gets as far as its entry point "pass" is
  // just a filler.
  std::string mode;
  // Called in the test with its own folder, so a case can create its broken binary there.
  std::function<std::string(const fs::path& folder)> binary;
  std::string what;                // the start of the message
  std::vector<std::string> calls;  // what the fake saw: a usable descriptor is closed, a bad one left alone
};

void PrintTo(const PluginCase& c, std::ostream* os) { *os << c.label; }

class RenderPluginErrors : public RenderErrors, public ::testing::WithParamInterface<PluginCase> {};

TEST_P(RenderPluginErrors, AreReportedWithThePath) {
  const fs::path input = makeInput();
  const std::string binary = GetParam().binary(dir.path());
  // Both the input and the binary exist by now, so the later comparison sees only what the
  // renderer added.
  const auto before = dir.entries();
  const RunResult result = run({input.string()}, GetParam().mode, binary);
  EXPECT_EQ(result.exitCode, 4) << result.err;
  const auto errLines = lines(result.err);
  ASSERT_EQ(errLines.size(), 1u) << result.err;
  // Only the start is compared, because the loader's own explanation in the middle, as in "cannot
  // load plug-in (...", differs between systems. The ending is checked separately.
  EXPECT_EQ(errLines[0].rfind("vastrel-render: " + GetParam().what, 0), 0u) << errLines[0];
  const std::string tail = ": " + binary;
  EXPECT_TRUE(errLines[0].ends_with(tail)) << errLines[0];
  EXPECT_EQ(dir.entries(), before);
  // A missing log counts as an empty list, which is what the cases that never reach the fake
  // expect.
  const fs::path logFile = log.path() / "calls";
  EXPECT_EQ(fs::exists(logFile) ? lines(readFileBytes(logFile)) : std::vector<std::string>{}, GetParam().calls);
}

// The calls show how far each run got. "version 2400" alone means the entry point was asked and
// its answer refused. The mono effect has a valid magic, so its opcode 1, close, may be called and
// must be, although it was never opened: no "dispatch 0" comes before it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenderPluginErrors,
    ::testing::Values(
        PluginCase{"Missing",
                   "pass",
                   [](const fs::path& d) { return (d / "Nowhere.so").string(); },
                   "plug-in binary not found",
                   {}},
        PluginCase{"NotALibrary",
                   "pass",
                   [](const fs::path& d) { return writeText(d / "Broken.so").string(); },
                   "cannot load plug-in (",
                   {}},
        PluginCase{"Folder", "pass", [](const fs::path& d) { return d.string(); }, "plug-in path is a folder", {}},
        PluginCase{"NoEntryPoint",
                   "pass",
                   [](const fs::path&) { return fakePluginWithoutEntry(); },
                   "plug-in has no entry point VSTPluginMain",
                   {}},
        PluginCase{"EntryAnswersNull",
                   "null",
                   [](const fs::path&) { return fakePlugin(); },
                   "plug-in entry point answered null",
                   {"version 2400"}},
        PluginCase{"BadMagic",
                   "badmagic",
                   [](const fs::path&) { return fakePlugin(); },
                   "not a VST 2.4 effect (bad magic)",
                   {"version 2400"}},
        PluginCase{"NotStereo",
                   "mono",
                   [](const fs::path&) { return fakePlugin(); },
                   "plug-in has 1 inputs and 2 outputs, a stereo effect needs 2 and 2",
                   {"version 2400", "dispatch 1 0 0 0"}}),
    [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------------
// Outputs.

TEST_F(RenderErrors, OutputIntoAMissingFolderLeavesNothing) {
  const fs::path input = makeInput();
  const fs::path output = dir / "nope" / "out.wav";
  const RunResult result = run({input.string(), "-o", output.string()});
  expectError(result, 5, "cannot create output file (No such file or directory)", output.string());
  // The missing folder "nope" must not be created on the way either.
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
}

TEST_F(RenderErrors, OutputThatIsAFolderIsRefused) {
  const fs::path input = makeInput();
  fs::create_directory(dir / "renders");
  const RunResult result = run({input.string(), "-o", (dir / "renders").string()});
  expectError(result, 5, "output is a folder", (dir / "renders").string());
  // Looking inside the folder matters, since a temporary file left there would not show up beside
  // it.
  EXPECT_TRUE(fs::is_empty(dir / "renders"));
}

// The plot's folder is checked before the audio is rendered, so a bad plot path costs no half
// finished audio file either.
TEST_F(RenderErrors, PlotIntoAMissingFolderLeavesNoAudioEither) {
  const fs::path input = makeInput();
  const fs::path plot = dir / "pictures" / "field.png";
  // Without -o the audio would go to in-wide.wav beside the input, so a listing with only in.wav
  // shows that it was not written.
  const RunResult result = run({input.string(), "--plot", plot.string()});
  expectError(result, 5, "cannot create output file (No such file or directory)", plot.string());
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
}

TEST_F(RenderErrors, PlotAndOutputOnTheSamePathAreAUsageError) {
  const fs::path input = makeInput();
  // Neither file exists before the run, so the clash has to be found from the paths. It lies in
  // the arguments, hence exit code 2 and not 5.
  const std::string same = (dir / "x.wav").string();
  const RunResult result = run({input.string(), "-o", same, "--plot", same});
  expectError(result, 2, "the plot and the audio output are the same file", same);
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
}

struct SameFileCase {
  std::string label;
  std::string option;                                       // -o or --plot
  // It may create a link in the folder of the input before returning the name, so the input has to
  // exist first.
  std::function<std::string(const fs::path& input)> alias;  // another name for the input
  std::string what;
};

void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.label; }

class RenderRefusesInputAsOutput : public RenderErrors, public ::testing::WithParamInterface<SameFileCase> {};

TEST_P(RenderRefusesInputAsOutput, InAnySpelling) {
  const fs::path input = makeInput();
  // The bytes are kept from before the run, because a file that was truncated or rewritten would
  // still be listed under the same name.
  const std::string original = readFileBytes(input);
  const std::string alias = GetParam().alias(input);
  // Read after the alias is made, so a link created by the case belongs to the expected content.
  const auto before = sorted(dir.entries());
  const RunResult result = run({input.string(), GetParam().option, alias});
  expectError(result, 5, GetParam().what, alias);
  EXPECT_EQ(readFileBytes(input), original);
  EXPECT_EQ(sorted(dir.entries()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderRefusesInputAsOutput,
    ::testing::Values(
        SameFileCase{"SamePath", "-o", [](const fs::path& in) { return in.string(); },
                     "output would overwrite the input"},
        SameFileCase{"OtherSpelling", "-o",
                     [](const fs::path& in) {
                       // For /tmp/a/in.wav this gives /tmp/a/./../a/in.wav: another string for the
                       // same file, which a plain comparison of text would miss.
                       return (in.parent_path() / "." / ".." / in.parent_path().filename() / in.filename()).string();
                     },
                     "output would overwrite the input"},
        SameFileCase{"Symlink", "-o",
                     [](const fs::path& in) {
                       // Here the last part of the path differs as well, and only following the
                       // link leads to the input.
                       fs::create_symlink(in, in.parent_path() / "link.wav");
                       return (in.parent_path() / "link.wav").string();
                     },
                     "output would overwrite the input"},
        SameFileCase{"HardLink", "-o",
                     [](const fs::path& in) {
                       // A hard link has nothing to follow and no path that resolves to the other
                       // name. The two are equal only in device and inode, so comparing resolved
                       // paths is not enough.
                       fs::create_hard_link(in, in.parent_path() / "same.wav");
                       return (in.parent_path() / "same.wav").string();
                     },
                     "output would overwrite the input"},
        SameFileCase{"Plot", "--plot", [](const fs::path& in) { return in.string(); },
                     "plot would overwrite the input"}),
    [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------------
// Interruption: whatever signal ends the run, the folder holds what it held before. Both kinds
// of temporary file are tried: the unnamed one and the named one of a file system without them.

struct SignalCase {
  int signal;
  // When true, the test sets an environment variable that makes the renderer use named temporaries
  // even where unnamed ones work.
  bool namedTemporaries;
};

void PrintTo(const SignalCase& c, std::ostream* os) {
  *os << strsignal(c.signal) << (c.namedTemporaries ? ", named" : ", unnamed");
}

class RenderInterrupted : public RenderErrors, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(RenderInterrupted, LeavesNothingBehind) {
  const fs::path input = dir / "in.wav";
  // Two seconds are 88200 frames, or 1379 blocks of 64, which leaves plenty of time for the signal
  // to land in the middle of the render.
  writeAudio(input, kStereoWav16, 44100, 2, 44100 * 2, centredSignal);
  RunSettings settings;
  const fs::path calls = log.path() / "calls";
  settings.env = {{"VASTREL_FAKE_MODE", "slow"}, {"VASTREL_FAKE_LOG", calls.string()}};
  if (GetParam().namedTemporaries) settings.env["VASTREL_RENDER_NAMED_TEMPORARIES"] = "1";
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  // The run is started without waiting for it, so that it can be interrupted. The plot adds a
  // second output that must not be left behind.
  const pid_t pid =
      spawnRender({"--plugin", fakePlugin(), "--block", "64", "--plot", (dir / "p.png").string(), input.string()},
                  settings, devNull, devNull);
  close(devNull);

  // With the slow fake the render takes seconds; wait until it is processing blocks.
  bool processing = false;
  // Up to 500 rounds of 10 ms, so about five seconds before giving up. Two process lines in a row
  // show that the render is under way and not still starting.
  for (int i = 0; i < 500 && !processing; ++i) {
    processing = fs::exists(calls) && readFileBytes(calls).find("process 64\nprocess 64\n") != std::string::npos;
    if (!processing) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The folder has to be read before the signal is sent, since afterwards the temporary should be
  // gone.
  bool sawTemporary = false;
  for (const auto& name : dir.entries()) sawTemporary |= name.find(".vastrel-partial-") != std::string::npos;
  kill(pid, GetParam().signal);
  const RunResult result = waitForRender(pid);
  // Checked only after the child has been killed and collected. An ASSERT returns from the test at
  // once, and placed earlier it would leave the child running.
  ASSERT_TRUE(processing);
  EXPECT_EQ(sawTemporary, GetParam().namedTemporaries) << "an unnamed temporary is invisible until the commit";
  // The process must end by the signal itself; cleaning up and then leaving with an ordinary exit
  // code does not count.
  EXPECT_EQ(result.signal, GetParam().signal) << "exit code " << result.exitCode;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
}

// Eleven signals run with named temporaries, where a file must actually be removed, and two repeat
// with unnamed ones, which makes 13 cases. SIGKILL is absent because no process can clean up after
// it; the test below covers it.
std::vector<SignalCase> signalCases() {
  std::vector<SignalCase> cases;
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGXFSZ, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN}) {
    cases.push_back({s, true});
  }
  cases.push_back({SIGTERM, false});
  cases.push_back({SIGQUIT, false});
  return cases;
}

// The names use the number because the text of strsignal may contain spaces. The suffix keeps the
// signals that occur twice apart, as in Signal15Named and Signal15Unnamed for SIGTERM.
INSTANTIATE_TEST_SUITE_P(Signals, RenderInterrupted, ::testing::ValuesIn(signalCases()), [](const auto& info) {
  return "Signal" + std::to_string(info.param.signal) + (info.param.namedTemporaries ? "Named" : "Unnamed");
});

// SIGKILL cannot be caught: the named temporary stays, and the next run into the folder finds
// it unlocked and removes it, while a temporary whose writer still lives is left alone.
TEST_F(RenderErrors, TheNextRunRemovesWhatAKilledRunLeft) {
  const fs::path input = dir / "in.wav";
  writeAudio(input, kStereoWav16, 44100, 2, 44100 * 2, centredSignal);
  RunSettings settings;
  const fs::path calls = log.path() / "calls";
  settings.env = {
      {"VASTREL_FAKE_MODE", "slow"}, {"VASTREL_FAKE_LOG", calls.string()}, {"VASTREL_RENDER_NAMED_TEMPORARIES", "1"}};
  const int devNull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid =
      spawnRender({"--plugin", fakePlugin(), "--block", "64", input.string()}, settings, devNull, devNull);
  close(devNull);
  std::string leftover;
  // Waits for the temporary of the default output in-wide.wav, again for about five seconds at
  // most. The name is remembered because its last part is not known beforehand.
  for (int i = 0; i < 500 && leftover.empty(); ++i) {
    for (const auto& name : dir.entries()) {
      if (name.rfind(".in-wide.wav.vastrel-partial-", 0) == 0) leftover = name;
    }
    if (leftover.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  // Collecting the child first makes sure that it is gone, and its locks with it, before the
  // folder is examined.
  EXPECT_EQ(waitForRender(pid).signal, SIGKILL);
  ASSERT_FALSE(leftover.empty());
  // If the file were already gone, the check after the next run would pass without proving
  // anything.
  ASSERT_TRUE(fs::exists(dir / leftover)) << "SIGKILL leaves its temporary";

  // Another render in progress: its temporary is locked and must survive.
  const fs::path busy = dir / ".other.wav.vastrel-partial-busy01";
  // The test plays the living writer and holds the lock until busyFd is closed. A flock lock
  // belongs to the open file, which an inherited descriptor would share, so O_CLOEXEC keeps it out
  // of the program started next.
  const int busyFd = open(busy.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  ASSERT_EQ(flock(busyFd, LOCK_EX), 0);

  // The output goes to the same folder under a third name, so the removal has to work by folder
  // and not only for leftovers of the run's own output.
  const RunResult next = run({"-o", (dir / "next.wav").string(), input.string()});
  ASSERT_EQ(next.exitCode, 0) << next.err;
  EXPECT_FALSE(fs::exists(dir / leftover));
  EXPECT_TRUE(fs::exists(busy));
  // Closing releases the lock, so this has to come after the check that the file survived.
  close(busyFd);
}

TEST_F(RenderErrors, APluginThatCrashesTakesOnlyItselfDown) {
  const fs::path input = dir / "in.wav";
  writeAudio(input, kStereoWav16, 44100, 2, 44100, centredSignal);
  // One second is 44100 frames, or 44 blocks of 1024, so the output is a longer file than the 300
  // frames of makeInput. The renderer runs as a child process, which is why its crash can be
  // observed here as a signal.
  const RunResult result = run({"--block", "1024", input.string()}, "crash");
  EXPECT_EQ(result.signal, SIGSEGV) << "exit code " << result.exitCode;
  EXPECT_EQ(dir.entries(), std::vector<std::string>{"in.wav"});
}

}  // namespace
}  // namespace vastrel::test::renderer

// Nothing destroyed: every pair of input, output and plot compared by the file it names, in any
// spelling; existing files, links, devices and folders left alone; and many files at once,
// pipes and FIFOs.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "render_test_support.h"

namespace vastrel::test::renderer {
namespace {

// Runs the renderer with the test folder as its working folder and checks what it refuses, what it
// leaves behind and what it writes. The fixture prepares one good input and one subfolder, and the
// tests add targets that must survive, further inputs, or a pipe. A refusal is judged by its exit
// code, by its message and by the state of the folder afterwards, since a correct message alone
// would not prove that nothing was touched. Later tests turn to batches, where one file's failure
// must not stop the others, and to input and output that cannot seek.
constexpr int kWav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

class RenderPaths : public ::testing::Test {
protected:
  // Runs before each test. The subfolder lets paths such as sub/../x.wav resolve and serves as the
  // folder target, and the test of the refused spellings expects exactly these two entries
  // afterwards.
  void SetUp() override {
    fs::create_directory(dir / "sub");
    writeAudio(dir / "in.wav", kWav16, 44100, 2, 3000, centredSignal);
  }

  // Setting the working folder makes relative names such as in.wav mean files in the temporary
  // folder, while the test's own checks use full paths through dir.
  RunResult run(std::vector<std::string> args, const std::string& mode = "pass") {
    RunSettings settings;
    settings.cwd = dir.path().string();
    return runWithPlugin(fakePlugin(), std::move(args), mode, settings);
  }

  TempDir dir;
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// ---------------------------------------------------------------------------------------------
// The plot and the audio output naming one new file, spelled differently. Paths are relative to
// the test folder, which is the working folder of the run; "@" stands for its absolute path.

struct SpellingCase {
  std::string output;
  std::string plot;
};

void PrintTo(const SpellingCase& c, std::ostream* os) { *os << c.output << " / " << c.plot; }

class RenderSameNewFile : public RenderPaths, public ::testing::WithParamInterface<SpellingCase> {};

TEST_P(RenderSameNewFile, IsRefusedBeforeAnythingIsWritten) {
  // Replaces just the leading "@" and keeps the rest as spelled: with the folder /tmp/t,
  // "@/sub//x.wav" becomes "/tmp/t/sub//x.wav". The path is not tidied up, as the odd spelling is
  // the point of the case.
  auto expand = [&](std::string path) {
    if (path.starts_with("@")) path = dir.path().string() + path.substr(1);
    return path;
  };
  // Kept in a variable because the message must quote the plot's path as it was typed, not in a
  // resolved form.
  const std::string plot = expand(GetParam().plot);
  const RunResult result = run({"-o", expand(GetParam().output), "--plot", plot, "in.wav"});
  EXPECT_EQ(result.exitCode, 2) << result.err;
  EXPECT_EQ(lines(result.err),
            std::vector<std::string>{"vastrel-render: the plot and the audio output are the same file: " + plot});
  EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in.wav", "sub"}));
}

// None of these files exists yet, so they cannot be matched by looking up the file on disk; the
// names have to be resolved to one location first.
INSTANTIATE_TEST_SUITE_P(Spellings, RenderSameNewFile,
                         ::testing::Values(SpellingCase{"x.wav", "x.wav"}, SpellingCase{"x.wav", "./x.wav"},
                                           SpellingCase{"x.wav", "@/x.wav"}, SpellingCase{"sub/../x.wav", "x.wav"},
                                           SpellingCase{"@/sub/../x.wav", "./sub/./../x.wav"},
                                           SpellingCase{"sub/x.wav", "@/sub//x.wav"}));

// The input named again as output or plot, in other spellings than render_errors_test tries.
TEST_F(RenderPaths, InputAsPlotInAnySpellingIsRefused) {
  // The bytes are kept from before the runs, so that a refusal that comes after the input was
  // already opened for writing is noticed.
  const std::string original = readFileBytes(dir / "in.wav");
  for (const std::string& plot : std::vector<std::string>{"./in.wav", "sub/../in.wav", (dir / "in.wav").string()}) {
    const RunResult result = run({"--plot", plot, "in.wav"});
    EXPECT_EQ(result.exitCode, 5) << plot;
    EXPECT_TRUE(contains(result.err, "plot would overwrite the input")) << result.err;
  }
  EXPECT_EQ(readFileBytes(dir / "in.wav"), original);
}

// ---------------------------------------------------------------------------------------------
// Targets that exist: replaced only with -y; links, devices and folders never.

struct TargetCase {
  std::string label;
  std::string option;  // -o or --plot
  // Creates the target in the test's folder and returns the path to pass on the command line. The
  // device case ignores the folder and names something that exists already.
  std::function<std::string(const fs::path& folder)> make;
  std::vector<std::string> extra;
  int exitCode;
  std::string message;
};

void PrintTo(const TargetCase& c, std::ostream* os) { *os << c.label; }

// Writes text that is no valid audio or image, so any replacement shows in the bytes. The stream
// is a temporary and is closed at the end of its statement, before the path is returned.
std::string makeFile(const fs::path& path) {
  std::ofstream(path) << "precious\n";
  return path.string();
}

class RenderTargets : public RenderPaths, public ::testing::WithParamInterface<TargetCase> {};

// Records what the target is, runs the renderer against it, and for a refusal demands that link
// and contents are unchanged. The error_code overloads keep a missing or dangling target from
// throwing.
TEST_P(RenderTargets, AreLeftAloneOrReplacedOnlyWhenAsked) {
  const std::string target = GetParam().make(dir.path());
  std::error_code error;
  const bool wasLink = fs::is_symlink(target, error);
  // Only regular files are read: reading /dev/zero would not end, and a FIFO without a writer
  // would block. The check follows links, so for the symbolic link case this holds the contents of
  // real.wav.
  const std::string before = fs::is_regular_file(target, error) ? readFileBytes(target) : "";
  std::vector<std::string> args = GetParam().extra;
  args.insert(args.end(), {GetParam().option, target, "in.wav"});
  const RunResult result = run(args);
  EXPECT_EQ(result.exitCode, GetParam().exitCode) << result.err;
  EXPECT_TRUE(contains(result.err, GetParam().message)) << result.err;
  if (GetParam().exitCode != 0) {
    EXPECT_EQ(fs::is_symlink(target, error), wasLink);
    if (!before.empty()) {
      EXPECT_EQ(readFileBytes(target), before);
    }
    // Matters for the --plot cases, where the audio would go to its default name: the plot's
    // target has to be checked before the render starts, not when the plot is drawn.
    EXPECT_FALSE(fs::exists(dir / "in-wide.wav")) << "refused before the audio was rendered";
  }
  // Checked after successful runs as well, since a replacement must not leave its partial file
  // behind either.
  for (const auto& name : dir.entries()) EXPECT_EQ(name.find(".vastrel-partial-"), std::string::npos) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderTargets,
    ::testing::Values(
        TargetCase{"ExistingOutput",
                   "-o",
                   [](const fs::path& d) { return makeFile(d / "old.wav"); },
                   {},
                   5,
                   "output exists (-y replaces it)"},
        TargetCase{"ExistingPlotOfAnotherKind",
                   "--plot",
                   [](const fs::path& d) { return makeFile(d / "notes.txt"); },
                   {},
                   5,
                   "plot exists (-y replaces it)"},
        TargetCase{
            "ExistingOutputWithYes", "-o", [](const fs::path& d) { return makeFile(d / "old.wav"); }, {"-y"}, 0, ""},
        TargetCase{"SymlinkOutput",
                   "-o",
                   [](const fs::path& d) {
                     // Even with -y the link is refused, and the contents of the file behind it
                     // are compared afterwards.
                     makeFile(d / "real.wav");
                     fs::create_symlink(d / "real.wav", d / "link.wav");
                     return (d / "link.wav").string();
                   },
                   {"-y"},
                   5,
                   "output is a symbolic link (to "},
        TargetCase{"DanglingSymlinkPlot",
                   "--plot",
                   [](const fs::path& d) {
                     // The link's target does not exist, so a plain existence check, which follows
                     // links, would report a free name. The link itself has to be looked at.
                     fs::create_symlink(d / "nowhere.png", d / "link.png");
                     return (d / "link.png").string();
                   },
                   {},
                   5,
                   "plot is a symbolic link"},
        TargetCase{"DeviceOutput",
                   "-o",
                   [](const fs::path&) { return std::string("/dev/zero"); },
                   {"-y", "--format", "wav"},
                   5,
                   "output is a device or a pipe, not a file"},
        TargetCase{"FifoOutput",
                   "-o",
                   [](const fs::path& d) {
                     // Nothing reads from this FIFO, so opening it for writing would block; the
                     // refusal has to come from its type, before it is opened.
                     mkfifo((d / "pipe.wav").c_str(), 0644);
                     return (d / "pipe.wav").string();
                   },
                   {"-y"},
                   5,
                   "output is a device or a pipe, not a file"},
        TargetCase{
            "FolderPlot", "--plot", [](const fs::path& d) { return (d / "sub").string(); }, {}, 5, "plot is a folder"}),
    [](const auto& info) { return info.param.label; });

// On a terminal the renderer asks before it replaces a file, and takes only a yes for a yes.
std::pair<int, std::string> answerOnTerminal(const std::vector<std::string>& args, const fs::path& cwd,
                                             const std::string& answer) {
  // forkpty gives the child a pseudo-terminal as standard input, output and error, which makes the
  // renderer believe that a person is there. The parent reads and types through master.
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    // The child leaves through _exit, so that a failed start does not run the test program's exit
    // handlers or flush its copied buffers a second time.
    if (chdir(cwd.c_str()) != 0) _exit(127);
    std::vector<std::string> argv{renderExe()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> pointers;
    // The pointers refer to the strings inside argv, which must not change from here on. execv
    // needs the closing null pointer to find the end.
    for (auto& a : argv) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    execv(pointers[0], pointers.data());
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  bool answered = false;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    // Five seconds without output end the loop, so a silent program does not keep it reading
    // forever.
    if (poll(&fd, 1, 5000) <= 0) break;
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has gone
    seen.append(buffer, static_cast<std::size_t>(got));
    // Searches all the text so far, because the prompt may arrive split over two reads. The flag
    // is needed since the prompt stays in that text and would otherwise be answered again after
    // the next read.
    if (!answered && seen.find("[y/N] ") != std::string::npos) {
      const std::string line = answer + "\n";
      if (write(master, line.data(), line.size()) < 0) break;
      answered = true;
    }
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // Closed after the wait: closing the master side hangs up the terminal, and the signal could end
  // a program that is still writing its file.
  close(master);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, seen};
}

TEST_F(RenderPaths, OnATerminalItAsksBeforeReplacing) {
  // Besides a plain no, this tries a bare Enter and a sentence that merely begins with yes; both
  // must count as no.
  for (const std::string answer : {"n", "", "yes please", "y"}) {
    std::ofstream(dir / "old.wav") << "precious\n";
    const auto [exitCode, seen] =
        answerOnTerminal({"--plugin", fakePlugin(), "-o", "old.wav", "in.wav"}, dir.path(), answer);
    EXPECT_TRUE(contains(seen, "old.wav exists; replace it? [y/N] ")) << seen;
    if (answer == "y") {
      EXPECT_EQ(exitCode, 0) << seen;
      EXPECT_EQ(readAudio(dir / "old.wav").frames(), 3000);
    } else {
      EXPECT_EQ(exitCode, 5) << answer << ": " << seen;
      EXPECT_EQ(readFileBytes(dir / "old.wav"), "precious\n") << answer;
    }
  }
}

TEST_F(RenderPaths, DevNullAndNullRenderForTheNumbersOnly) {
  // Unlike /dev/zero above, /dev/null is accepted as an output and treated like --null. The first
  // command also asks for a plot, which must be written although no audio is.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-o", "/dev/null", "--plot", "p.png", "in.wav"},
                                               std::vector<std::string>{"--null", "in.wav"}}) {
    const RunResult result = run(args);
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(contains(result.out, "-> (no audio file)")) << result.out;
    EXPECT_TRUE(contains(result.out, "peak L (dBFS)")) << result.out;
    EXPECT_FALSE(fs::exists(dir / "in-wide.wav"));
  }
  EXPECT_TRUE(fs::exists(dir / "p.png"));
}

// ---------------------------------------------------------------------------------------------
// Batches.

TEST_F(RenderPaths, ABatchRendersEveryGoodFileAndSaysSomeFailed) {
  // Three good files of different kinds are mixed with one that is not audio and one that does not
  // exist, so both sorts of failure fall between successes.
  writeAudio(dir / "b.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, 2000, centredSignal);
  std::ofstream(dir / "bad.wav") << "not audio\n";
  writeAudio(dir / "c.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 1000, centredSignal);
  const RunResult result = run({"-j", "2", "in.wav", "bad.wav", "b.flac", "missing.wav", "c.aiff"});
  EXPECT_EQ(result.exitCode, 7) << result.err;
  EXPECT_TRUE(fs::exists(dir / "in-wide.wav"));
  EXPECT_EQ(readAudio(dir / "b-wide.flac").frames(), 2000);
  EXPECT_EQ(readAudio(dir / "c-wide.aiff").frames(), 1000);
  const auto out = lines(result.out);
  // Three result lines and the total; the failures go to stderr. The total counts the good files:
  // 3000/44100 + 2000/48000 + 1000/44100 is about 0.132 s, printed as 0.13.
  ASSERT_EQ(out.size(), 4u) << result.out;
  EXPECT_EQ(out[0].rfind("in.wav -> ", 0), 0u) << out[0];
  EXPECT_EQ(out[1].rfind("b.flac -> ", 0), 0u) << "in the order given: " << out[1];
  EXPECT_EQ(out[3], "total: 5 files, 3 written, 2 failed, 0.13 s of audio");
  EXPECT_TRUE(contains(result.err, "not a WAV, AIFF or FLAC file: bad.wav")) << result.err;
  EXPECT_TRUE(contains(result.err, "input file not found: missing.wav")) << result.err;
}

TEST_F(RenderPaths, ABatchIntoAnOutdirWithEveryCore) {
  fs::create_directory(dir / "out");
  std::vector<std::string> args = {"--outdir", "out"};
  for (int i = 0; i < 12; ++i) {
    const std::string name = std::string("f").append(std::to_string(i)).append(".wav");
    // Each file has its own length, 4000 to 4011 frames, so outputs swapped between parallel jobs
    // would show up in the frame counts.
    writeAudio(dir / name, kWav16, 44100, 2, 4000 + i, centredSignal);
    args.push_back(name);
  }
  const RunResult result = run(args, "widen");
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (int i = 0; i < 12; ++i) {
    const std::string name = std::string("f").append(std::to_string(i)).append("-wide.wav");
    EXPECT_EQ(readAudio(dir / "out" / name).frames(), 4000 + i) << i;
  }
  // Twelve result lines and one total.
  EXPECT_EQ(lines(result.out).size(), 13u) << result.out;
}

// Each file of a batch has its own plug-in instance: rendered side by side, every file comes out
// exactly as it does alone.
TEST_F(RenderPaths, ABatchGivesTheSameBitsAsOneFileAtATime) {
  const std::string plugin = realPlugin();
  if (plugin.empty()) GTEST_SKIP() << "the build's plug-in binary is not built yet";
  fs::create_directory(dir / "batch");
  fs::create_directory(dir / "alone");
  std::vector<std::string> args = {"--plugin", plugin, "-j", "4", "--outdir", "batch"};
  for (int i = 0; i < 6; ++i) {
    const std::string name = std::string("g").append(std::to_string(i)).append(".wav");
    writeAudio(dir / name, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2, 30000 + 1000 * i, centredSignal);
    args.push_back(name);
  }
  // This test calls runRender directly, because run() would put the fake plug-in in place of the
  // real one.
  RunSettings settings;
  settings.cwd = dir.path().string();
  ASSERT_EQ(runRender(args, settings).exitCode, 0);
  for (int i = 0; i < 6; ++i) {
    const std::string name = std::string("g").append(std::to_string(i));
    const RunResult alone = runRender({"--plugin", plugin, "--outdir", "alone", name + ".wav"}, settings);
    ASSERT_EQ(alone.exitCode, 0) << alone.err;
    // Samples, not bytes: a float file's PEAK chunk carries the time it was written.
    EXPECT_EQ(readDoubles(dir / "batch" / (name + "-wide.wav")), readDoubles(dir / "alone" / (name + "-wide.wav")))
        << name;
  }
}

TEST_F(RenderPaths, TwoInputsOntoOneOutputAreRefused) {
  fs::create_directory(dir / "out");
  // The same file name in another folder: with --outdir both inputs would become out/in-wide.wav.
  // One is still written, so the batch ends with the code for partial failure, 7.
  writeAudio(dir / "sub" / "in.wav", kWav16, 44100, 2, 100, centredSignal);
  const RunResult result = run({"--outdir", "out", "in.wav", "sub/in.wav"});
  EXPECT_EQ(result.exitCode, 7) << result.err;
  EXPECT_TRUE(contains(result.err, "two inputs would be written to the same output")) << result.err;
  EXPECT_TRUE(fs::exists(dir / "out" / "in-wide.wav"));
}

TEST_F(RenderPaths, StrictInABatchFailsOnlyTheFileWithTheWarning) {
  // Samples jump between 0.9 and -0.9, and the leak mode drives the left channel to one and a half
  // times that, 1.35, so it clips. The exit code is the strict one, 6, and not the 7 of other
  // partly failed batches.
  writeAudio(dir / "hot.wav", kWav16, 44100, 2, 1000, [](std::int64_t i, int) { return i % 2 == 0 ? 0.9f : -0.9f; });
  const RunResult result = run({"--strict", "in.wav", "hot.wav"}, "leak");
  EXPECT_EQ(result.exitCode, 6) << result.err;
  EXPECT_FALSE(fs::exists(dir / "hot-wide.wav"));
  EXPECT_TRUE(fs::exists(dir / "in-wide.wav")) << "in.wav does not clip with the leak";
}

TEST_F(RenderPaths, QuietPrintsNothingOnStdout) {
  const RunResult result = run({"-q", "in.wav"});
  EXPECT_EQ(result.exitCode, 0);
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(fs::exists(dir / "in-wide.wav"));
}

// ---------------------------------------------------------------------------------------------
// Pipes: "-" reads standard input once, "-o -" writes a complete WAV to standard output; a FIFO
// reads like a file.

TEST_F(RenderPaths, StdinToStdoutThroughPipes) {
  // Standard output carries the audio, so the summary has to move to stderr, which is kept in
  // summary.txt. The two cat commands put real pipes at both ends, where the renderer cannot seek
  // back to read again or to correct a header.
  const std::string command =
      "cat in.wav | '" + renderExe() + "' --plugin '" + fakePlugin() + "' - -o - 2>summary.txt | cat > piped.wav";
  ASSERT_EQ(shell("cd '" + dir.path().string() + "' && " + command), 0) << readFileBytes(dir / "summary.txt");
  const Audio in = readAudio(dir / "in.wav");
  const Audio out = readAudio(dir / "piped.wav");
  EXPECT_EQ(out.info.format, kWav16);
  EXPECT_EQ(out.samples, in.samples);
  EXPECT_TRUE(contains(readFileBytes(dir / "summary.txt"), "standard input -> standard output"));
}

TEST_F(RenderPaths, AFifoInputIsReadOnce) {
  const fs::path fifo = dir / "live.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  // Opening a FIFO blocks until the other end is opened too, so the writer needs its own thread
  // while run() waits for the renderer. The bytes are supplied once; a renderer that opened the
  // input a second time would find no writer.
  std::thread feeder([&] {
    const std::string bytes = readFileBytes(dir / "in.wav");
    std::ofstream(fifo, std::ios::binary) << bytes;
  });
  const RunResult result = run({"-o", "out.wav", "live.wav"});
  // Joined before the assertion: ASSERT_EQ returns on failure, and destroying a thread that was
  // not joined ends the whole test program.
  feeder.join();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readAudio(dir / "out.wav").samples, readAudio(dir / "in.wav").samples);
}

}  // namespace
}  // namespace vastrel::test::renderer

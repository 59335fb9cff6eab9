#include "tools/render/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "tools/render/audio_file.h"
#include "tools/render/errors.h"

#ifndef VASTREL_RENDER_VERSION
#define VASTREL_RENDER_VERSION "unknown"
#endif

namespace vastrel::render {
namespace {

[[noreturn]] void usageError(const std::string& what, const std::string& where) {
  throw ToolError(kExitUsage, what, where);
}

/// from_chars rather than strtod: no locale, no leading blanks, and the whole text must be the
/// number, so "0.5x" or " 0.5" are refused instead of read as 0.5.
bool parseDouble(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return !text.empty() && ec == std::errc() && ptr == end;
}

float parseUnitValue(const std::string& option, const std::string& text) {
  double value = 0.0;
  if (!parseDouble(text, value)) usageError(option + " needs a number between 0 and 1", text);
  if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
    usageError(option + " must be between 0 and 1", text);
  }
  return static_cast<float>(value);
}

double parseRange(const std::string& option, const std::string& text, double low, double high,
                  const std::string& unit) {
  double value = 0.0;
  const std::string range =
      std::to_string(static_cast<int>(low)) + " to " + std::to_string(static_cast<int>(high)) + unit;
  if (!parseDouble(text, value)) usageError(option + " needs a number from " + range, text);
  if (!std::isfinite(value) || value < low || value > high) usageError(option + " must be from " + range, text);
  return value;
}

int parseInteger(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  const std::string range = std::to_string(low) + ".." + std::to_string(high);
  if (text.empty() || ptr != end || ec == std::errc::invalid_argument) {
    usageError(option + " needs a whole number " + range, text);
  }
  if (ec == std::errc::result_out_of_range || value < low || value > high) {
    usageError(option + " must be within " + range, text);
  }
  return value;
}

Container parseContainer(const std::string& text) {
  if (const auto container = containerFromName(text)) return *container;
  usageError("--format must be " + containerNameList(), text);
}

int parseBits(const std::string& text) {
  if (text == "16") return 16;
  if (text == "24") return 24;
  if (text == "32") return 32;
  usageError("--bits must be 16, 24 or 32", text);
}

void parseTail(Options& o, const std::string& text) {
  if (text == "auto") {
    o.tailAuto = true;
    o.tailSeconds.reset();
    return;
  }
  o.tailAuto = false;
  o.tailSeconds = parseRange("--tail", text, 0.0, kMaxTailSeconds, " seconds, or auto");
}

using ValueSetter = std::function<void(Options&, const std::string& option, const std::string&)>;

const std::map<std::string, ValueSetter>& valueOptions() {
  static const std::map<std::string, ValueSetter> kOptions = {
      {"--size", [](Options& o, const std::string& n, const std::string& v) { o.size = parseUnitValue(n, v); }},
      {"--mix", [](Options& o, const std::string& n, const std::string& v) { o.mix = parseUnitValue(n, v); }},
      {"--program", [](Options& o, const std::string& n,
                       const std::string& v) { o.program = parseInteger(n, v, 0, kNumPrograms - 1); }},
      {"--block", [](Options& o, const std::string& n,
                     const std::string& v) { o.blockSize = parseInteger(n, v, kMinBlockSize, kMaxBlockSize); }},
      {"--format", [](Options& o, const std::string&, const std::string& v) { o.format = parseContainer(v); }},
      {"--bits", [](Options& o, const std::string&, const std::string& v) { o.bits = parseBits(v); }},
      {"--gain", [](Options& o, const std::string& n,
                    const std::string& v) { o.gainDb = parseRange(n, v, -kMaxGainDb, kMaxGainDb, " dB"); }},
      {"--tail", [](Options& o, const std::string&, const std::string& v) { parseTail(o, v); }},
      {"-j", [](Options& o, const std::string& n, const std::string& v) { o.jobs = parseInteger(n, v, 1, kMaxJobs); }},
      {"--jobs",
       [](Options& o, const std::string& n, const std::string& v) { o.jobs = parseInteger(n, v, 1, kMaxJobs); }},
      {"-o", [](Options& o, const std::string&, const std::string& v) { o.output = v; }},
      {"--output", [](Options& o, const std::string&, const std::string& v) { o.output = v; }},
      {"--outdir", [](Options& o, const std::string&, const std::string& v) { o.outdir = v; }},
      {"--plot", [](Options& o, const std::string&, const std::string& v) { o.plot = v; }},
      {"--plugin", [](Options& o, const std::string&, const std::string& v) { o.plugin = v; }},
  };
  return kOptions;
}

bool applyFlag(Options& options, const std::string& arg) {
  static const std::map<std::string, bool Options::*> kFlags = {
      {"--off", &Options::off},
      {"--float", &Options::floatSamples},
      {"--headroom", &Options::headroom},
      {"--null", &Options::discard},
      {"-y", &Options::replace},
      {"--yes", &Options::replace},
      {"--demo", &Options::demo},
      {"-q", &Options::quiet},
      {"--quiet", &Options::quiet},
      {"-v", &Options::verbose},
      {"--verbose", &Options::verbose},
      {"--strict", &Options::strict},
      {"-h", &Options::help},
      {"--help", &Options::help},
      {"--version", &Options::version},
  };
  if (arg == "--no-dither") {
    options.dither = false;
    return true;
  }
  const auto found = kFlags.find(arg);
  if (found == kFlags.end()) return false;
  options.*(found->second) = true;
  return true;
}

void checkPathValue(const std::string& option, const std::string& value) {
  if (value.empty()) usageError(option + " needs a path", "\"\"");
}

void checkCombinations(Options& options) {
  if (options.help || options.version) return;
  if (options.floatSamples && options.bits) usageError("--float and --bits exclude each other", "--bits");
  if (options.floatSamples && options.format && !containerHoldsFloat(*options.format)) {
    usageError(containerName(*options.format) + " cannot hold float samples",
               "--float --format " + containerExtension(*options.format));
  }
  if (options.quiet && options.verbose) usageError("-q and -v exclude each other", "-v");
  if (options.output == "/dev/null") {
    options.discard = true;
    options.output.reset();
  }
  if (options.discard && options.output) usageError("--null writes no audio, so it takes no -o", *options.output);
  if (options.outdir && options.output)
    usageError("-o names one output, --outdir a folder for many: not both", *options.output);
  int stdinCount = 0;
  for (const auto& input : options.inputs) stdinCount += input == "-";
  if (stdinCount > 1) usageError("standard input can be read only once", "-");
  if (options.inputs.empty()) {
    if (options.demo) {
      if (options.output == "-") usageError("the demo writes a folder, not standard output", "-o -");
      if (options.outdir) usageError("the demo takes its folder with -o", "--outdir");
      return;
    }
    // Without this, a forgotten input name would turn the intended output into a demo folder.
    if (options.output || options.plot || options.outdir || options.discard) {
      usageError("no input file (the demo needs --demo)", options.output.value_or(options.plot.value_or("--null")));
    }
    usageError("no input file (give FILE..., or --demo for the built-in demo)", "vastrel-render --help");
  }
  if (options.demo) usageError("--demo renders its own signal and takes no input file", options.inputs.front());
  if (options.inputs.size() > 1) {
    if (options.output) usageError("-o names one output; use --outdir for several inputs", *options.output);
    if (options.plot) usageError("--plot draws one file; give one input with it", *options.plot);
  }
  if (stdinCount == 1 && !options.output && !options.discard) {
    usageError("standard input has no name to derive an output from: give -o", "-");
  }
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  bool onlyFiles = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      if (arg.empty()) usageError("an input needs a path", "\"\"");
      options.inputs.push_back(arg);
      continue;
    }
    if (arg == "--") {
      onlyFiles = true;
      continue;
    }
    if (applyFlag(options, arg)) continue;

    // Both "--size 0.7" and "--size=0.7".
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    auto found = valueOptions().find(name);
    if (found == valueOptions().end()) usageError("unknown option", arg);
    std::string value;
    if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      value = args[++i];
    } else {
      usageError(name + " needs a value", arg);
    }
    if (name == "-o" || name == "--output" || name == "--plot" || name == "--plugin" || name == "--outdir") {
      checkPathValue(name, value);
    }
    found->second(options, name, value);
  }
  checkCombinations(options);
  return options;
}

std::string versionText() { return "vastrel-render " VASTREL_RENDER_VERSION "\n"; }

std::string helpText() {
  return R"(Usage: vastrel-render [options] FILE...
       vastrel-render [options] --demo [-o FOLDER]

Runs audio files through the Vastrel plug-in binary, the way a host does, writes the
widened files and prints what happened to the stereo field.

Inputs (WAV, RF64, AIFF or FLAC, mono or stereo):
  each FILE is written to <stem>-wide.<ext> beside it, into --outdir, or to -o.
  A mono file is fed to both plug-in inputs and written as a stereo file.
  Files with more than two channels are refused. "-" reads standard input
  (once; pipes and FIFOs work) and needs -o.
  --demo            synthesise a ten-second demo instead, render it and write
                    vastrel-demo-dry.wav, vastrel-demo-wide.wav and vastrel-demo.png
                    into the current folder or the folder given with -o (created
                    if missing; never a file that exists)

Plug-in parameters (values from 0 to 1; unset ones keep the program's values):
  --size V          Size: the length of the delays, 0 (short) to 1 (long)
  --mix V           Dry/Wet: how much widening is added
  --off             switch the effect off (the output then equals the input)
  --program N       select program N (0..7) before the parameters are set

Rendering:
  --block N         frames per processing call, 1..65536 (default 512)
  --tail T          go on for T seconds (0..3600) past the end of the input, or
                    "auto": the longest delay at the current Size (default: none,
                    the output keeps the input's length)
  --gain DB         scale the output by DB decibels (-60..60) before it is written
  --headroom        measure the render's peak first and, if it would go over
                    -0.1 dBFS, turn the whole file down once so it does not clip
                    (a second pass over a temporary float file); the summary
                    says which gain was applied
  -j, --jobs N      render up to N files at once (default: one per core)

Output:
  -o, --output OUT  output file; "-" writes the audio to standard output (the
                    summary then goes to standard error); the demo's folder
  --outdir DIR      write each <stem>-wide.<ext> into the folder DIR
  --null            write no audio file (as -o /dev/null): statistics and --plot only
  -y, --yes         replace output files that already exist (without it the
                    renderer asks on a terminal and refuses otherwise)
  --format F        output container: wav, aiff or flac (default: the extension
                    of OUT, else the input's container; an unknown extension
                    of OUT is refused). WAV output over 4 GiB is written as RF64.
  --bits N          write N-bit integer samples: 16, 24 or 32
  --float           write 32-bit float samples (default: the input's sample type;
                    FLAC holds integers only, float input becomes 24-bit FLAC)
  --no-dither       round integer output to nearest without TPDF dither (by default
                    every sample the file's word length cannot hold exactly is
                    dithered, then rounded; samples it holds pass unchanged)
  --plot FILE.png   draw the stereo field before and after, and the width over time
  --plugin PATH     plug-in binary to load (default: the Vastrel.so beside this
                    program, else the one of this build)

Messages:
  -q, --quiet       no summary (warnings and errors still go to standard error)
  -v, --verbose     the full summary for every file of a batch, and more detail
  --strict          treat clipping, non-finite samples and a truncated input as
                    failures: nothing is written and the exit status is 6
  --version         print the version
  -h, --help        show this text

Files: every output is built as a temporary ".<name>.vastrel-partial-*" file in its
target folder (unnamed where the file system allows) and put in place only when all
outputs of that input are complete; a run finding one left over by a killed run
removes it. An output that is a symbolic link, a device or a folder is refused;
no input, output or plot may name the same file as another, in any spelling.
32-bit integer and 64-bit float inputs are read at full precision and the dry
signal passes at full precision, so --off and --mix 0 give them back bit for bit.
Tags, broadcast (bext), cue and instrument data are copied where the output
container holds them; what is dropped is named in a warning. Summaries and
counts are measured on the samples as written.

Exit status: 0 done, 2 bad command line, 3 input file, 4 plug-in binary,
5 output file, 6 a warning under --strict, 7 some files of a batch failed,
1 anything else.
)";
}

}  // namespace vastrel::render

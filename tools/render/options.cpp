#include "tools/render/options.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <map>

#include "tools/render/errors.h"

namespace render {
namespace {

[[noreturn]] void usageError(const std::string& what, const std::string& where) {
  throw ToolError(kExitUsage, what, where);
}

/// from_chars rather than strtod: no locale, no leading blanks, and the whole text must be the
/// number, so "0.5x" or " 0.5" are refused instead of read as 0.5.
float parseUnitValue(const std::string& option, const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end) {
    usageError(option + " needs a number between 0 and 1", text);
  }
  if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
    usageError(option + " must be between 0 and 1", text);
  }
  return static_cast<float>(value);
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
  if (text == "wav") return Container::kWav;
  if (text == "aiff") return Container::kAiff;
  if (text == "flac") return Container::kFlac;
  usageError("--format must be wav, aiff or flac", text);
}

using ValueSetter = std::function<void(Options&, const std::string& option, const std::string&)>;

const std::map<std::string, ValueSetter>& valueOptions() {
  static const std::map<std::string, ValueSetter> kOptions = {
      {"--size", [](Options& o, const std::string& n, const std::string& v) { o.size = parseUnitValue(n, v); }},
      {"--mix", [](Options& o, const std::string& n, const std::string& v) { o.mix = parseUnitValue(n, v); }},
      {"--program",
       [](Options& o, const std::string& n, const std::string& v) {
         o.program = parseInteger(n, v, 0, kNumPrograms - 1);
       }},
      {"--block",
       [](Options& o, const std::string& n, const std::string& v) {
         o.blockSize = parseInteger(n, v, kMinBlockSize, kMaxBlockSize);
       }},
      {"--format", [](Options& o, const std::string&, const std::string& v) { o.format = parseContainer(v); }},
      {"-o", [](Options& o, const std::string&, const std::string& v) { o.output = v; }},
      {"--output", [](Options& o, const std::string&, const std::string& v) { o.output = v; }},
      {"--plot", [](Options& o, const std::string&, const std::string& v) { o.plot = v; }},
      {"--plugin", [](Options& o, const std::string&, const std::string& v) { o.plugin = v; }},
  };
  return kOptions;
}

bool applyFlag(Options& options, const std::string& arg) {
  if (arg == "--off") {
    options.off = true;
  } else if (arg == "--float") {
    options.floatSamples = true;
  } else if (arg == "-h" || arg == "--help") {
    options.help = true;
  } else {
    return false;
  }
  return true;
}

void addInput(Options& options, const std::string& arg) {
  if (options.input) usageError("more than one input file", arg);
  options.input = arg;
}

void checkPathValue(const std::string& option, const std::string& value) {
  if (value.empty()) usageError(option + " needs a path", "\"\"");
}

}  // namespace

Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  bool onlyFiles = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      addInput(options, arg);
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
    if (name == "-o" || name == "--output" || name == "--plot" || name == "--plugin") checkPathValue(name, value);
    found->second(options, name, value);
  }
  if (options.floatSamples && options.format == Container::kFlac) {
    usageError("FLAC cannot hold float samples", "--float --format flac");
  }
  return options;
}

std::string helpText() {
  return R"(Usage: vastrel-render [options] [INPUT]

Runs an audio file through the Vastrel plug-in binary, the way a host does, writes the
widened file and prints what happened to the stereo field.

With INPUT (WAV, AIFF or FLAC, mono or stereo):
  writes <input stem>-wide.<ext> beside the input, or the file given with -o.
  A mono file is fed to both plug-in inputs and written as a stereo file.
  Files with more than two channels are refused.
Without INPUT:
  synthesises a ten-second demo, renders it and writes vastrel-demo-dry.wav,
  vastrel-demo-wide.wav and vastrel-demo.png into the current folder, or into the
  folder given with -o (created if missing).

Plug-in parameters (values from 0 to 1; unset ones keep the program's values):
  --size V          Size: the length of the delays, 0 (short) to 1 (long)
  --mix V           Dry/Wet: how much widening is added
  --off             switch the effect off (the output then equals the input)
  --program N       select program N (0..7) before the parameters are set

Rendering:
  --block N         frames per processing call, 1..65536 (default 512)
  -o, --output OUT  output file (folder in demo mode)
  --format F        output container: wav, aiff or flac (default: as the input,
                    or as the extension of OUT)
  --float           write 32-bit float samples (default: the input's sample type;
                    FLAC holds integers only, float input becomes 24-bit FLAC)
  --plot FILE.png   draw the stereo field before and after, and the width over time
  --plugin PATH     plug-in binary to load (default: the Vastrel.so beside this
                    program, else the one of this build)
  -h, --help        show this text

The output is written to a temporary file in the target folder and renamed when
complete; the input file is never overwritten.

Exit status: 0 done, 2 bad command line, 3 input file, 4 plug-in binary,
5 output file, 1 anything else.
)";
}

}  // namespace render

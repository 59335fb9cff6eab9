#include "tools/render/options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

#include "tools/render/audio_file.h"
#include "tools/render/errors.h"

#ifndef VASTREL_RENDER_VERSION
// Has to be a string literal, because versionText joins it to its neighbours by literal
// concatenation.
#define VASTREL_RENDER_VERSION "unknown"
#endif

namespace vastrel::render {
namespace {

// Being noreturn, it lets value-returning parsers end in a call to it without a return statement.
[[noreturn]] void usageError(const std::string& what, const std::string& where) {
  throw ToolError(kExitUsage, what, where);
}

/// from_chars rather than strtod: no locale, no leading blanks, and the whole text must be the
/// number, so "0.5x" or " 0.5" are refused instead of read as 0.5.
bool parseDouble(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  // from_chars also takes exponents such as "1e-1" and the words "inf" and "nan", so callers test
  // for finite values themselves. A leading plus sign is refused.
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // A number too large for a double sets ec and is refused here like malformed text.
  return !text.empty() && ec == std::errc() && ptr == end;
}

// Malformed text and a value outside the range get different messages: "0.5x" fails the first
// test, "1.2" the second.
float parseUnitValue(const std::string& option, const std::string& text) {
  double value = 0.0;
  if (!parseDouble(text, value)) usageError(option + " needs a number between 0 and 1", text);
  // NaN compares false with both bounds, so without isfinite it would pass as a valid value.
  if (!std::isfinite(value) || value < 0.0 || value > 1.0) {
    usageError(option + " must be between 0 and 1", text);
  }
  return static_cast<float>(value);
}

double parseRange(const std::string& option, const std::string& text, double low, double high,
                  const std::string& unit) {
  double value = 0.0;
  // The bounds are cut to int for the message, so they should be whole numbers: -60 and 60 with "
  // dB" read "-60 to 60 dB".
  const std::string range =
      std::to_string(static_cast<int>(low)) + " to " + std::to_string(static_cast<int>(high)) + unit;
  if (!parseDouble(text, value)) usageError(option + " needs a number from " + range, text);
  if (!std::isfinite(value) || value < low || value > high) usageError(option + " must be from " + range, text);
  return value;
}

// Parses base ten with an optional minus sign; both bounds are inclusive.
int parseInteger(const std::string& option, const std::string& text, int low, int high) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [ptr, ec] = std::from_chars(text.data(), end, value);
  const std::string range = std::to_string(low) + ".." + std::to_string(high);
  // Parsing stops at the first character that is not a digit, so "12.5" leaves ptr at the point
  // and is reported as not a whole number.
  if (text.empty() || ptr != end || ec == std::errc::invalid_argument) {
    usageError(option + " needs a whole number " + range, text);
  }
  // Digits too large for an int, such as "99999999999", are read to the end and leave value
  // untouched at 0. ec has to be tested too, or that 0 could pass as a valid choice.
  if (ec == std::errc::result_out_of_range || value < low || value > high) {
    usageError(option + " must be within " + range, text);
  }
  return value;
}

Container parseContainer(const std::string& text) {
  std::string lower = text;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  if (const auto container = containerFromName(lower)) return *container;
  usageError("--format must be " + containerNameList(), text);
}

// Compares the exact text, so "016" is refused here although parseInteger would read it as 16.
int parseBits(const std::string& text) {
  if (text == "16") return 16;
  if (text == "24") return 24;
  if (text == "32") return 32;
  usageError("--bits must be 16, 24 or 32", text);
}

// Keeps tailAuto and tailSeconds exclusive, so the last --tail wins: "--tail auto --tail 2" ends
// as two seconds with auto off.
void parseTail(Options& o, const std::string& text) {
  if (text == "auto") {
    o.tailAuto = true;
    o.tailSeconds.reset();
    return;
  }
  o.tailAuto = false;
  o.tailSeconds = parseRange("--tail", text, 0.0, kMaxTailSeconds, " seconds, or auto");
}

using Group = OptionGroup;
using enum Completion;

/// The setter of a flag: it takes no value.
template <auto Member, auto Value = true>
void setFlag(Options& options, const std::string&, const std::string&) {
  options.*Member = Value;
}

/// The setter of a value kept as it was given, such as a path.
template <auto Member>
void setText(Options& options, const std::string&, const std::string& value) {
  options.*Member = value;
}

/// Every option, in the order --help lists them under each heading.
constexpr std::array kOptions = std::to_array<OptionRow>({
    {Group::kInputs, '\0', "demo", "",
     "synthesise a ten-second demo instead, render it and write vastrel-demo-dry.wav, vastrel-demo-wide.wav "
     "and vastrel-demo.png into the current folder or the folder given with -o (created if missing; never a "
     "file that exists)",
     kNone, "", setFlag<&Options::demo>},

    {Group::kParameters, '\0', "size", "V", "Size: the length of the delays, 0 (short) to 1 (long)", kNone, "",
     [](Options& o, const std::string& n, const std::string& v) { o.size = parseUnitValue(n, v); }},
    {Group::kParameters, '\0', "mix", "V", "Dry/Wet: how much widening is added", kNone, "",
     [](Options& o, const std::string& n, const std::string& v) { o.mix = parseUnitValue(n, v); }},
    {Group::kParameters, '\0', "off", "", "switch the effect off (the output then equals the input)", kNone, "",
     setFlag<&Options::off>},
    {Group::kParameters, '\0', "program", "N", "select program N (0..7) before the parameters are set", kWords,
     "0 1 2 3 4 5 6 7",
     [](Options& o, const std::string& n,
        const std::string& v) { o.program = parseInteger(n, v, 0, kNumPrograms - 1); }},

    {Group::kRendering, '\0', "block", "N", "frames per processing call, 1..65536 (default 512)", kNone, "",
     [](Options& o, const std::string& n, const std::string& v) {
       o.blockSize = parseInteger(n, v, kMinBlockSize, kMaxBlockSize);
     }},
    {Group::kRendering, '\0', "tail", "T",
     "go on for T seconds (0..3600) past the end of the input, or \"auto\": the longest delay at the current "
     "Size (default: none, the output keeps the input's length)",
     kWords, "auto", [](Options& o, const std::string&, const std::string& v) { parseTail(o, v); }},
    {Group::kRendering, '\0', "gain", "DB", "scale the output by DB decibels (-60..60) before it is written", kNone, "",
     [](Options& o, const std::string& n, const std::string& v) {
       o.gainDb = parseRange(n, v, -kMaxGainDb, kMaxGainDb, " dB");
     }},
    {Group::kRendering, '\0', "headroom", "",
     "measure the render's peak first and, if it would go over -0.1 dBFS, turn the whole file down once so it "
     "does not clip (a second pass over a temporary float file); the summary says which gain was applied",
     kNone, "", setFlag<&Options::headroom>},
    {Group::kRendering, '\0', "headroom-tp", "DB",
     "as --headroom, with a ceiling for the true peak (the inter-sample peak of EBU R128) at DB dBTP, -20 to 0 "
     "(-1 is usual for masters): the whole file is turned down once, only if needed",
     kNone, "",
     [](Options& o, const std::string& n, const std::string& v) {
       o.headroomTp = parseRange(n, v, -kMaxHeadroomTpDb, 0.0, " dB");
       o.headroom = true;
     }},
    {Group::kRendering, 'j', "jobs", "N", "render up to N files at once (default: one per core)", kNone, "",
     [](Options& o, const std::string& n, const std::string& v) { o.jobs = parseInteger(n, v, 1, kMaxJobs); }},

    {Group::kOutput, 'o', "output", "OUT",
     "output file; \"-\" writes the audio to standard output (the summary then goes to standard error); the "
     "demo's folder",
     kFile, "", setText<&Options::output>},
    {Group::kOutput, '\0', "outdir", "DIR", "write each <stem>-wide.<ext> into the folder DIR", kFolder, "",
     setText<&Options::outdir>},
    {Group::kOutput, '\0', "null", "", "write no audio file (as -o /dev/null): statistics and --plot only", kNone, "",
     setFlag<&Options::discard>},
    {Group::kOutput, 'y', "yes", "",
     "replace output files that already exist (without it the renderer asks on a terminal and refuses "
     "otherwise); the new file keeps the replaced one's mode, owner and group where it may, but it is a new "
     "file: other hard links to the old one keep the old content",
     kNone, "", setFlag<&Options::replace>},
    {Group::kOutput, 'f', "force", "", "write audio to standard output even when it is a terminal", kNone, "",
     setFlag<&Options::force>},
    {Group::kOutput, '\0', "format", "F",
     "output container: wav, aiff or flac, in any case (default: the extension of OUT, else the input's "
     "container; an unknown extension of OUT is refused). WAV output over 4 GiB is written as RF64.",
     kWords, "wav aiff flac",
     [](Options& o, const std::string&, const std::string& v) { o.format = parseContainer(v); }},
    {Group::kOutput, '\0', "bits", "N", "write N-bit integer samples: 16, 24 or 32", kWords, "16 24 32",
     [](Options& o, const std::string&, const std::string& v) { o.bits = parseBits(v); }},
    {Group::kOutput, '\0', "float", "",
     "write 32-bit float samples (default: the input's sample type; FLAC holds integers only, float input "
     "becomes 24-bit FLAC)",
     kNone, "", setFlag<&Options::floatSamples>},
    {Group::kOutput, '\0', "no-dither", "",
     "round integer output to nearest without TPDF dither (by default every sample the file's word length "
     "cannot hold exactly is dithered, then rounded; samples it holds pass unchanged)",
     kNone, "", setFlag<&Options::dither, false>},
    {Group::kOutput, '\0', "plot", "FILE.png", "draw the stereo field before and after, and the width over time", kFile,
     "", setText<&Options::plot>},
    {Group::kOutput, '\0', "plugin", "PATH",
     "plug-in binary to load (default: the Vastrel.so beside this program, else the installed one, else the "
     "one of this build)",
     kFile, "", setText<&Options::plugin>},

    {Group::kMessages, 'q', "quiet", "", "no summary (warnings and errors still go to standard error)", kNone, "",
     setFlag<&Options::quiet>},
    {Group::kMessages, 'v', "verbose", "", "the full summary for every file of a batch, and more detail", kNone, "",
     setFlag<&Options::verbose>},
    {Group::kMessages, '\0', "strict", "",
     "treat clipping, non-finite samples and a truncated input as failures: nothing is written and the exit "
     "status is 6",
     kNone, "", setFlag<&Options::strict>},
    {Group::kMessages, '\0', "version", "", "print the version", kNone, "", setFlag<&Options::version>},
    {Group::kMessages, 'h', "help", "", "show this text", kNone, "", setFlag<&Options::help>},
});

constexpr std::array kGroups = std::to_array<GroupText>({
    {Group::kInputs, "Inputs (WAV, RF64, AIFF or FLAC, mono or stereo)",
     "Each FILE is written to <stem>-wide.<ext> beside it, into --outdir, or to -o. A mono file is fed to both "
     "plug-in inputs and written as a stereo file. Files with more than two channels are refused. \"-\" reads "
     "standard input (once; pipes and FIFOs work) and needs -o. After \"--\" every argument is a file."},
    {Group::kParameters, "Plug-in parameters (values from 0 to 1; unset ones keep the program's values)", ""},
    {Group::kRendering, "Rendering", ""},
    {Group::kOutput, "Output", ""},
    {Group::kMessages, "Messages", ""},
});

constexpr std::array<std::string_view, 2> kSynopsis = {"[options] FILE...", "[options] --demo [-o FOLDER]"};

constexpr std::array<std::pair<std::string_view, std::string_view>, 2> kNotes = {{
    {"Files",
     "Every output is built as a temporary \".<name>.vastrel-partial-*\" file in its target folder (unnamed "
     "where the file system allows) and put in place only when all outputs of that input are complete; a run "
     "finding one left over by a killed run removes it. An output that is a symbolic link, a device or a "
     "folder is refused; no input, output or plot may name the same file as another, in any spelling.\n\n"
     "32-bit integer and 64-bit float inputs are read at full precision and the dry signal passes at full "
     "precision, so --off and --mix 0 give them back bit for bit. Encoded inputs (ADPCM, GSM, u-law, A-law, "
     "MPEG) are written as PCM (24-bit for MPEG, else 16-bit), said in the summary. Into a container of the "
     "input's kind every chunk (every tag, cue point, broadcast extension and unknown chunk) or FLAC block (Vorbis "
     "comments, pictures) goes as it is; into another kind, tags, broadcast, cue and instrument data go where "
     "it holds them, and what is dropped is named in a warning. Headers that streaming writers leave "
     "(sizes 0 or unknown, RF64 without sizes) are read to the end of the file or stream. Summaries and "
     "counts, loudness (EBU R128: integrated LUFS, loudness range, true peak) included, are measured on the "
     "samples as written."},
    {"Exit status",
     "0 done, 2 bad command line, 3 input file, 4 plug-in binary, 5 output file, 6 a warning under --strict, "
     "7 some files of a batch failed, 1 anything else."},
}};

const OptionRow* findLong(std::string_view name) {
  for (const OptionRow& row : kOptions) {
    if (!row.longName.empty() && row.longName == name) return &row;
  }
  return nullptr;
}

const OptionRow* findShort(char name) {
  for (const OptionRow& row : kOptions) {
    if (row.shortName != '\0' && row.shortName == name) return &row;
  }
  return nullptr;
}

[[noreturn]] void unknownOption(const std::string& option, const std::string& arg) {
  usageError("unknown option",
             (option == arg ? option : option + " in " + arg) + " (vastrel-render --help lists the options)");
}

void applyValue(Options& options, const OptionRow& row, const std::string& name, const std::string& value) {
  if (row.takesPath() && value.empty()) usageError(name + " needs a path", "\"\"");
  row.apply(options, name, value);
}

/// One argument that starts with "-" (not "-" or "--" alone); `next` is the index of the
/// argument after it and moves past a value taken from there.
void parseOption(Options& options, const std::vector<std::string>& args, std::size_t& next) {
  const std::string& arg = args[next - 1];
  auto valueAfter = [&](const std::string& name) -> const std::string& {
    if (next >= args.size()) usageError(name + " needs a value", arg);
    return args[next++];
  };
  if (arg.starts_with("--")) {
    // "--size 0.7" and "--size=0.7".
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionRow* row = findLong(std::string_view(name).substr(2));
    if (row == nullptr) unknownOption(name, arg);
    if (!row->takesValue()) {
      if (equals != std::string::npos) usageError(name + " takes no value", arg);
      row->apply(options, name, {});
      return;
    }
    applyValue(options, *row, name, equals != std::string::npos ? arg.substr(equals + 1) : valueAfter(name));
    return;
  }
  // Short options, any number of flags together ("-qy"); one that takes a value ends the group,
  // with the rest of the argument as its value ("-j4") or else the next argument.
  for (std::size_t i = 1; i < arg.size(); ++i) {
    const std::string name{'-', arg[i]};
    const OptionRow* row = findShort(arg[i]);
    if (row == nullptr) unknownOption(name, arg);
    if (!row->takesValue()) {
      row->apply(options, name, {});
      continue;
    }
    applyValue(options, *row, name, i + 1 < arg.size() ? arg.substr(i + 1) : valueAfter(name));
    return;
  }
}

// Takes the options by reference because it also rewrites one case, an output of /dev/null. The
// order of the tests matters, since later ones rely on what earlier ones refused or changed.
void checkCombinations(Options& options) {
  // Help and version win over conflicts, so "--help -q -v" still shows the help.
  if (options.help || options.version) return;
  if (options.floatSamples && options.bits) usageError("--float and --bits exclude each other", "--bits");
  // Without --format there is no container to judge yet, so the test is skipped.
  if (options.floatSamples && options.format && !containerHoldsFloat(*options.format)) {
    usageError(containerName(*options.format) + " cannot hold float samples",
               "--float --format " + containerExtension(*options.format));
  }
  if (options.quiet && options.verbose) usageError("-q and -v exclude each other", "-v");
  // Rewritten before the tests on the output name: "-o /dev/null" then passes as --null and works
  // with several inputs, while "--null -o out.wav" is refused just below. An unset output compares
  // unequal and is left alone.
  if (options.output == "/dev/null") {
    options.discard = true;
    options.output.reset();
  }
  if (options.discard && options.output) usageError("--null writes no audio, so it takes no -o", *options.output);
  if (options.outdir && options.output)
    usageError("-o names one output, --outdir a folder for many: not both", *options.output);
  int stdinCount = 0;
  // The comparison adds 0 or 1 per input.
  for (const auto& input : options.inputs) stdinCount += input == "-";
  if (stdinCount > 1) usageError("standard input can be read only once", "-");
  if (options.inputs.empty()) {
    if (options.demo) {
      // The demo reads the -o value as its folder, so "-" has no meaning there.
      if (options.output == "-") usageError("the demo writes a folder, not standard output", "-o -");
      if (options.outdir) usageError("the demo takes its folder with -o", "--outdir");
      return;
    }
    // Without this, a forgotten input name would turn the intended output into a demo folder.
    if (options.output || options.plot || options.outdir || options.discard) {
      usageError("no input file (the demo needs --demo)", options.output.value_or(options.plot.value_or("--null")));
    }
    // Reached when nothing on the command line hints at an intended render, so the message can
    // offer both ways to go on.
    usageError("no input file (give FILE..., or --demo for the built-in demo)", "vastrel-render --help");
  }
  if (options.demo) usageError("--demo renders its own signal and takes no input file", options.inputs.front());
  // One output or picture name cannot serve several inputs, as they would all write to the same
  // file.
  if (options.inputs.size() > 1) {
    if (options.output) usageError("-o names one output; use --outdir for several inputs", *options.output);
    if (options.plot) usageError("--plot draws one file; give one input with it", *options.plot);
  }
  // Output names are otherwise built from the input's own name, so even --outdir does not help
  // here. Since -o was refused above for several inputs, standard input can join a batch only with
  // --null.
  if (stdinCount == 1 && !options.output && !options.discard) {
    usageError("standard input has no name to derive an output from: give -o", "-");
  }
}

}  // namespace

const CommandText& commandText() {
  static const CommandText kText = {
      "vastrel-render",
      "render audio files through the Vastrel stereo widener",
      kSynopsis,
      "Runs audio files through the Vastrel plug-in binary, the way a host does, writes the widened files and "
      "prints what happened to the stereo field.\n\n"
      "Short options can be given together: -qy is -q -y. A value follows its option as the next argument, "
      "after \"=\" (--size=0.7) or, for a short option, joined to it (-j4).",
      kGroups,
      kOptions,
      kNotes,
  };
  return kText;
}

Options parseOptions(const std::vector<std::string>& args) {
  Options options;
  bool onlyFiles = false;
  for (std::size_t i = 0; i < args.size();) {
    const std::string& arg = args[i++];
    if (onlyFiles || arg.empty() || arg[0] != '-' || arg == "-") {
      if (arg.empty()) usageError("an input needs a path", "\"\"");
      options.inputs.push_back(arg);
    } else if (arg == "--") {
      onlyFiles = true;
    } else {
      parseOption(options, args, i);
    }
  }
  checkCombinations(options);
  return options;
}

std::string versionText() { return "vastrel-render " VASTREL_RENDER_VERSION "\n"; }

namespace {

constexpr std::size_t kHelpWidth = 79;
constexpr std::size_t kHelpColumn = 20;  // where option descriptions start

/// Appends `text` wrapped to kHelpWidth, every line indented by `indent`; the first line
/// continues what `out` already holds on its last line.
void appendWrapped(std::string& out, std::string_view text, std::size_t indent) {
  std::size_t column = out.size() - (out.rfind('\n') == std::string::npos ? 0 : out.rfind('\n') + 1);
  bool first = true;
  while (!text.empty()) {
    const std::size_t space = text.find(' ');
    const std::string_view word = text.substr(0, space);
    text = space == std::string_view::npos ? std::string_view() : text.substr(space + 1);
    if (!first && column + 1 + word.size() > kHelpWidth) {
      out += '\n';
      out.append(indent, ' ');
      column = indent;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out += word;
    column += word.size();
    first = false;
  }
  out += '\n';
}

void appendParagraphs(std::string& out, std::string_view text, std::size_t indent) {
  while (!text.empty()) {
    const std::size_t end = text.find("\n\n");
    out.append(indent, ' ');
    appendWrapped(out, text.substr(0, end), indent);
    if (end == std::string_view::npos) break;
    out += '\n';
    text = text.substr(end + 2);
  }
}

}  // namespace

std::string optionLabel(const OptionRow& row) {
  std::string label;
  if (row.shortName != '\0') label.append("-").push_back(row.shortName);
  if (!row.longName.empty()) label.append(label.empty() ? "--" : ", --").append(row.longName);
  if (row.takesValue()) label.append(" ").append(row.valueName);
  return label;
}

std::string helpText() {
  const CommandText& text = commandText();
  std::string out;
  for (std::size_t i = 0; i < text.synopsis.size(); ++i) {
    out.append(i == 0 ? "Usage: " : "       ").append(text.name).append(" ").append(text.synopsis[i]).append("\n");
  }
  out += '\n';
  appendParagraphs(out, text.description, 0);
  for (const GroupText& group : text.groups) {
    out.append("\n").append(group.title).append(":\n");
    appendParagraphs(out, group.text, 2);
    for (const OptionRow& row : text.options) {
      if (row.group != group.group) continue;
      std::string line = "  " + optionLabel(row);
      if (line.size() + 2 > kHelpColumn) {
        out += line + "\n";
        line.clear();
      }
      line.resize(kHelpColumn, ' ');
      out += line;
      appendWrapped(out, row.help, kHelpColumn);
    }
  }
  for (const auto& [title, body] : text.notes) {
    out.append("\n").append(title).append(":\n");
    appendParagraphs(out, body, 2);
  }
  return out;
}

}  // namespace vastrel::render

#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/parameters.h"
#include "tools/render/audio_file.h"

namespace vastrel::render {

/// What the command line asked for. Parameters left unset keep the plug-in program's values.
struct Options {
  std::vector<std::string> inputs;    // "-" is standard input
  std::optional<std::string> output;  // "-" is standard output
  std::optional<std::string> outdir;
  std::optional<std::string> plot;
  std::optional<std::string> plugin;
  std::optional<float> size;
  std::optional<float> mix;
  bool off = false;
  std::optional<int> program;
  int blockSize = 512;
  std::optional<Container> format;
  std::optional<int> bits;  // 16, 24 or 32 integer bits
  bool floatSamples = false;
  double gainDb = 0.0;
  bool headroom = false;
  std::optional<double> headroomTp;  // --headroom-tp: the true-peak ceiling, dBTP
  bool dither = true;
  bool discard = false;  // --null or -o /dev/null: statistics and picture only
  bool replace = false;  // -y
  bool force = false;    // audio to standard output even when it is a terminal
  bool demo = false;
  int jobs = 0;  // 0: one per core
  std::optional<double> tailSeconds;
  bool tailAuto = false;
  bool quiet = false;
  bool verbose = false;
  bool strict = false;
  bool help = false;
  bool version = false;
};

inline constexpr int kMinBlockSize = 1;
inline constexpr int kMaxBlockSize = 65536;
inline constexpr double kMaxGainDb = 60.0;
inline constexpr double kMaxHeadroomTpDb = 20.0;
inline constexpr double kMaxTailSeconds = 3600.0;
inline constexpr int kMaxJobs = 256;

/// How a shell completes an option's value.
enum class Completion {
  kNone,    // a number or free text: nothing to offer
  kFile,    // a file name (folders too, to get there)
  kFolder,  // a folder name
  kWords,   // one of OptionRow::words
};

/// The headings options are listed under, in this order.
enum class OptionGroup { kInputs, kParameters, kRendering, kOutput, kMessages };

/// One command-line option. The table of these (options.cpp) is the only place an option is
/// defined: the parser, --help, the manual page and the shell completion are all made from it.
struct OptionRow {
  OptionGroup group;
  char shortName;              // '\0': the long name only
  std::string_view longName;   // without "--"; empty: the short name only
  std::string_view valueName;  // empty: a flag, which takes no value
  std::string_view help;       // one paragraph, wrapped where it is shown
  Completion completion;
  std::string_view words;  // Completion::kWords: the values offered, space-separated
  /// Stores the value (empty for a flag); `name` is the option as it was typed ("-j", "--jobs").
  void (*apply)(Options& options, const std::string& name, const std::string& value);

  bool takesValue() const { return !valueName.empty(); }
  /// A path value is refused when empty before apply sees it.
  bool takesPath() const { return completion == Completion::kFile || completion == Completion::kFolder; }
};

struct GroupText {
  OptionGroup group;
  std::string_view title;
  std::string_view text;  // paragraphs separated by "\n\n"; may be empty
};

/// What --help and the manual page say, options and all.
struct CommandText {
  std::string_view name;                       // the program
  std::string_view summary;                    // one line, the manual page's NAME
  std::span<const std::string_view> synopsis;  // usage lines, after the program name
  std::string_view description;                // paragraphs separated by "\n\n"
  std::span<const GroupText> groups;
  std::span<const OptionRow> options;
  std::span<const std::pair<std::string_view, std::string_view>> notes;  // further sections: title, text
};

/// [any] The command line's whole description; the same for every call.
const CommandText& commandText();

/// [any] Parses the arguments after the program name; throws ToolError with kExitUsage on
/// anything it cannot take at face value.
Options parseOptions(const std::vector<std::string>& args);

/// [any] "-o, --output OUT": how the option is written in --help and the manual page.
std::string optionLabel(const OptionRow& row);

/// [any] Made from commandText(), wrapped for an 80-column terminal.
std::string helpText();
/// [any] "vastrel-render VERSION", one line.
std::string versionText();

}  // namespace vastrel::render

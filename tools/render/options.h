#pragma once

#include <optional>
#include <string>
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
  bool dither = true;
  bool discard = false;  // --null or -o /dev/null: statistics and picture only
  bool replace = false;  // -y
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
inline constexpr double kMaxTailSeconds = 3600.0;
inline constexpr int kMaxJobs = 256;

/// Parses the arguments after the program name; throws ToolError with kExitUsage on anything
/// it cannot take at face value.
Options parseOptions(const std::vector<std::string>& args);

std::string helpText();
std::string versionText();

}  // namespace vastrel::render

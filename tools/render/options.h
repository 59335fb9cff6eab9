#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/parameters.h"

namespace render {

enum class Container { kWav, kAiff, kFlac };

/// What the command line asked for. Parameters left unset keep the plug-in program's values.
struct Options {
  std::optional<std::string> input;
  std::optional<std::string> output;
  std::optional<std::string> plot;
  std::optional<std::string> plugin;
  std::optional<float> size;
  std::optional<float> mix;
  bool off = false;
  std::optional<int> program;
  int blockSize = 512;
  std::optional<Container> format;
  bool floatSamples = false;
  bool help = false;
};

inline constexpr int kMinBlockSize = 1;
inline constexpr int kMaxBlockSize = 65536;
using vastrel::kNumPrograms;

/// Parses the arguments after the program name; throws ToolError with kExitUsage on anything
/// it cannot take at face value.
Options parseOptions(const std::vector<std::string>& args);

std::string helpText();

}  // namespace render

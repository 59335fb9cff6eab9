#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/render/audio_file.h"
#include "tools/render/options.h"
#include "tools/render/stats.h"

namespace render {

/// A fully resolved render: which file to read, what to write where, and how to set the plug-in.
struct RenderJob {
  std::string input;       // the file read
  std::string inputLabel;  // how the summary names it (the demo reads its dry file before it is in place)
  std::string output;
  SampleFormat outputFormat;
  std::optional<std::string> plot;
  std::string plugin;
  std::optional<int> program;
  std::optional<float> size;
  std::optional<float> mix;
  bool off = false;
  int blockSize = 512;
  std::string formatNote;  // set when the input's sample type could not be kept
  std::string plotTitle;   // empty: the input file's name
};

struct RenderReport {
  std::int64_t frames = 0;
  int sampleRate = 0;
  int inputChannels = 0;
  SampleFormat inputFormat;
  std::string effectName;
  int program = 0;
  bool on = true;
  float size = 0.0f;
  float dryWet = 0.0f;
  StereoStats before;
  StereoStats after;
  double monoSumDifference = 0.0;
  std::int64_t clippedSamples = 0;
};

inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 768000;

/// Builds the job for rendering one file: output name and format, plug-in path; refuses an
/// output or plot that would replace the input. Opens the input to learn its format.
RenderJob planFileRender(const Options& options);
/// Copies which plug-in to load and how to set it (program, controls, block size) into `job`.
void applyPluginSettings(const Options& options, RenderJob& job);

/// Runs the job. All outputs appear complete or not at all.
RenderReport renderFile(const RenderJob& job);

void printSummary(std::FILE* out, const RenderJob& job, const RenderReport& report);

/// Throws ToolError (kExitOutput) when `candidate` names the same file as `input`.
void refuseOverwrite(const std::string& input, const std::string& candidate, const std::string& what);

}  // namespace render

#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/loudness.h"
#include "tools/render/options.h"
#include "tools/render/sample_output.h"
#include "tools/render/stats.h"

namespace vastrel::render {

enum class OutputKind { kFile, kStdout, kDiscard };

/// A fully resolved render: which file to read, what to write where, and how to set the plug-in.
struct RenderJob {
  std::string input;                    // the file read ("-": standard input)
  std::string inputLabel;               // how the summary names it
  std::shared_ptr<AudioReader> reader;  // a stream that can be opened only once stays open here
  OutputKind outputKind = OutputKind::kFile;
  std::string output;  // the target file; "-" for standard output; empty for none
  SampleFormat outputFormat;
  std::optional<std::string> plot;
  std::string plugin;
  std::optional<int> program;
  std::optional<float> size;
  std::optional<float> mix;
  bool off = false;
  int blockSize = 512;
  double gainDb = 0.0;
  bool headroom = false;
  std::optional<double> truePeakCeilingDb;  // --headroom-tp: the ceiling for the true peak
  bool dither = true;
  std::optional<double> tailSeconds;
  bool tailAuto = false;
  bool strict = false;
  std::string formatNote;           // set when the input's sample type could not be kept
  std::string plotTitle;            // empty: the input file's name
  std::int64_t expectedFrames = 0;  // from the header; 0 when unknown
  int sampleRate = 0;
};

/// A condition the user must hear about; under --strict it fails the render.
struct Warning {
  std::string text;
  bool strictFailure;  // false for notes such as dropped metadata
};

struct RenderReport {
  std::int64_t frames = 0;
  std::int64_t tailFrames = 0;
  int sampleRate = 0;
  int inputChannels = 0;
  SampleFormat inputFormat;
  std::string effectName;
  int program = 0;
  bool on = true;
  float size = 0.0f;
  float dryWet = 0.0f;
  StereoStats before;
  StereoStats produced;  // what the plug-in gave, before gain, clipping and quantisation
  StereoStats written;   // what the file holds
  Loudness loudnessBefore;
  Loudness loudnessAfter;  // of what the file holds
  double pluginMonoSumDifference = 0.0;
  double fileMonoSumDifference = 0.0;  // against the input times the applied gain
  double gainDb = 0.0;                 // the gain applied in total
  bool headroomApplied = false;
  double renderPeak = 0.0;      // peak before the headroom gain, after --gain
  double renderTruePeak = 0.0;  // the same for the true peak, with --headroom-tp
  bool dithered = false;
  std::int64_t ditheredSamples = 0;
  bool rf64 = false;
  bool fullPrecisionDry = false;
  SampleCount inputNonFinite;
  SampleCount outputNonFinite;
  SampleCount clipped;
  std::int64_t missingFrames = 0;
  std::string headerNote;  // what the input's header got wrong
  std::vector<std::string> droppedMetadata;
  std::vector<Warning> warnings;
  double seconds = 0.0;  // wall-clock time of the render

  bool strictFailure() const;
};

inline constexpr int kMinSampleRate = 8000;
inline constexpr int kMaxSampleRate = 768000;

/// Planning: builds the job for each input file (output names and formats, plug-in path) and
/// refuses any two of inputs, outputs and plots that name one file, outputs that would replace
/// an existing file without -y, symbolic links, devices and folders. Opens each input to learn
/// its format. Throws ToolError for the first input that cannot be planned when `failFast`;
/// otherwise records the error message in `errors` at that input's index and leaves its job
/// empty.
struct Plan {
  std::vector<std::optional<RenderJob>> jobs;
  std::vector<std::optional<std::pair<int, std::string>>> errors;  // exit code and message
};
Plan planRenders(const Options& options);
/// Copies which plug-in to load and how to set it (program, controls, block size, output
/// treatment) into `job`.
void applyPluginSettings(const Options& options, RenderJob& job);

/// Told how far a render has come.
struct ProgressHook {
  virtual ~ProgressHook() = default;
  virtual void begin(std::int64_t totalFrames, int sampleRate) = 0;
  virtual void advance(std::int64_t framesDone) = 0;
  virtual void end() = 0;
};

class PendingFile;

/// Streaming: runs the job. All outputs appear complete or not at all, `alsoCommit` (the demo's
/// dry file) with them; with --strict and a warning, none of them does (see strictFailure()).
RenderReport renderFile(const RenderJob& job, ProgressHook* progress, PendingFile* alsoCommit = nullptr);

/// Summary: the full table for one file.
void printSummary(std::FILE* out, const RenderJob& job, const RenderReport& report, bool verbose);
/// One line for a file of a batch.
std::string summaryLine(const RenderJob& job, const RenderReport& report);
/// The warnings, one line each on `out`.
void printWarnings(std::FILE* out, const RenderJob& job, const RenderReport& report);
std::string settingsLine(const RenderReport& report);
std::string decibels(double amplitude);

}  // namespace vastrel::render

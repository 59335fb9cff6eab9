/*
 * Plans and runs the render of one audio file through a plug-in, then prints a table comparing
 * input and output. Planning probes the input for its format, settles the output format and path,
 * and throws a ToolError for clashing paths before anything is rendered. Rendering opens the input
 * again, sets up the plug-in, and streams chunks through shared buffers while statistics collect
 * in a RenderReport. Outputs are written to pending files and committed at the end, after the
 * audio writer is closed and the plot, if requested, is drawn. The summary reads only the finished
 * job and report.
 */
#include "tools/render/render.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <vector>

#include "tools/render/errors.h"
#include "tools/render/field_recorder.h"
#include "tools/render/pending_file.h"
#include "tools/render/plot.h"
#include "tools/render/plugin_host.h"
#include "tools/render/progress.h"

namespace fs = std::filesystem;

namespace render {
namespace {

// Frames read and written per round trip through libsndfile; the plug-in still gets blocks of
// the requested size.
constexpr std::int64_t kChunkFrames = 16384;

// Case is ignored, so ".AIFF" and ".aif" both give kAiff. An unknown or missing extension gives
// nullopt, which lets the caller fall back to the input's container. The unsigned char parameter
// matters: std::tolower is undefined for negative char values.
std::optional<Container> containerFromExtension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext == ".wav") return Container::kWav;
  if (ext == ".aif" || ext == ".aiff") return Container::kAiff;
  if (ext == ".flac") return Container::kFlac;
  return std::nullopt;
}

bool isFloatSubtype(int subtype) { return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE; }

// An explicit format option beats the output name's extension, which beats the input's container.
// The sample type is kept unless float is requested or the container refuses it. `note` is written
// only in that last case.
SampleFormat chooseOutputFormat(const Options& options, SampleFormat input, int rate, std::string& note) {
  SampleFormat out = input;
  if (options.format) {
    out.container = *options.format;
  } else if (options.output) {
    out.container = containerFromExtension(*options.output).value_or(input.container);
  }
  if (options.floatSamples) out.subtype = SF_FORMAT_FLOAT;
  if (canWrite(out, rate)) return out;
  const int wanted = out.subtype;
  // The second attempt changes the sample type alone, so if it fails too, the container cannot be
  // written at this rate even with 24-bit samples, and the render is refused.
  out.subtype = SF_FORMAT_PCM_24;
  if (!canWrite(out, rate)) {
    throw ToolError(kExitOutput, "cannot write " + containerName(out.container) + " at " + std::to_string(rate) + " Hz",
                    options.output.value_or(*options.input));
  }
  note = containerName(out.container) + (isFloatSubtype(wanted) ? " holds no float samples" : " cannot hold " + subtypeName(wanted)) +
         ", written as 24-bit";
  return out;
}

// Appending instead of `"." + s`, which GCC 12 misreports under -Wrestrict.
std::string dotted(const std::string& extension) { return std::string(".").append(extension); }

// Keeps the input's own extension, spelling included, while the container stays the same:
// "a/take.1.wav" becomes "a/take.1-wide.wav". A changed container, or an input without an
// extension, takes the container's usual one.
std::string defaultOutputPath(const std::string& input, Container inContainer, Container outContainer) {
  const fs::path in(input);
  std::string ext = in.extension().string();
  if (outContainer != inContainer || ext.empty()) ext = dotted(containerExtension(outContainer));
  return (in.parent_path() / (in.stem().string() + "-wide" + ext)).string();
}

// Both limits are inclusive. Planning and renderFile each call this, because each opens the input
// for itself.
void checkSampleRate(int rate, const std::string& path) {
  if (rate < kMinSampleRate || rate > kMaxSampleRate) {
    throw ToolError(kExitInput,
                    "sample rate " + std::to_string(rate) + " Hz is outside what the plug-in serves (" +
                        std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz)",
                    path);
  }
}

void refuseFolder(const std::string& path) {
  std::error_code error;
  // With the error_code overload, a path that does not exist yet yields false instead of an
  // exception, so a new output name passes.
  if (fs::is_directory(path, error)) throw ToolError(kExitOutput, "output is a folder", path);
}

/// The plot and the audio output are both new files, so stat cannot compare them; their paths can.
void refuseSamePath(const std::string& output, const std::string& plot) {
  std::error_code error;
  // weakly_canonical accepts paths whose last parts do not exist, where canonical would fail on an
  // output that is still to be created.
  if (fs::weakly_canonical(output, error) == fs::weakly_canonical(plot, error)) {
    throw ToolError(kExitUsage, "the plot and the audio output are the same file", plot);
  }
}

// Everything except float and double counts as integer here, so compressed sample types are
// included in the clipping count too.
bool isIntegerSubtype(int subtype) { return !isFloatSubtype(subtype); }

// Counts samples, not frames: a frame with both channels over adds 2. Exactly 1.0 is not over, and
// NaN compares false, so it is not counted.
std::int64_t countOverFullScale(const std::vector<float>& left, const std::vector<float>& right, std::int64_t n) {
  std::int64_t count = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    count += std::fabs(left[static_cast<std::size_t>(i)]) > 1.0f;
    count += std::fabs(right[static_cast<std::size_t>(i)]) > 1.0f;
  }
  return count;
}

/// Sets the plug-in up as a host restoring a session would: the rate and block size first, then
/// the program (which also makes the delay times follow this rate), then the explicit values.
void preparePlugin(PluginHost& host, const RenderJob& job, float rate, RenderReport& report) {
  host.open(rate, job.blockSize);
  const int program = job.program.value_or(host.currentProgram());
  // The program is selected even when the job names none; the current one is then chosen again, so
  // that its delay times still follow the new rate.
  host.selectProgram(program);
  if (job.off) host.setParameter(0, 0.0f);
  if (job.size) host.setParameter(1, *job.size);
  if (job.mix) host.setParameter(2, *job.mix);
  // Read back from the plug-in after the settings are applied, so the report shows the values it
  // holds rather than those requested.
  report.effectName = host.effectName();
  report.program = host.currentProgram();
  report.on = host.getParameter(0) != 0.0f;
  report.size = host.getParameter(1);
  report.dryWet = host.getParameter(2);
  host.start();
}

// The other three vectors take their size from inLeft, which works because members are initialised
// in declaration order; inLeft must stay first.
struct Buffers {
  explicit Buffers(std::int64_t frames)
      : inLeft(static_cast<std::size_t>(frames)), inRight(inLeft.size()), outLeft(inLeft.size()), outRight(inLeft.size()) {}
  std::vector<float> inLeft;
  std::vector<float> inRight;
  std::vector<float> outLeft;
  std::vector<float> outRight;
};

// Splits a chunk into plug-in blocks, the last one possibly short: 1000 frames at block size 512
// give calls of 512 and 488. blockSize must be positive or the loop never advances, and `frames`
// must not exceed the buffers' size.
void processChunk(PluginHost& host, Buffers& b, std::int64_t frames, int blockSize) {
  for (std::int64_t done = 0; done < frames; done += blockSize) {
    const auto n = static_cast<int>(std::min<std::int64_t>(blockSize, frames - done));
    const auto at = static_cast<std::size_t>(done);
    host.process(&b.inLeft[at], &b.inRight[at], &b.outLeft[at], &b.outRight[at], n);
  }
}

std::string settingsLine(const RenderReport& report) {
  // snprintf cuts the text at 159 characters, so a very long effect name shortens the line instead
  // of overrunning the buffer.
  char text[160];
  std::snprintf(text, sizeof text, "%s, program %d, %s, Size %.2f, Dry/Wet %.2f", report.effectName.c_str(),
                report.program, report.on ? "on" : "off", report.size, report.dryWet);
  return text;
}

std::string decibels(double amplitude) {
  const double db = toDecibels(amplitude);
  if (std::isinf(db)) return "-inf";
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", db);
  return text;
}

// The square root turns a power into the amplitude that decibels() expects: a power of 0.25 is
// shown as an amplitude of 0.5 would be.
std::string powerDecibels(double power) { return decibels(std::sqrt(power)); }

std::string correlationText(double value) {
  if (std::isnan(value)) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%+.3f", value);
  return text;
}

void printRow(std::FILE* out, const char* label, const std::string& before, const std::string& after) {
  std::fprintf(out, "  %-22s %10s %10s\n", label, before.c_str(), after.c_str());
}

std::string describeFormat(SampleFormat format) { return containerName(format.container) + " " + subtypeName(format.subtype); }

}  // namespace

// Both stat calls must succeed for a refusal, so a candidate that does not exist yet passes.
void refuseOverwrite(const std::string& input, const std::string& candidate, const std::string& what) {
  struct stat a {};
  struct stat b {};
  // Same device and inode also catches another spelling of the path, a symlink and a hard link.
  if (stat(input.c_str(), &a) == 0 && stat(candidate.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino) {
    throw ToolError(kExitOutput, what + " would overwrite the input", candidate);
  }
}

// options.input must be set. The output format is chosen before the path, since the default name
// takes its extension from the chosen container.
RenderJob planFileRender(const Options& options) {
  RenderJob job;
  job.input = *options.input;
  job.inputLabel = job.input;
  SampleFormat inputFormat;
  int rate = 0;
  {
    // The probe lives only in this block, so the input is closed again before the paths are
    // checked.
    AudioReader probe(job.input);
    inputFormat = probe.format();
    rate = probe.sampleRate();
  }
  checkSampleRate(rate, job.input);
  job.outputFormat = chooseOutputFormat(options, inputFormat, rate, job.formatNote);
  job.output = options.output.value_or(defaultOutputPath(job.input, inputFormat.container, job.outputFormat.container));
  refuseFolder(job.output);
  refuseOverwrite(job.input, job.output, "output");
  if (options.plot) {
    refuseOverwrite(job.input, *options.plot, "plot");
    refuseSamePath(job.output, *options.plot);
    job.plot = options.plot;
  }
  applyPluginSettings(options, job);
  return job;
}

// Program, size and mix stay empty when not given; preparePlugin then leaves the plug-in's own
// values in place.
void applyPluginSettings(const Options& options, RenderJob& job) {
  job.plugin = options.plugin.value_or(defaultPluginPath());
  job.program = options.program;
  job.size = options.size;
  job.mix = options.mix;
  job.off = options.off;
  job.blockSize = options.blockSize;
}

namespace {

/// Reads, processes, measures and writes the whole file, chunk by chunk.
void streamAudio(AudioReader& reader, PluginHost& host, AudioWriter& writer, const RenderJob& job,
                 RenderReport& report, FieldRecorder* field) {
  // Rounds the chunk down to whole blocks, but never below one: block size 512 gives 16384 frames,
  // 1000 gives 16000, and 20000 gives 20000. A full chunk therefore never ends in a short block.
  const std::int64_t chunk = std::max<std::int64_t>(1, kChunkFrames / job.blockSize) * job.blockSize;
  Buffers b(chunk);
  MonoSumCheck monoSum;
  Progress progress(reader.frames(), reader.sampleRate());
  const bool countClipping = isIntegerSubtype(job.outputFormat.subtype);
  for (std::int64_t n; (n = reader.read(b.inLeft.data(), b.inRight.data(), chunk)) > 0;) {
    processChunk(host, b, n, job.blockSize);
    report.before.add(b.inLeft.data(), b.inRight.data(), n);
    report.after.add(b.outLeft.data(), b.outRight.data(), n);
    monoSum.add(b.inLeft.data(), b.inRight.data(), b.outLeft.data(), b.outRight.data(), n);
    if (field != nullptr) field->add(b.inLeft.data(), b.inRight.data(), b.outLeft.data(), b.outRight.data(), n);
    // Integer outputs only, as float samples can hold values beyond full scale.
    if (countClipping) report.clippedSamples += countOverFullScale(b.outLeft, b.outRight, n);
    writer.write(b.outLeft.data(), b.outRight.data(), n);
    // Added before the progress call, which takes the running total and not an increment.
    report.frames += n;
    progress.update(report.frames);
  }
  progress.finish();
  report.monoSumDifference = monoSum.largestDifference();
}

// Runs after streaming, when the correlations cover the whole file. The field is finished before
// it is drawn, and the PNG goes into the pending file, which the caller commits.
void writePlot(PendingFile& file, FieldRecorder& field, const RenderJob& job, const RenderReport& report) {
  field.finish();
  const std::string title = job.plotTitle.empty() ? fs::path(job.inputLabel).filename().string() : job.plotTitle;
  const PlotCaptions captions{title, settingsLine(report), report.before.correlation(), report.after.correlation()};
  const PlotFonts fonts = findPlotFonts();
  // A picture without labels is still worth having, but the user should know why it has none.
  if (!fonts.regular) {
    std::fprintf(stderr, "vastrel-render: no font found through fontconfig, plot without labels: %s\n",
                 file.target().c_str());
  }
  const auto png = encodePng(drawFieldPlot(field, captions, fonts));
  file.writeAll(png.data(), png.size());
}

}  // namespace

// The plug-in and the writer are closed and the plot is written before the first commit, so an
// exception in any of those steps leaves both outputs uncommitted.
RenderReport renderFile(const RenderJob& job) {
  RenderReport report;
  AudioReader reader(job.input);
  checkSampleRate(reader.sampleRate(), job.inputLabel);
  report.sampleRate = reader.sampleRate();
  report.inputChannels = reader.channels();
  report.inputFormat = reader.format();

  PluginHost host(job.plugin);
  preparePlugin(host, job, static_cast<float>(reader.sampleRate()), report);

  // Both outputs are claimed before the first block, so a folder that takes no new file fails
  // the render before any work is done.
  PendingFile audioFile(job.output);
  std::optional<PendingFile> plotFile;
  if (job.plot) plotFile.emplace(*job.plot);
  // The writer uses audioFile's descriptor. Being declared later, it is destroyed first, so the
  // descriptor's owner outlives it even when an exception unwinds.
  AudioWriter writer(audioFile.fd(), job.output, job.outputFormat, reader.sampleRate());
  std::optional<FieldRecorder> field;
  if (job.plot) field.emplace(reader.frames(), reader.sampleRate());

  // A null field pointer tells streamAudio to skip recording for the plot.
  streamAudio(reader, host, writer, job, report, field ? &*field : nullptr);
  host.close();
  writer.close();
  if (plotFile) writePlot(*plotFile, *field, job, report);
  audioFile.commit();
  if (plotFile) plotFile->commit();
  return report;
}

void printSummary(std::FILE* out, const RenderJob& job, const RenderReport& report) {
  // A rate of 0 gives a duration of 0 instead of a division by zero; 24000 frames at 48000 Hz give
  // 0.500 s.
  const double seconds = report.sampleRate > 0 ? static_cast<double>(report.frames) / report.sampleRate : 0.0;
  std::fprintf(out, "vastrel-render: %s -> %s\n", job.inputLabel.c_str(), job.output.c_str());
  std::fprintf(out, "  plug-in    %s (%s), block %d\n", settingsLine(report).c_str(), job.plugin.c_str(), job.blockSize);
  std::fprintf(out, "  duration   %.3f s (%lld frames at %d Hz)\n", seconds, static_cast<long long>(report.frames),
               report.sampleRate);
  std::fprintf(out, "  input      %s, %s\n", describeFormat(report.inputFormat).c_str(),
               report.inputChannels == 1 ? "mono (fed to both inputs, written as stereo)" : "stereo");
  std::fprintf(out, "  output     %s, stereo%s%s\n", describeFormat(job.outputFormat).c_str(),
               job.formatNote.empty() ? "" : " - ", job.formatNote.c_str());
  // Uses the same column widths as printRow, so the headings line up with the rows; change both
  // together.
  std::fprintf(out, "\n  %-22s %10s %10s\n", "", "input", "output");
  printRow(out, "peak L (dBFS)", decibels(report.before.peakLeft()), decibels(report.after.peakLeft()));
  printRow(out, "peak R (dBFS)", decibels(report.before.peakRight()), decibels(report.after.peakRight()));
  printRow(out, "RMS L (dBFS)", decibels(report.before.rmsLeft()), decibels(report.after.rmsLeft()));
  printRow(out, "RMS R (dBFS)", decibels(report.before.rmsRight()), decibels(report.after.rmsRight()));
  // Mid and side are powers, not amplitudes, so they go through powerDecibels.
  printRow(out, "mid energy (dBFS)", powerDecibels(report.before.midPower()), powerDecibels(report.after.midPower()));
  printRow(out, "side energy (dBFS)", powerDecibels(report.before.sidePower()), powerDecibels(report.after.sidePower()));
  printRow(out, "L/R correlation", correlationText(report.before.correlation()), correlationText(report.after.correlation()));
  std::fprintf(out, "\n  mono sum L+R, largest |input - output|: %.3g (%s dBFS)\n", report.monoSumDifference,
               decibels(report.monoSumDifference).c_str());
  if (report.clippedSamples > 0) {
    std::fprintf(out, "  warning: %lld samples went over full scale and were clipped in the output\n",
                 static_cast<long long>(report.clippedSamples));
  }
  if (job.plot) std::fprintf(out, "  plot       %s\n", job.plot->c_str());
}

}  // namespace render

// Summary: what a render did, on stdout; its warnings on stderr.
#include <cmath>
#include <filesystem>

#include "tools/render/render.h"

namespace vastrel::render {
namespace {

// Takes a mean square. The root turns it into an amplitude, so the factor of 20 in decibels()
// fits: a power of 0.25 becomes 0.5 and prints as -6.0.
std::string powerDecibels(double power) { return decibels(std::sqrt(power)); }

// NaN means that the correlation is undefined, as with a silent channel, which is not the same as
// a correlation of zero. Other values carry their sign, so 0.5 prints as +0.500.
std::string correlationText(double value) {
  if (std::isnan(value)) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, "%+.3f", value);
  return text;
}

std::string describeFormat(SampleFormat format) {
  return containerName(format.container) + " " + subtypeName(format.subtype);
}

// The format must consume exactly one double. Text beyond 63 characters is cut off.
std::string number(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string loudnessText(double lufs) { return std::isfinite(lufs) ? number("%.1f", lufs) : "-inf"; }

std::string frameCount(std::int64_t frames) { return std::to_string(frames) + (frames == 1 ? " frame" : " frames"); }

/// How many times faster than real time; for a render too short to time, or of no audio, what
/// can be said instead.
std::string speedText(double audioSeconds, double wallSeconds) {
  if (audioSeconds <= 0.0) return "no audio";
  if (wallSeconds <= 0.0) return "too quick to time";
  const double speed = audioSeconds / wallSeconds;
  return number(speed >= 10.0 ? "%.0f x real time" : speed >= 0.1 ? "%.1f x real time" : "%.3f x real time", speed);
}

// Decides whether the plug-in's own levels get a column beside the file's. Rounding and dither
// alone do not count. The exact comparison with 0.0 works because a gain of 0 dB becomes a factor
// of 1, whose logarithm is exactly 0.
bool fileDiffersFromPlugin(const RenderReport& report) {
  return report.clipped.count > 0 || report.outputNonFinite.count > 0 || report.gainDb != 0.0;
}

std::string outputName(const RenderJob& job) {
  switch (job.outputKind) {
    case OutputKind::kStdout:
      return "standard output";
    case OutputKind::kDiscard:
      return "(no audio file)";
    case OutputKind::kFile:
      break;
  }
  return job.output;
}

std::string outputDetails(const RenderJob& job, const RenderReport& report) {
  std::string text = describeFormat(job.outputFormat) + ", stereo";
  const std::int64_t bytes = report.frames * bytesPerStereoFrame(job.outputFormat.subtype);
  if (job.outputFormat.container == Container::kWav && bytes > (std::int64_t{1} << 32) - (std::int64_t{1} << 20))
    text += " (RF64)";
  if (pcmBits(job.outputFormat.subtype) > 0) {
    // report.dithered is true only if at least one sample really got dither. Dither that was asked
    // for but never needed therefore gets the middle text, and the last one is for renders without
    // dither.
    text += report.dithered ? ", TPDF dither" : job.dither ? ", every sample kept exactly" : ", rounded to nearest";
  }
  if (!job.formatNote.empty()) text += " - " + job.formatNote;
  return text;
}

}  // namespace

// NaN has to be tested first: it also fails the amplitude > 0.0 test below and would otherwise be
// printed as silence.
std::string decibels(double amplitude) {
  if (std::isnan(amplitude)) return "nan";
  if (std::isinf(amplitude)) return "+inf";
  if (!(amplitude > 0.0)) return "-inf";
  const double db = 20.0 * std::log10(amplitude);
  // Over full scale is what a reader must not miss: it carries its sign.
  return number(db >= 0.05 ? "%+.1f" : "%.1f", db);
}

std::string settingsLine(const RenderReport& report) {
  char text[160];
  // A value that rounds to zero is shown as 0.00, never as "-0.00".
  const auto shown = [](float v) { return std::fabs(v) < 0.005f ? 0.0 : static_cast<double>(v); };
  std::snprintf(text, sizeof text, "%s, program %d, %s, Size %.2f, Dry/Wet %.2f", report.effectName.c_str(),
                report.program, report.on ? "on" : "off", shown(report.size), shown(report.dryWet));
  return text;
}

void printSummary(std::FILE* out, const RenderJob& job, const RenderReport& report, bool verbose) {
  const double seconds = report.sampleRate > 0 ? static_cast<double>(report.frames) / report.sampleRate : 0.0;
  std::fprintf(out, "vastrel-render: %s -> %s\n", job.inputLabel.c_str(), outputName(job).c_str());
  std::fprintf(out, "  plug-in    %s (%s), block %d\n", settingsLine(report).c_str(), job.plugin.c_str(),
               job.blockSize);
  std::fprintf(out, "  duration   %.3f s (%s at %d Hz)\n", seconds, frameCount(report.frames).c_str(),
               report.sampleRate);
  if (report.tailFrames > 0) {
    std::fprintf(out, "  tail       %.3f s (%s) past the end of the input\n",
                 static_cast<double>(report.tailFrames) / report.sampleRate, frameCount(report.tailFrames).c_str());
  }
  std::fprintf(out, "  input      %s, %s\n", describeFormat(report.inputFormat).c_str(),
               report.inputChannels == 1 ? "mono (fed to both inputs, written as stereo)" : "stereo");
  std::fprintf(out, "  output     %s\n", outputDetails(job, report).c_str());
  if (report.gainDb != 0.0 || job.headroom) {
    std::string why = job.truePeakCeilingDb ? "--headroom-tp " + number("%.1f", *job.truePeakCeilingDb) +
                                                  ": the render's true peak was " + decibels(report.renderTruePeak) +
                                                  " dBTP, its peak " + decibels(report.renderPeak) + " dBFS"
                      : job.headroom ? "--headroom: the render peaked at " + decibels(report.renderPeak) + " dBFS"
                                     : "--gain";
    if (job.headroom && !report.headroomApplied) why += ", no reduction needed";
    std::fprintf(out, "  gain       %s dB (%s)\n", number("%+.2f", report.gainDb).c_str(), why.c_str());
  }
  const bool third = fileDiffersFromPlugin(report);
  std::fprintf(out, "\n  %-22s %10s %10s%s\n", "", "input", "output", third ? "    plug-in" : "");
  auto row = [&](const char* label, auto value) {
    std::fprintf(out, "  %-22s %10s %10s", label, value(report.before).c_str(), value(report.written).c_str());
    if (third) std::fprintf(out, " %10s", value(report.produced).c_str());
    std::fputc('\n', out);
  };
  row("peak L (dBFS)", [](const StereoStats& s) { return decibels(s.peakLeft()); });
  row("peak R (dBFS)", [](const StereoStats& s) { return decibels(s.peakRight()); });
  row("RMS L (dBFS)", [](const StereoStats& s) { return decibels(s.rmsLeft()); });
  row("RMS R (dBFS)", [](const StereoStats& s) { return decibels(s.rmsRight()); });
  row("mid energy (dBFS)", [](const StereoStats& s) { return powerDecibels(s.midPower()); });
  row("side energy (dBFS)", [](const StereoStats& s) { return powerDecibels(s.sidePower()); });
  row("L/R correlation", [](const StereoStats& s) { return correlationText(s.correlation()); });
  // Loudness is measured on the input and the file only.
  auto loudnessRow = [&](const char* label, auto value) {
    std::fprintf(out, "  %-22s %10s %10s\n", label, value(report.loudnessBefore).c_str(),
                 value(report.loudnessAfter).c_str());
  };
  loudnessRow("loudness (LUFS)", [](const Loudness& l) { return loudnessText(l.integratedLufs); });
  loudnessRow("loudness range (LU)", [](const Loudness& l) { return number("%.1f", l.rangeLu); });
  loudnessRow("true peak (dBTP)", [](const Loudness& l) { return decibels(l.truePeak); });
  std::fprintf(out, "\n  mono sum L+R, largest |input - output|: %.3g (%s dBFS) in the file%s\n",
               report.fileMonoSumDifference, decibels(report.fileMonoSumDifference).c_str(),
               report.gainDb != 0.0 ? " (against the input times the gain)" : "");
  std::fprintf(out, "  %*s%.3g (%s dBFS) from the plug-in\n", 41, "", report.pluginMonoSumDifference,
               decibels(report.pluginMonoSumDifference).c_str());
  if (!report.warnings.empty()) {
    std::fprintf(out, "  warnings   %zu (on standard error)\n", report.warnings.size());
  }
  if (job.plot) std::fprintf(out, "  plot       %s\n", job.plot->c_str());
  if (verbose) {
    std::fprintf(out, "  dry path   %s\n",
                 report.fullPrecisionDry ? "full precision (64-bit)" : "as the plug-in gave it");
    std::fprintf(out, "  metadata   %s\n",
                 report.droppedMetadata.empty() ? "all carried" : "some not carried (see warnings)");
    std::fprintf(out, "  time       %.3f s (%s)\n", report.seconds, speedText(seconds, report.seconds).c_str());
  }
}

// Condenses a render to one line without a newline, which the caller has to add. The peak is that
// of the louder channel in the written file, and the correlation goes from the input to the file.
std::string summaryLine(const RenderJob& job, const RenderReport& report) {
  const double seconds = report.sampleRate > 0 ? static_cast<double>(report.frames) / report.sampleRate : 0.0;
  std::string line = job.inputLabel + " -> " + outputName(job) + ": " + number("%.2f s", seconds) + ", peak " +
                     decibels(std::max(report.written.peakLeft(), report.written.peakRight())) + " dBFS, correlation " +
                     correlationText(report.before.correlation()) + " -> " +
                     correlationText(report.written.correlation()) + ", mono sum error " +
                     decibels(report.fileMonoSumDifference) + " dBFS";
  if (report.gainDb != 0.0) line += ", gain " + number("%+.2f", report.gainDb) + " dB";
  if (!report.warnings.empty()) line += ", " + std::to_string(report.warnings.size()) + " warning(s)";
  return line;
}

// Repeats the input's name on every line, so a warning can still be matched to its file when
// several renders share the stream.
void printWarnings(std::FILE* out, const RenderJob& job, const RenderReport& report) {
  for (const Warning& warning : report.warnings) {
    std::fprintf(out, "vastrel-render: warning: %s: %s\n", job.inputLabel.c_str(), warning.text.c_str());
  }
}

}  // namespace vastrel::render

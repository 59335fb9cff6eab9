// Streaming: reads, processes, measures and writes one file, chunk by chunk, and commits its
// outputs only when every one of them is complete.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "engine/parameters.h"
#include "tools/render/errors.h"
#include "tools/render/field_recorder.h"
#include "tools/render/pending_file.h"
#include "tools/render/plot.h"
#include "tools/render/plugin_host.h"
#include "tools/render/render.h"

namespace fs = std::filesystem;

namespace vastrel::render {
namespace {

// Frames read and written per round trip through libsndfile; the plug-in still gets blocks of
// the requested size.
constexpr std::int64_t kChunkFrames = 16384;

// --headroom brings the peak to this level: a tenth of a decibel below full scale, which also
// leaves a 16-bit file room for its dither.
constexpr double kHeadroomCeilingDb = -0.1;

// Vastrel's delay lines at a Size, for --tail auto when the binary does not report its tail:
// the longest line is the base time (Size * 0.1 s + 15 ms) times 1.18 cubed, and the LFO moves
// the read point by less than the few extra milliseconds allowed here.
constexpr double kLineBaseSeconds = 0.015;
constexpr double kLineSecondsPerSize = 0.1;
constexpr double kLineSpreadCubed = 1.18 * 1.18 * 1.18;
constexpr double kTailMarginSeconds = 0.005;

double fromDecibels(double db) { return std::pow(10.0, db / 20.0); }

/// Sets the plug-in up as a host restoring a session would: the rate and block size first, then
/// the program (which also makes the delay times follow this rate), then the explicit values.
void preparePlugin(PluginHost& host, const RenderJob& job, float rate, RenderReport& report) {
  host.open(rate, job.blockSize);
  const int program = job.program.value_or(host.currentProgram());
  host.selectProgram(program);
  if (job.off) host.setParameter(kParamOnOff, 0.0f);
  if (job.size) host.setParameter(kParamSize, *job.size);
  if (job.mix) host.setParameter(kParamDryWet, *job.mix);
  report.effectName = host.effectName();
  report.program = host.currentProgram();
  report.on = host.getParameter(kParamOnOff) != 0.0f;
  report.size = host.getParameter(kParamSize);
  report.dryWet = host.getParameter(kParamDryWet);
  host.start();
}

std::int64_t tailFrames(const RenderJob& job, PluginHost& host, const RenderReport& report) {
  if (job.tailSeconds) return std::llround(*job.tailSeconds * report.sampleRate);
  if (!job.tailAuto) return 0;
  if (const std::int64_t reported = host.tailSize(); reported > 0) return reported;
  const double longest = (report.size * kLineSecondsPerSize + kLineBaseSeconds) * kLineSpreadCubed + kTailMarginSeconds;
  return std::llround(longest * report.sampleRate);
}

/// A file for the first pass of --headroom: unnamed, so it vanishes with the process.
int openScratchFile() {
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  int fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
  std::string name = (fs::path(folder) / "vastrel-render-headroom.XXXXXX").string();
  fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0)
    throw ToolError(kExitOutput, std::string("cannot create a temporary file (") + std::strerror(errno) + ")", folder);
  unlink(name.c_str());
  return fd;
}

void writeExactly(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t done = ::write(fd, bytes, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0)
      throw ToolError(kExitOutput, std::string("cannot write a temporary file (") + std::strerror(errno) + ")",
                      "--headroom");
    bytes += done;
    size -= static_cast<std::size_t>(done);
  }
}

std::size_t readUpTo(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  std::size_t got = 0;
  while (got < size) {
    const ssize_t done = ::read(fd, bytes + got, size - got);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0)
      throw ToolError(kExitOutput, std::string("cannot read a temporary file (") + std::strerror(errno) + ")",
                      "--headroom");
    if (done == 0) break;
    got += static_cast<std::size_t>(done);
  }
  return got;
}

struct Chunk {
  explicit Chunk(std::int64_t frames)
      : inLeft(static_cast<std::size_t>(frames)),
        inRight(inLeft.size()),
        inSum(inLeft.size()),
        outLeft(inLeft.size()),
        outRight(inLeft.size()),
        fInLeft(inLeft.size()),
        fInRight(inLeft.size()),
        fOutLeft(inLeft.size()),
        fOutRight(inLeft.size()) {}
  std::vector<double> inLeft, inRight, inSum, outLeft, outRight;
  std::vector<float> fInLeft, fInRight, fOutLeft, fOutRight;
};

class Streamer {
public:
  Streamer(const RenderJob& job, AudioReader& reader, PluginHost& host, RenderReport& report, ProgressHook* progress)
      : job(job),
        reader(reader),
        host(host),
        report(report),
        progress(progress),
        chunkFrames(std::max<std::int64_t>(1, kChunkFrames / job.blockSize) * job.blockSize),
        chunk(chunkFrames),
        loudnessIn(report.sampleRate),
        loudnessOut(report.sampleRate) {}

  void run(AudioWriter* writer, FieldRecorder* field) {
    report.tailFrames = tailFrames(job, host, report);
    const double userGain = fromDecibels(job.gainDb);
    // 32-bit integers and doubles do not fit a float: the plug-in's change is added to the input
    // as read, so a plug-in that changes nothing gives the file back bit for bit.
    report.fullPrecisionDry =
        report.inputFormat.subtype == SF_FORMAT_PCM_32 || report.inputFormat.subtype == SF_FORMAT_DOUBLE;

    if (progress != nullptr) progress->begin(job.expectedFrames + report.tailFrames, report.sampleRate);
    if (!job.headroom) {
      SampleOutput out(job.outputFormat.subtype, userGain, job.dither);
      produceAll(field, [&](std::int64_t n, std::int64_t first) { consume(out, writer, userGain, n, first); });
      finishOutput(out, userGain);
    } else {
      runWithHeadroom(writer, field, userGain);
    }
    if (progress != nullptr) progress->end();
    report.loudnessBefore = loudnessIn.result();
    report.loudnessAfter = loudnessOut.result();
    report.missingFrames = reader.missingFrames();
    report.headerNote = reader.headerNote();
  }

private:
  template <typename Sink>
  void produceAll(FieldRecorder* field, Sink&& sink) {
    std::int64_t tailLeft = report.tailFrames;
    bool inputDone = false;
    for (;;) {
      std::int64_t n = 0;
      if (!inputDone) {
        n = reader.read(chunk.inLeft.data(), chunk.inRight.data(), chunkFrames);
        if (n < chunkFrames) inputDone = true;
        report.before.add(chunk.inLeft.data(), chunk.inRight.data(), n);
        loudnessIn.add(chunk.inLeft.data(), chunk.inRight.data(), n);
      }
      if (inputDone && n < chunkFrames && tailLeft > 0) {
        const std::int64_t extra = std::min(tailLeft, chunkFrames - n);
        std::fill_n(chunk.inLeft.begin() + n, extra, 0.0);
        std::fill_n(chunk.inRight.begin() + n, extra, 0.0);
        tailLeft -= extra;
        n += extra;
      }
      if (n == 0) break;
      process(n, field);
      sink(n, report.frames);
      report.frames += n;
      if (progress != nullptr) progress->advance(report.frames);
    }
  }

  void process(std::int64_t n, FieldRecorder* field) {
    for (std::int64_t i = 0; i < n; ++i) {
      const auto at = static_cast<std::size_t>(i);
      for (int c = 0; c < 2; ++c) {
        double& x = (c == 0 ? chunk.inLeft : chunk.inRight)[at];
        // A host keeps NaN and infinity away from its plug-ins: in a delay line they would ring
        // on for the rest of the file.
        if (!std::isfinite(x)) {
          report.inputNonFinite.add(report.frames + i, c);
          x = 0.0;
        }
      }
      chunk.fInLeft[at] = static_cast<float>(chunk.inLeft[at]);
      chunk.fInRight[at] = static_cast<float>(chunk.inRight[at]);
    }
    for (std::int64_t done = 0; done < n; done += job.blockSize) {
      const auto frames = static_cast<int>(std::min<std::int64_t>(job.blockSize, n - done));
      const auto at = static_cast<std::size_t>(done);
      host.process(&chunk.fInLeft[at], &chunk.fInRight[at], &chunk.fOutLeft[at], &chunk.fOutRight[at], frames);
    }
    if (field != nullptr) {
      field->add(chunk.fInLeft.data(), chunk.fInRight.data(), chunk.fOutLeft.data(), chunk.fOutRight.data(), n);
    }
    for (std::int64_t i = 0; i < n; ++i) {
      const auto at = static_cast<std::size_t>(i);
      if (report.fullPrecisionDry) {
        chunk.outLeft[at] = chunk.inLeft[at] + (static_cast<double>(chunk.fOutLeft[at]) - chunk.fInLeft[at]);
        chunk.outRight[at] = chunk.inRight[at] + (static_cast<double>(chunk.fOutRight[at]) - chunk.fInRight[at]);
      } else {
        chunk.outLeft[at] = chunk.fOutLeft[at];
        chunk.outRight[at] = chunk.fOutRight[at];
      }
      chunk.inSum[at] = chunk.inLeft[at] + chunk.inRight[at];
    }
    report.produced.add(chunk.outLeft.data(), chunk.outRight.data(), n);
    pluginMonoSum.add(chunk.inSum.data(), chunk.outLeft.data(), chunk.outRight.data(), n);
  }

  /// What the file receives; `gain` is the one applied, which the input's mono sum is scaled by.
  void consume(SampleOutput& out, AudioWriter* writer, double gain, std::int64_t n, std::int64_t first) {
    out.convert(chunk.outLeft.data(), chunk.outRight.data(), n, first);
    if (writer != nullptr) {
      if (out.writesIntegers()) {
        writer->writeInt(out.integers(), n);
      } else {
        writer->writeDouble(out.doubles(), n);
      }
    }
    report.written.add(out.writtenLeft(), out.writtenRight(), n);
    loudnessOut.add(out.writtenLeft(), out.writtenRight(), n);
    for (std::int64_t i = 0; i < n; ++i) chunk.inSum[static_cast<std::size_t>(i)] *= gain;
    fileMonoSum.add(chunk.inSum.data(), out.writtenLeft(), out.writtenRight(), n);
  }

  void finishOutput(const SampleOutput& out, double gain) {
    report.clipped = out.clipped();
    report.outputNonFinite = out.nonFinite();
    report.dithered = out.dithered() > 0;
    report.ditheredSamples = out.dithered();
    report.gainDb = 20.0 * std::log10(gain);
    report.pluginMonoSumDifference = pluginMonoSum.largestDifference();
    report.fileMonoSumDifference = fileMonoSum.largestDifference();
  }

  /// First pass into a scratch file of doubles (left, right, input sum per frame) while the peak
  /// is measured; second pass from it, with one gain for the whole file.
  void runWithHeadroom(AudioWriter* writer, FieldRecorder* field, double userGain) {
    const int scratch = openScratchFile();
    struct Closer {
      int fd;
      ~Closer() { ::close(fd); }
    } closer{scratch};
    std::vector<double> rows(static_cast<std::size_t>(3 * chunkFrames));
    double peak = 0.0;
    std::optional<LoudnessMeter> truePeak;
    if (job.truePeakCeilingDb) truePeak.emplace(report.sampleRate, true);
    produceAll(field, [&](std::int64_t n, std::int64_t) {
      if (truePeak) truePeak->add(chunk.outLeft.data(), chunk.outRight.data(), n, userGain);
      for (std::int64_t i = 0; i < n; ++i) {
        const auto at = static_cast<std::size_t>(i);
        for (double v : {chunk.outLeft[at], chunk.outRight[at]}) {
          if (std::isfinite(v)) peak = std::max(peak, std::fabs(v) * userGain);
        }
        rows[3 * at] = chunk.outLeft[at];
        rows[3 * at + 1] = chunk.outRight[at];
        rows[3 * at + 2] = chunk.inSum[at];
      }
      writeExactly(scratch, rows.data(), static_cast<std::size_t>(n) * 3 * sizeof(double));
    });
    double ceiling = fromDecibels(kHeadroomCeilingDb);
    if (const int bits = pcmBits(job.outputFormat.subtype); bits > 0) {
      // Rounding and dither may add up to a step and a half.
      ceiling = std::min(ceiling, 1.0 - 2.0 / std::ldexp(1.0, bits - 1));
    }
    report.renderPeak = peak;
    double reduction = peak > ceiling ? ceiling / peak : 1.0;
    if (truePeak) {
      // The true peak scales with the gain like the samples do: one more ratio.
      report.renderTruePeak = truePeak->result().truePeak;
      const double truePeakCeiling = fromDecibels(*job.truePeakCeilingDb);
      if (report.renderTruePeak * reduction > truePeakCeiling) reduction = truePeakCeiling / report.renderTruePeak;
    }
    double gain = userGain;
    if (reduction < 1.0) {
      gain = userGain * reduction;
      report.headroomApplied = true;
    }
    SampleOutput out(job.outputFormat.subtype, gain, job.dither);
    if (lseek(scratch, 0, SEEK_SET) != 0) throw ToolError(kExitOutput, "cannot read a temporary file", "--headroom");
    std::int64_t first = 0;
    for (;;) {
      const std::size_t got = readUpTo(scratch, rows.data(), rows.size() * sizeof(double)) / (3 * sizeof(double));
      if (got == 0) break;
      for (std::size_t i = 0; i < got; ++i) {
        chunk.outLeft[i] = rows[3 * i];
        chunk.outRight[i] = rows[3 * i + 1];
        chunk.inSum[i] = rows[3 * i + 2];
      }
      // The plug-in's output is final; only the gain changes, so each sample is scaled once.
      consume(out, writer, gain, static_cast<std::int64_t>(got), first);
      first += static_cast<std::int64_t>(got);
    }
    finishOutput(out, gain);
  }

  const RenderJob& job;
  AudioReader& reader;
  PluginHost& host;
  RenderReport& report;
  ProgressHook* progress;
  std::int64_t chunkFrames;
  Chunk chunk;
  MonoSumCheck pluginMonoSum;
  MonoSumCheck fileMonoSum;
  LoudnessMeter loudnessIn;
  LoudnessMeter loudnessOut;
};

const char* channelName(int channel) { return channel == 0 ? "left" : "right"; }

std::string firstAt(const SampleCount& count) {
  return "first at frame " + std::to_string(count.firstFrame) + ", " + channelName(count.firstChannel);
}

void collectWarnings(RenderReport& report) {
  if (report.clipped.count > 0) {
    report.warnings.push_back({std::to_string(report.clipped.count) + " samples clipped in the output file (" +
                                   firstAt(report.clipped) + "); --headroom or --gain keeps them",
                               true});
  }
  if (report.inputNonFinite.count > 0) {
    report.warnings.push_back({std::to_string(report.inputNonFinite.count) +
                                   " non-finite samples (NaN or infinity) in the input (" +
                                   firstAt(report.inputNonFinite) + "); the plug-in got silence for them",
                               true});
  }
  if (report.outputNonFinite.count > 0) {
    report.warnings.push_back({std::to_string(report.outputNonFinite.count) +
                                   " non-finite samples in the plug-in's output (" + firstAt(report.outputNonFinite) +
                                   "); written as silence",
                               true});
  }
  if (report.missingFrames > 0) {
    report.warnings.push_back({"truncated input: the header promises " + std::to_string(report.missingFrames) +
                                   " frames more than the file holds; rendered the " +
                                   std::to_string(report.frames - report.tailFrames) + " that are there",
                               true});
  }
  if (!report.headerNote.empty()) report.warnings.push_back({report.headerNote, false});
  if (!report.droppedMetadata.empty()) {
    std::string list;
    for (const auto& name : report.droppedMetadata) list += (list.empty() ? "" : ", ") + name;
    report.warnings.push_back({"not carried to the output: " + list, false});
  }
}

void writePlot(PendingFile& file, FieldRecorder& field, const RenderJob& job, const RenderReport& report) {
  field.finish();
  const std::string title = job.plotTitle.empty() ? fs::path(job.inputLabel).filename().string() : job.plotTitle;
  const PlotCaptions captions{title, settingsLine(report), report.before.correlation(), report.produced.correlation()};
  const PlotFonts fonts = findPlotFonts();
  // A picture without labels is still worth having, but the user should know why it has none.
  if (!fonts.regular) {
    std::fprintf(stderr, "vastrel-render: no font found through fontconfig, plot without labels: %s\n",
                 file.target().c_str());
  }
  const auto png = encodePng(drawFieldPlot(field, captions, fonts));
  file.writeAll(png.data(), png.size());
}

std::int64_t expectedBytes(const RenderJob& job) {
  if (job.expectedFrames <= 0) return 0;
  // --tail auto is far below two seconds at any Size.
  const double tail = job.tailSeconds.value_or(job.tailAuto ? 2.0 : 0.0);
  const auto frames = job.expectedFrames + static_cast<std::int64_t>(std::ceil(tail * job.sampleRate));
  return frames * bytesPerStereoFrame(job.outputFormat.subtype);
}

}  // namespace

bool RenderReport::strictFailure() const {
  return std::any_of(warnings.begin(), warnings.end(), [](const Warning& w) { return w.strictFailure; });
}

RenderReport renderFile(const RenderJob& job, ProgressHook* progress, PendingFile* alsoCommit) {
  const auto started = std::chrono::steady_clock::now();
  RenderReport report;
  std::shared_ptr<AudioReader> reader = job.reader ? job.reader : std::make_shared<AudioReader>(job.input);
  report.sampleRate = reader->sampleRate();
  report.inputChannels = reader->channels();
  report.inputFormat = reader->format();

  PluginHost host(job.plugin);
  preparePlugin(host, job, static_cast<float>(reader->sampleRate()), report);

  // Every output is claimed before the first block, so a folder that takes no new file fails
  // the render before any work is done.
  std::optional<PendingFile> audioFile;
  if (job.outputKind == OutputKind::kFile) audioFile.emplace(job.output);
  if (job.outputKind == OutputKind::kStdout) audioFile.emplace(PendingFile::forStandardOutput());
  std::optional<PendingFile> plotFile;
  if (job.plot) plotFile.emplace(*job.plot);
  std::optional<AudioWriter> writer;
  if (audioFile) {
    writer.emplace(audioFile->fd(), job.output, job.outputFormat, reader->sampleRate(), expectedBytes(job));
    report.droppedMetadata = writer->copyMetadata(reader->metadata());
    report.rf64 = writer->isRf64();
  }
  std::optional<FieldRecorder> field;
  if (job.plot) field.emplace(reader->frames(), reader->sampleRate());

  Streamer(job, *reader, host, report, progress).run(writer ? &*writer : nullptr, field ? &*field : nullptr);
  host.close();
  collectWarnings(report);
  if (writer) writer->close();
  report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  // Under --strict a warning is a failure: no output at all, rather than one the user must
  // remember to distrust.
  if (job.strict && report.strictFailure()) return report;
  if (plotFile) writePlot(*plotFile, *field, job, report);
  std::vector<PendingFile*> files;
  if (audioFile) files.push_back(&*audioFile);
  if (plotFile) files.push_back(&*plotFile);
  if (alsoCommit != nullptr) files.push_back(alsoCommit);
  for (const std::string& note : PendingFile::commitAll(files)) report.warnings.push_back({note, false});
  return report;
}

}  // namespace vastrel::render

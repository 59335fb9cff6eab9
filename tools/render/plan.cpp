// Planning: from the command line to one job per input, with every output checked before any
// work is done.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>

#include "tools/render/errors.h"
#include "tools/render/plugin_host.h"
#include "tools/render/render.h"

namespace fs = std::filesystem;

namespace vastrel::render {
namespace {

/// What a path names: the file itself (device and inode) when it exists, else the canonical
/// folder plus the name it would get, so that "./x.wav", "a/../x.wav" and "/abs/x.wav" compare
/// equal before any of them is created.
struct FileIdentity {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  std::string newPath;

  bool operator==(const FileIdentity& other) const {
    if (exists != other.exists) return false;
    return exists ? device == other.device && inode == other.inode : newPath == other.newPath;
  }
};

FileIdentity identify(const std::string& path) {
  FileIdentity id;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0) {
    id.exists = true;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    return id;
  }
  const fs::path full(path);
  std::error_code error;
  const fs::path parent = full.has_parent_path() ? full.parent_path() : fs::path(".");
  id.newPath = (fs::weakly_canonical(fs::absolute(parent, error), error) / full.filename()).string();
  return id;
}

FileIdentity identifyReader(const AudioReader& reader) {
  FileIdentity id;
  id.exists = true;
  id.device = reader.device();
  id.inode = reader.inode();
  return id;
}

[[noreturn]] void outputError(const std::string& what, const std::string& where) {
  throw ToolError(kExitOutput, what, where);
}

bool isDevNull(const struct stat& st) {
  struct stat null {};
  return stat("/dev/null", &null) == 0 && st.st_dev == null.st_dev && st.st_ino == null.st_ino;
}

bool askToReplace(const std::string& path) {
  std::fprintf(stderr, "vastrel-render: %s exists; replace it? [y/N] ", path.c_str());
  std::fflush(stderr);
  std::string answer;
  if (!std::getline(std::cin, answer)) return false;
  return answer == "y" || answer == "Y" || answer == "yes";
}

/// Refuses what must never be replaced by a new regular file; returns false for /dev/null,
/// which means "nothing to write".
bool checkTarget(const std::string& path, const std::string& what, bool replace, bool mayAsk) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return true;
    outputError("cannot look at " + what + " (" + std::strerror(errno) + ")", path);
  }
  if (S_ISLNK(st.st_mode)) {
    std::error_code error;
    const fs::path to = fs::read_symlink(path, error);
    // Replacing the link by a file would silently cut it; writing through it would replace a
    // file the command line does not name. Neither is done without the user naming the file.
    outputError(what + " is a symbolic link (to " + to.string() + "); name the file itself", path);
  }
  if (S_ISDIR(st.st_mode)) outputError(what + " is a folder", path);
  if (!S_ISREG(st.st_mode)) {
    if (isDevNull(st)) return false;
    outputError(what + " is a device or a pipe, not a file (use -o - for standard output, --null for none)", path);
  }
  if (replace) return true;
  if (mayAsk && askToReplace(path)) return true;
  outputError(what + " exists (-y replaces it)", path);
}

void checkSampleRate(int rate, const std::string& path) {
  if (rate < kMinSampleRate || rate > kMaxSampleRate) {
    throw ToolError(kExitInput,
                    "sample rate " + std::to_string(rate) + " Hz is outside what the plug-in serves (" +
                        std::to_string(kMinSampleRate) + " to " + std::to_string(kMaxSampleRate) + " Hz)",
                    path);
  }
}

SampleFormat chooseOutputFormat(const Options& options, const std::string& input, SampleFormat in, int rate,
                                std::string& note) {
  SampleFormat out = in;
  if (options.format) {
    out.container = *options.format;
  } else if (options.output && *options.output != "-") {
    std::error_code error;
    if (fs::is_directory(*options.output, error)) outputError("output is a folder", *options.output);
    const auto container = containerFromPath(*options.output);
    if (container) {
      out.container = *container;
    } else if (fs::path(*options.output).has_extension()) {
      throw ToolError(kExitUsage,
                      "unknown output extension (name it ." + containerExtension(Container::kWav) +
                          ", .aiff, .aif, .aifc or .flac, or give --format)",
                      *options.output);
    }
    // A name without an extension keeps the input's container, as the help says.
  } else if (options.output) {
    out.container = Container::kWav;
  }
  if (!isPcmSubtype(in.subtype) && !isFloatSubtype(in.subtype) && !options.floatSamples && !options.bits) {
    // An encoder would add its own error to the widened signal and the summary could not show
    // it; the decoded samples fit 16 bits (MPEG decodes to more, kept in 24).
    out.subtype = isMpegSubtype(in.subtype) ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
    note = subtypeName(in.subtype) + " input written as " + subtypeName(out.subtype) + " PCM, not encoded again";
  }
  if (options.floatSamples) out.subtype = SF_FORMAT_FLOAT;
  if (options.bits) out.subtype = pcmSubtype(*options.bits);
  if (canWrite(out, rate)) return out;
  const int wanted = out.subtype;
  out.subtype = SF_FORMAT_PCM_24;
  if (!canWrite(out, rate)) {
    throw ToolError(kExitOutput, "cannot write " + containerName(out.container) + " at " + std::to_string(rate) + " Hz",
                    options.output.value_or(input));
  }
  note = containerName(out.container) +
         (isFloatSubtype(wanted) ? " holds no float samples" : " cannot hold " + subtypeName(wanted)) +
         ", written as 24-bit";
  return out;
}

/// <stem>-wide.<ext> beside the input or in --outdir. The extension is the input's own only when
/// it fits what the file really is: FLAC data named .wav becomes -wide.flac.
std::string defaultOutputPath(const Options& options, const std::string& input, Container container) {
  const fs::path in(input);
  std::string ext = in.extension().string();
  if (!extensionFits(input, container)) ext = std::string(".").append(containerExtension(container));
  const std::string name = in.stem().string() + "-wide" + ext;
  return ((options.outdir ? fs::path(*options.outdir) : in.parent_path()) / name).string();
}

struct PlannedPaths {
  FileIdentity input;
  std::optional<FileIdentity> output;
  std::optional<FileIdentity> plot;
};

RenderJob planOne(const Options& options, const std::string& input, bool mayAsk, std::vector<PlannedPaths>& taken) {
  RenderJob job;
  job.input = input;
  job.inputLabel = input == "-" ? "standard input" : input;
  auto reader = std::make_shared<AudioReader>(input);
  checkSampleRate(reader->sampleRate(), job.inputLabel);
  job.sampleRate = reader->sampleRate();
  job.expectedFrames = reader->frames();
  const SampleFormat inputFormat = reader->format();
  PlannedPaths paths;
  paths.input = identifyReader(*reader);
  // A regular file is opened again by the render, which may run much later in a batch: holding
  // thousands of files open would run out of descriptors. Anything else, and standard input
  // even when it is a file, can be read only once.
  if (!reader->isRegularFile() || input == "-") job.reader = reader;
  reader.reset();

  job.outputFormat = chooseOutputFormat(options, input, inputFormat, job.sampleRate, job.formatNote);
  if (options.discard) {
    job.outputKind = OutputKind::kDiscard;
  } else if (options.output == "-") {
    job.outputKind = OutputKind::kStdout;
    job.output.assign(1, '-');
  } else {
    job.output = options.output.value_or(defaultOutputPath(options, input, job.outputFormat.container));
  }

  if (job.outputKind == OutputKind::kFile) {
    // Known now, not after the render: the name a folder cannot hold.
    if (fs::path(job.output).filename().string().size() > NAME_MAX) {
      outputError("output name is longer than a folder entry holds (" + std::to_string(NAME_MAX) + " bytes)",
                  job.output);
    }
    const FileIdentity id = identify(job.output);
    if (id == paths.input) outputError("output would overwrite the input", job.output);
    if (!checkTarget(job.output, "output", options.replace, mayAsk)) {
      job.outputKind = OutputKind::kDiscard;
      job.output.clear();
    } else {
      paths.output = id;
    }
  }
  if (options.plot) {
    const FileIdentity id = identify(*options.plot);
    if (id == paths.input) outputError("plot would overwrite the input", *options.plot);
    if (paths.output && id == *paths.output) {
      throw ToolError(kExitUsage, "the plot and the audio output are the same file", *options.plot);
    }
    if (checkTarget(*options.plot, "plot", options.replace, mayAsk)) {
      job.plot = options.plot;
      paths.plot = id;
    }
  }
  // Across a batch: no output or plot may be another input or another file's output.
  for (const PlannedPaths& other : taken) {
    for (const auto& mine : {paths.output, paths.plot}) {
      if (!mine) continue;
      if (*mine == other.input) outputError("output would overwrite another input", job.output);
      if ((other.output && *mine == *other.output) || (other.plot && *mine == *other.plot)) {
        throw ToolError(kExitUsage, "two inputs would be written to the same output", job.output);
      }
    }
    if ((other.output && paths.input == *other.output) || (other.plot && paths.input == *other.plot)) {
      outputError("output of another input would overwrite this input", job.inputLabel);
    }
  }
  taken.push_back(paths);
  applyPluginSettings(options, job);
  return job;
}

}  // namespace

void applyPluginSettings(const Options& options, RenderJob& job) {
  job.plugin = options.plugin.value_or(defaultPluginPath());
  job.program = options.program;
  job.size = options.size;
  job.mix = options.mix;
  job.off = options.off;
  job.blockSize = options.blockSize;
  job.gainDb = options.gainDb;
  job.headroom = options.headroom;
  job.truePeakCeilingDb = options.headroomTp;
  job.dither = options.dither;
  job.tailSeconds = options.tailSeconds;
  job.tailAuto = options.tailAuto;
  job.strict = options.strict;
}

Plan planRenders(const Options& options) {
  Plan plan;
  const bool single = options.inputs.size() == 1;
  bool readsStdin = false;
  for (const auto& input : options.inputs) readsStdin |= input == "-";
  // A question needs someone at a terminal, and standard input free for the answer.
  const bool mayAsk = !readsStdin && isatty(STDIN_FILENO) == 1 && isatty(STDERR_FILENO) == 1;
  if (options.outdir) {
    std::error_code error;
    if (!fs::exists(*options.outdir, error))
      outputError("--outdir does not exist (create the folder first)", *options.outdir);
    if (!fs::is_directory(*options.outdir, error)) outputError("--outdir is not a folder", *options.outdir);
  }
  // Audio on a terminal is noise and can leave it in a strange state.
  if (options.output == "-" && !options.force && isatty(STDOUT_FILENO) == 1) {
    throw ToolError(kExitUsage, "will not write audio to a terminal (redirect standard output, or give --force)",
                    "-o -");
  }
  std::vector<PlannedPaths> taken;
  for (const auto& input : options.inputs) {
    try {
      plan.jobs.push_back(planOne(options, input, mayAsk, taken));
      plan.errors.emplace_back();
    } catch (const ToolError& error) {
      if (single) throw;
      plan.jobs.emplace_back();
      plan.errors.emplace_back(std::make_pair(error.exitCode(), std::string(error.what()) + ": " + error.where()));
    }
  }
  return plan;
}

}  // namespace vastrel::render

// vastrel-render: runs audio through a built Vastrel plug-in binary, as a host would, and shows
// what the widening did.
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/demo_signal.h"
#include "tools/render/errors.h"
#include "tools/render/options.h"
#include "tools/render/pending_file.h"
#include "tools/render/plugin_host.h"
#include "tools/render/render.h"

namespace fs = std::filesystem;

namespace render {
namespace {

int renderOneFile(const Options& options) {
  const RenderJob job = planFileRender(options);
  const RenderReport report = renderFile(job);
  printSummary(stdout, job, report);
  return kExitOk;
}

fs::path demoFolder(const Options& options) {
  const fs::path folder = options.output.value_or(".");
  std::error_code error;
  fs::create_directories(folder, error);
  if (!fs::is_directory(folder)) {
    throw ToolError(kExitOutput, "cannot use as demo folder" + (error ? " (" + error.message() + ")" : std::string()),
                    folder.string());
  }
  return folder;
}

void writeSignal(PendingFile& file, const StereoSignal& signal, SampleFormat format, int rate) {
  AudioWriter writer(file.fd(), file.target(), format, rate);
  writer.write(signal.left.data(), signal.right.data(), static_cast<std::int64_t>(signal.left.size()));
  writer.close();
}

/// The dry file is rendered while it is still a temporary file and only put in place together
/// with the widened one, so a failing plug-in leaves no half of the pair behind.
int renderDemo(const Options& options) {
  const fs::path folder = demoFolder(options);
  SampleFormat format;
  format.container = options.format.value_or(Container::kWav);
  format.subtype = options.floatSamples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_16;
  const std::string ext = std::string(".").append(containerExtension(format.container));

  RenderJob job;
  job.inputLabel = (folder / ("vastrel-demo-dry" + ext)).string();
  job.output = (folder / ("vastrel-demo-wide" + ext)).string();
  job.outputFormat = format;
  job.plot = options.plot.value_or((folder / "vastrel-demo.png").string());
  job.plotTitle = "demo signal, dry and widened";
  applyPluginSettings(options, job);

  PendingFile dry(job.inputLabel);
  writeSignal(dry, synthesiseDemo(kDemoSampleRate), format, kDemoSampleRate);
  job.input = dry.temporaryPath();
  const RenderReport report = renderFile(job);
  dry.commit();

  printSummary(stdout, job, report);
  std::printf("\n  demo files in %s:\n    dry      %s\n    widened  %s\n    picture  %s\n", folder.string().c_str(),
              job.inputLabel.c_str(), job.output.c_str(), job.plot->c_str());
  return kExitOk;
}

int run(const std::vector<std::string>& args) {
  const Options options = parseOptions(args);
  if (options.help) {
    std::fputs(helpText().c_str(), stdout);
    return kExitOk;
  }
  if (options.input) return renderOneFile(options);
  return renderDemo(options);
}

}  // namespace
}  // namespace render

int main(int argc, char** argv) {
  render::installCleanupHandlers();
  try {
    return render::run(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const render::ToolError& error) {
    std::fprintf(stderr, "vastrel-render: %s: %s\n", error.what(), error.where().c_str());
    return error.exitCode();
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "vastrel-render: out of memory: %s\n", argc > 1 ? argv[argc - 1] : "demo");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "vastrel-render: %s: internal error\n", error.what());
  }
  return render::kExitFailure;
}

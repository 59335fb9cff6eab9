#include "tools/render/plugin_host.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "tools/render/errors.h"

namespace vastrel::render {
namespace {

constexpr const char* kEntryName = "VSTPluginMain";
constexpr const char* kHostVendor = "Vastrel";
constexpr const char* kHostProduct = "vastrel-render";
constexpr vst::VstIntPtr kHostVersion = 1;

// The version request arrives from inside the entry point, before the host knows the effect;
// every later request finds its host through the descriptor's host-reserved field.
vst::VstIntPtr VSTCALLBACK hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 /*index*/,
                                        vst::VstIntPtr value, void* ptr, float /*opt*/) {
  if (opcode == vst::audioMasterVersion) return vst::kVstVersion;
  if (effect == nullptr || effect->resvd1 == 0) return 0;
  return reinterpret_cast<PluginHost*>(effect->resvd1)->answer(opcode, value, ptr);
}

void copyText(void* ptr, const char* text, std::size_t capacity) {
  if (ptr == nullptr) return;
  std::strncpy(static_cast<char*>(ptr), text, capacity - 1);
  static_cast<char*>(ptr)[capacity - 1] = '\0';
}

/// The loader's message starts with the path, which the message already carries as its <where>.
std::string loaderReason(const std::string& path, const std::string& error) {
  std::string reason = !error.empty() ? error : "unknown error";
  if (reason.rfind(path + ": ", 0) == 0) reason = reason.substr(path.size() + 2);
  return reason;
}

std::unique_ptr<vastrel::host::PluginModule> loadLibrary(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) throw ToolError(kExitPlugin, "plug-in binary not found", path);
    throw ToolError(kExitPlugin, std::string("cannot read plug-in binary (") + std::strerror(errno) + ")", path);
  }
  if (S_ISDIR(st.st_mode)) throw ToolError(kExitPlugin, "plug-in path is a folder", path);
  auto library = std::make_unique<vastrel::host::PluginModule>(path);
  if (!library->isLoaded())
    throw ToolError(kExitPlugin, "cannot load plug-in (" + loaderReason(path, library->loadError()) + ")", path);
  return library;
}

}  // namespace

std::string defaultPluginPath() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return "Vastrel.so";
  const auto folder = self.parent_path();
  // Only paths relative to the program itself: an installed tree can be moved (a tarball
  // unpacked anywhere, a prefix of the user's), and no build path ends up in a shipped binary.
  std::vector<std::filesystem::path> candidates = {folder / "Vastrel.so", folder / VASTREL_INSTALLED_PLUGIN};
  // The build tree's plug-in only for the program that is still in its build tree.
  if (std::filesystem::exists(folder / VASTREL_BUILD_ROOT / "CMakeCache.txt", error)) {
    candidates.push_back(folder / VASTREL_BUILD_PLUGIN);
  }
  for (const auto& candidate : candidates) {
    if (std::filesystem::exists(candidate, error)) return candidate.lexically_normal().string();
  }
  // Not found: the error then names where an installed plug-in belongs.
  return (folder / VASTREL_INSTALLED_PLUGIN).lexically_normal().string();
}

PluginHost::PluginHost(const std::string& path) {
  // dlopen searches the library path for a bare name; a user means the file in this folder.
  binaryPath = path.find('/') == std::string::npos ? "./" + path : path;
  library = loadLibrary(binaryPath);
  const vastrel::host::EntryProc entry = library->entry(kEntryName);
  if (entry == nullptr) {
    library.reset();
    throw ToolError(kExitPlugin, std::string("plug-in has no entry point ") + kEntryName, binaryPath);
  }
  effect = vastrel::host::callEntry(entry, hostCallback);
  try {
    checkEffect();
  } catch (...) {
    library.reset();
    throw;
  }
  effect->resvd1 = reinterpret_cast<vst::VstIntPtr>(this);
}

void PluginHost::checkEffect() {
  if (effect == nullptr) throw ToolError(kExitPlugin, "plug-in entry point answered null", binaryPath);
  // Without the magic nothing in the descriptor can be trusted, not even its dispatcher, so such
  // an effect is abandoned rather than closed.
  if (effect->magic != vst::kEffectMagic) throw ToolError(kExitPlugin, "not a VST 2.4 effect (bad magic)", binaryPath);
  if (effect->dispatcher == nullptr) throw ToolError(kExitPlugin, "plug-in descriptor has no dispatcher", binaryPath);
  std::string problem;
  if (effect->setParameter == nullptr || effect->getParameter == nullptr) {
    problem = "plug-in descriptor lacks its parameter functions";
  } else if ((effect->flags & vst::effFlagsCanReplacing) == 0 || effect->processReplacing == nullptr) {
    problem = "plug-in cannot process by replacing";
  } else if (effect->numInputs != 2 || effect->numOutputs != 2) {
    problem = "plug-in has " + std::to_string(effect->numInputs) + " inputs and " + std::to_string(effect->numOutputs) +
              " outputs, a stereo effect needs 2 and 2";
  }
  if (!problem.empty()) {
    // A real effect that this host cannot use is still the host's to close.
    dispatch(vst::effClose);
    effect = nullptr;
    throw ToolError(kExitPlugin, problem, binaryPath);
  }
}

PluginHost::~PluginHost() {
  close();
  // Unloading is what a host does once the last instance is gone; the plug-in must cope.
  library.reset();
}

vst::VstIntPtr PluginHost::dispatch(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr,
                                    float opt) {
  return effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

vst::VstIntPtr PluginHost::answer(vst::VstInt32 opcode, vst::VstIntPtr /*value*/, void* ptr) {
  switch (opcode) {
    case vst::audioMasterGetSampleRate:
      return static_cast<vst::VstIntPtr>(hostSampleRate);
    case vst::audioMasterGetBlockSize:
      return hostBlockSize;
    case vst::audioMasterGetVendorString:
      copyText(ptr, kHostVendor, vst::kVstMaxVendorStrLen);
      return 1;
    case vst::audioMasterGetProductString:
      copyText(ptr, kHostProduct, vst::kVstMaxProductStrLen);
      return 1;
    case vst::audioMasterGetVendorVersion:
      return kHostVersion;
    // An offline renderer offers nothing optional: no time info, no window, no MIDI.
    case vst::audioMasterCanDo:
      return -1;
    default:
      return 0;
  }
}

void PluginHost::open(float sampleRate, int maxBlockSize) {
  hostSampleRate = sampleRate;
  hostBlockSize = maxBlockSize;
  dispatch(vst::effOpen);
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, sampleRate);
  dispatch(vst::effSetBlockSize, 0, maxBlockSize);
}

void PluginHost::selectProgram(int program) { dispatch(vst::effSetProgram, 0, program); }

int PluginHost::currentProgram() { return static_cast<int>(dispatch(vst::effGetProgram)); }

void PluginHost::setParameter(int index, float value) { effect->setParameter(effect, index, value); }

float PluginHost::getParameter(int index) { return effect->getParameter(effect, index); }

void PluginHost::start() {
  dispatch(vst::effMainsChanged, 0, 0);
  dispatch(vst::effMainsChanged, 0, 1);
  running = true;
}

void PluginHost::process(float* inLeft, float* inRight, float* outLeft, float* outRight, int frames) {
  float* inputs[2] = {inLeft, inRight};
  float* outputs[2] = {outLeft, outRight};
  effect->processReplacing(effect, inputs, outputs, frames);
}

void PluginHost::close() {
  if (effect == nullptr) return;
  if (running) dispatch(vst::effMainsChanged, 0, 0);
  running = false;
  // effClose deletes the effect: the descriptor must not be touched afterwards.
  dispatch(vst::effClose);
  effect = nullptr;
}

std::int64_t PluginHost::tailSize() {
  // 1 means "no tail" by the interface's convention, 0 "not known".
  const vst::VstIntPtr frames = dispatch(vst::effGetTailSize);
  return frames > 1 ? static_cast<std::int64_t>(frames) : 0;
}

std::string PluginHost::effectName() {
  char name[vst::kVstMaxEffectNameLen + 1] = {};
  dispatch(vst::effGetEffectName, 0, 0, name);
  name[vst::kVstMaxEffectNameLen] = '\0';
  return name;
}

}  // namespace vastrel::render

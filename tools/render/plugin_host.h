#pragma once

#include <memory>
#include <string>

#include "host/plugin_module.h"
#include "vst/aeffect.h"

namespace vastrel::render {

/// One plug-in instance loaded from a binary through its entry point and driven as a host drives
/// it: open, rate and block size, program and parameters, a suspend/resume cycle, blocks of
/// processReplacing, suspend, close.
///
/// Everything runs on the calling thread: to the plug-in this one thread is the host's control
/// and its audio thread at once, which is what an offline render is.
class PluginHost {
public:
  /// Loads the binary and asks its entry point for an effect. Throws ToolError (kExitPlugin) when
  /// the file is missing, does not load, has no entry point, answers null or is not a stereo
  /// effect that processes by replacing.
  explicit PluginHost(const std::string& path);
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  /// effOpen, then the rate and the largest block the host will pass.
  void open(float sampleRate, int maxBlockSize);
  void selectProgram(int program);
  int currentProgram();
  void setParameter(int index, float value);
  float getParameter(int index);
  /// effMainsChanged 0 then 1: the plug-in takes the rate in its suspend, so a cycle comes
  /// before the first block.
  void start();
  void process(float* inLeft, float* inRight, float* outLeft, float* outRight, int frames);
  /// effMainsChanged 0 and effClose; also done by the destructor if not called.
  void close();

  std::string effectName();
  /// The plug-in's own answer to how long it rings on after its input stops, in frames; 0 when
  /// it does not say.
  std::int64_t tailSize();
  const std::string& path() const { return binaryPath; }

  /// The answers this host gives to the plug-in's requests.
  vst::VstIntPtr answer(vst::VstInt32 opcode, vst::VstIntPtr value, void* ptr);

private:
  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f);
  void checkEffect();

  std::string binaryPath;
  std::unique_ptr<vastrel::host::PluginModule> library;
  vst::AEffect* effect = nullptr;
  bool running = false;
  float hostSampleRate = 44100.0f;
  int hostBlockSize = 512;
};

/// [any] The binary to load when the command line names none: a Vastrel.so beside the
/// executable, else the installed one (lib/vst beside bin), else, for the program in its build
/// tree, the build's own.
std::string defaultPluginPath();

}  // namespace vastrel::render

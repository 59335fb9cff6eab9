// A minimal VST 2.4 host for black-box tests: it loads the built plug-in binary at run time and
// reaches the effect only through the exported entry point, the descriptor and the dispatcher,
// the way a sequencer does. Nothing of the plug-in's own classes is visible here; the only
// project header used is the binary interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "vst/aeffect.h"

namespace vastrel::testhost {

/// The plug-in file, opened once: hosts keep a module loaded while any of its effects lives.
class PluginModule {
 public:
  using EntryProc = vst::AEffect*(VSTCALLBACK*)(vst::audioMasterCallback);

  /// The module named at build time (VASTREL_PLUGIN_PATH), loaded on first use.
  static PluginModule& shared();

  explicit PluginModule(std::string path);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  bool isLoaded() const { return handle != nullptr; }
  const std::string& path() const { return filePath; }
  /// Why loading failed, in the loader's words; empty when it succeeded.
  const std::string& loadError() const { return error; }

  /// The exported symbol of that name, or null.
  void* symbol(const char* name) const;
  EntryProc entry(const char* name) const;
  /// True when the address lies inside this module's image (not the test program's, not libc's).
  bool containsAddress(const void* address) const;

 private:
  std::string filePath;
  std::string error;
  void* handle = nullptr;
};

/// One call the plug-in made to the host callback.
struct HostCall {
  const vst::AEffect* effect;
  vst::VstInt32 opcode;
  vst::VstInt32 index;
  vst::VstIntPtr value;
  const void* ptr;
  float opt;
};

/// The host side of the callback: logs every call and answers the version query. Several hosts
/// may exist at once; each call is routed to the host that created the calling effect.
class Host {
 public:
  explicit Host(vst::VstIntPtr versionAnswer = vst::kVstVersion);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  /// Calls the named entry point of the shared module with this host's callback. A returned
  /// descriptor is registered with this host so that its later callbacks land in this log.
  vst::AEffect* callEntry(const char* entryName = "VSTPluginMain");
  /// After effClose the plug-in has deleted the effect; later callbacks with it are strays.
  void forget(const vst::AEffect* effect);

  std::vector<HostCall> log() const;
  std::size_t count(vst::VstInt32 opcode) const;
  void clearLog();

  /// Calls that named an effect no host knows, made outside any entry call.
  static std::vector<HostCall> strayCalls();

  static vst::VstIntPtr VSTCALLBACK callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                             vst::VstIntPtr value, void* ptr, float opt);

 private:
  vst::VstIntPtr answer(const HostCall& call);

  vst::VstIntPtr versionAnswer;
  mutable std::mutex logMutex;
  std::vector<HostCall> calls;
};

/// One effect instance as a host holds it; effClose is sent on destruction unless already sent.
class Effect {
 public:
  explicit Effect(Host& host, const char* entryName = "VSTPluginMain");
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  vst::AEffect* get() const { return aeffect; }
  explicit operator bool() const { return aeffect != nullptr; }

  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f);
  /// effClose; the descriptor is dead afterwards. Answers what the plug-in answered.
  vst::VstIntPtr close();

  void setParameter(vst::VstInt32 index, float value);
  float getParameter(vst::VstInt32 index) const;
  vst::VstIntPtr program() { return dispatch(vst::effGetProgram); }
  void setProgram(vst::VstIntPtr program) { dispatch(vst::effSetProgram, 0, program); }
  void process(float** inputs, float** outputs, vst::VstInt32 sampleFrames);

  /// effOpen, rate, block size and a suspend/resume cycle, in the order hosts use.
  void startAsHost(float sampleRate = 44100.0f, vst::VstIntPtr blockSize = 512);

 private:
  Host& owner;
  vst::AEffect* aeffect = nullptr;
};

/// A host-owned byte buffer of a fixed capacity followed by a long guard, all pre-filled with a
/// pattern that is never ASCII and never NUL, so that any write, and any write past the
/// capacity, can be seen afterwards. The guard is long enough that a runaway copy of a few
/// hundred bytes lands in it rather than in the test's heap.
class GuardedBuffer {
 public:
  static constexpr std::size_t kGuardLength = 1024;

  explicit GuardedBuffer(std::size_t capacity);

  char* data() { return bytes.data(); }
  std::size_t capacity() const { return usable; }

  bool untouched() const;
  bool guardIntact() const;
  /// Position of the first NUL inside the capacity, if there is one.
  std::optional<std::size_t> terminator() const;
  /// The text up to the terminator (or the whole capacity when there is none).
  std::string text() const;
  /// Hex dump of the capacity and the first guard bytes, for failure messages.
  std::string dump() const;

  static char patternAt(std::size_t position);

 private:
  std::size_t usable;
  std::vector<char> bytes;
};

/// Two audio channels with guard samples before and after each, so that a write outside the
/// frames handed to the plug-in shows. Guards hold a NaN bit pattern compared bit for bit.
class StereoBuffer {
 public:
  static constexpr std::size_t kGuardFrames = 64;

  explicit StereoBuffer(std::size_t frames);

  float** channels() { return pointers; }
  float* channel(int c) { return pointers[c]; }
  const float* channel(int c) const { return pointers[c]; }
  std::size_t frames() const { return length; }

  /// Every sample, guards included, set to the guard pattern.
  void fillWithGuard();
  bool guardsIntact() const;
  /// True when frames [0, count) of both channels still hold the guard pattern.
  bool framesUntouched(std::size_t count) const;

  static bool isGuard(float sample);

 private:
  std::size_t length;
  std::vector<float> storage[2];
  float* pointers[2];
};

/// A stereo test signal with a non-zero mono sum: two sines of different pitch and level, and
/// a little deterministic noise so the delay lines do not see a pure tone.
void fillTestSignal(StereoBuffer& buffer, std::int64_t firstFrame, float sampleRate = 44100.0f);

}  // namespace vastrel::testhost

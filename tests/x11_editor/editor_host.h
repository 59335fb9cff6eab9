// The host half of the X11 editor tests: the built module loaded with dlopen, a callback that
// writes down what the plug-in tells the host (with the thread it came on), effects driven
// through the dispatcher, and a GUI thread that opens editors and calls effEditIdle at 30 Hz,
// as a Linux host's GUI thread does. Only the binary interface header is seen here.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vst/aeffect.h"

namespace vastrel::x11test {

/// One call the plug-in made to the host callback.
struct HostCall {
  const vst::AEffect* effect = nullptr;
  vst::VstInt32 opcode = 0;
  vst::VstInt32 index = 0;
  float opt = 0.0f;
  /// For audioMasterAutomate: what the effect's getParameter answered during the call.
  float effectValue = 0.0f;
  std::thread::id thread;
};

/// "BeginEdit(2)", "Automate(2, 0.5)", "EndEdit(2)", else "Opcode N".
std::string describe(const HostCall& call);
std::vector<std::string> describe(const std::vector<HostCall>& calls);
/// The automation and gesture calls only.
std::vector<HostCall> editCalls(const std::vector<HostCall>& calls);

/// Everything the callback heard, process-wide.
class CallLog {
public:
  static CallLog& instance();
  void add(const HostCall& call);
  std::vector<HostCall> callsFor(const vst::AEffect* effect) const;
  void clear();

private:
  mutable std::mutex mutex;
  std::vector<HostCall> calls;
};

/// The plug-in module, opened with dlopen and closed on destruction.
class PluginModule {
public:
  explicit PluginModule(const std::string& path);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;
  const std::string& error() const { return loadError; }
  vst::AEffect* createEffect() const;

private:
  void* handle = nullptr;
  std::string loadError;
};

/// One effect instance, used from whichever thread the test says.
class Effect {
public:
  explicit Effect(const PluginModule& module);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  vst::AEffect* get() const { return effect; }
  bool valid() const { return effect != nullptr; }
  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f);
  void setParameter(vst::VstInt32 index, float value);
  float getParameter(vst::VstInt32 index) const;
  /// Runs `frames` frames of a test signal through processReplacing; true when every output is
  /// finite and left + right equals the input's left + right (the widener's invariant).
  bool processAudio(int frames);
  /// effClose; the descriptor is gone afterwards.
  void close();
  std::vector<HostCall> calls() const { return CallLog::instance().callsFor(address); }

private:
  vst::AEffect* effect = nullptr;
  const vst::AEffect* address = nullptr;
};

/// The host's GUI thread: runs what it is given, and between that calls effEditIdle on every
/// effect whose editor it opened, about 30 times a second.
class GuiThread {
public:
  GuiThread();
  ~GuiThread();
  GuiThread(const GuiThread&) = delete;
  GuiThread& operator=(const GuiThread&) = delete;

  /// Runs `task` on the GUI thread and waits for it.
  void run(const std::function<void()>& task);
  /// effEditOpen with the X window id on the GUI thread; the dispatcher's answer. An editor
  /// that opened is idled from then on.
  vst::VstIntPtr openEditor(Effect& effect, std::uint32_t parent);
  /// effEditClose on the GUI thread; idling stops.
  void closeEditor(Effect& effect);
  /// effClose on the GUI thread (with the editor open or not).
  void closeEffect(Effect& effect);
  /// Waits until `count` more idle rounds have finished.
  void waitIdles(int count);
  /// Idle rounds finished so far.
  std::uint64_t idleRounds() const;
  std::thread::id id() const { return thread.get_id(); }

private:
  void loop();
  mutable std::mutex mutex;
  std::condition_variable wake;
  std::vector<std::function<void()>> tasks;
  std::vector<vst::AEffect*> idled;
  std::uint64_t rounds = 0;
  std::uint64_t tasksDone = 0;
  std::uint64_t tasksQueued = 0;
  bool stopping = false;
  std::thread thread;
};

}  // namespace vastrel::x11test

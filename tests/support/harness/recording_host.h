// The host side of the binary interface for tests: a callback that writes down every call the
// plug-in makes, in order, and answers the version query; and one effect instance as a host
// holds it, driven through its descriptor and dispatcher. Works with an entry point from a
// loaded module (PluginModule) or linked into the test program.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "host/plugin_module.h"
#include "vst/aeffect.h"

namespace vastrel::test::harness {

using vastrel::host::EntryProc;
using vastrel::host::PluginModule;

/// One call the plug-in made to the host callback.
struct HostCall {
  const vst::AEffect* effect = nullptr;
  vst::VstInt32 opcode = 0;
  vst::VstInt32 index = 0;
  vst::VstIntPtr value = 0;
  const void* ptr = nullptr;
  float opt = 0.0f;
  /// For audioMasterAutomate: what the effect's getParameter answered during the call, so a
  /// test sees whether the effect held the value before it told the host. NaN otherwise.
  float effectValue = 0.0f;
  /// The thread the call arrived on.
  std::thread::id thread;
};

/// What a table of expected calls names of a HostCall: the opcode, the index and the float
/// argument (automation's value). Tests of what an editor told its host compare lists of these.
struct SentCall {
  vst::VstInt32 opcode = 0;
  vst::VstInt32 index = 0;
  float opt = 0.0f;
  bool operator==(const SentCall&) const = default;
};
/// The part of `call` a SentCall names.
SentCall sent(const HostCall& call);
/// For failure messages: {opcode, index, opt}.
std::ostream& operator<<(std::ostream& out, const SentCall& call);

/// Human-readable form for failure messages, e.g. "BeginEdit(2)" or "Automate(2, 0.5)".
std::string describe(const HostCall& call);
std::vector<std::string> describe(const std::vector<HostCall>& calls);

/// The calls with `opcode`, in order.
std::vector<HostCall> withOpcode(const std::vector<HostCall>& calls, vst::VstInt32 opcode);
/// The calls that report edits to the host: automation and the gesture brackets.
std::vector<HostCall> editCalls(const std::vector<HostCall>& calls);

/// The recording host. Several may exist at once: the callback carries no host pointer, so
/// each call is routed to the host that created the calling effect, from whatever thread it
/// comes. Logging and routing take a lock, so audio, automation and UI threads may call at once.
class Host {
public:
  /// Hosts of this interface version answer audioMasterVersion with 2400.
  explicit Host(vst::VstIntPtr versionAnswer = vst::kVstVersion);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  /// Calls the entry point with this host's callback. A returned descriptor is registered with
  /// this host so that its later callbacks land in this log; calls during the entry call (the
  /// effect does not exist yet and names none) land here too.
  vst::AEffect* callEntry(EntryProc entry);
  /// After effClose the plug-in has deleted the effect; later callbacks with it are strays.
  void forget(const vst::AEffect* effect);

  /// Every call heard, in arrival order.
  std::vector<HostCall> log() const;
  /// The calls naming `effect`, in arrival order, also after it was forgotten.
  std::vector<HostCall> callsFor(const vst::AEffect* effect) const;
  std::size_t count(vst::VstInt32 opcode) const;
  void clearLog();

  /// Calls that named an effect no host knows, made outside any entry call.
  static std::vector<HostCall> strayCalls();

  /// [any] Runs `hook` on every later edit call (automation and the gesture brackets) after it is
  /// logged, on the calling thread and outside the host's locks, before the host answers: a host
  /// that hands those calls to another thread and waits for it. Empty removes it.
  void setEditHook(std::function<void(const HostCall&)> hook);

  static vst::VstIntPtr VSTCALLBACK callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                             vst::VstIntPtr value, void* ptr, float opt);

private:
  vst::VstIntPtr answer(const HostCall& call);

  vst::VstIntPtr versionAnswer;
  mutable std::mutex logMutex;
  std::vector<HostCall> calls;
  std::function<void(const HostCall&)> editHook;
};

/// One effect instance as a host holds it. Destruction closes an open editor, then the effect,
/// unless effClose was already sent.
class Effect {
public:
  Effect(Host& host, EntryProc entry);
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  vst::AEffect* get() const { return aeffect; }
  explicit operator bool() const { return aeffect != nullptr; }
  bool valid() const { return aeffect != nullptr; }
  /// The descriptor's address, which keys the host's log after the effect is gone.
  const vst::AEffect* identity() const { return address; }

  /// The dispatcher's answer; 0 once the effect is closed.
  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f);
  /// effClose; the descriptor is dead afterwards. Answers what the plug-in answered.
  vst::VstIntPtr close();

  void setParameter(vst::VstInt32 index, float value);
  /// NaN once the effect is closed.
  float getParameter(vst::VstInt32 index) const;
  vst::VstIntPtr program() { return dispatch(vst::effGetProgram); }
  void setProgram(vst::VstIntPtr program) { dispatch(vst::effSetProgram, 0, program); }
  void process(float** inputs, float** outputs, vst::VstInt32 sampleFrames);

  /// effOpen, rate, block size and a suspend/resume cycle, in the order hosts use.
  void startAsHost(float sampleRate = 44100.0f, vst::VstIntPtr blockSize = 512);

  /// effEditGetRect; false when the plug-in answers 0 or hands out no rectangle.
  bool editorRect(vst::ERect& rect);
  /// effEditOpen with the parent window; the dispatcher's answer.
  vst::VstIntPtr openEditor(void* parent);
  void closeEditor();

  /// The calls the host heard for this effect, also after effClose.
  std::vector<HostCall> calls() const;

private:
  Host& owner;
  vst::AEffect* aeffect = nullptr;
  const vst::AEffect* address = nullptr;
  bool editorOpen = false;
};

}  // namespace vastrel::test::harness

// The host half of the editor tests: the built module loaded at run time, a callback that
// writes down everything the plug-in tells the host, and one effect instance driven through
// its dispatcher. Only the binary interface header is seen here, as in a real sequencer.
#pragma once

#include <windows.h>

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "vst/aeffect.h"

namespace vastrel::guitest {

/// One call the plug-in made to the host callback.
struct HostCall {
  const vst::AEffect* effect = nullptr;
  vst::VstInt32 opcode = 0;
  vst::VstInt32 index = 0;
  vst::VstIntPtr value = 0;
  float opt = 0.0f;
  /// For audioMasterAutomate: what the effect's getParameter answered during the call.
  float effectValue = 0.0f;
  /// The thread the call arrived on.
  DWORD thread = 0;
};

/// Human-readable form for failure messages, e.g. "BeginEdit(2)" or "Automate(2, 0.5)".
std::string describe(const HostCall& call);
std::vector<std::string> describe(const std::vector<HostCall>& calls);

/// Everything the callback heard, process-wide: the callback carries no host pointer.
class CallLog {
 public:
  static CallLog& instance();
  void add(const HostCall& call);
  /// The calls naming `effect`, in arrival order.
  std::vector<HostCall> callsFor(const vst::AEffect* effect) const;
  std::vector<HostCall> all() const;
  std::size_t size() const;
  void clear();

 private:
  mutable std::mutex mutex;
  std::vector<HostCall> calls;
};

/// The host callback: logs, answers the version query with 2.4 and everything else with 0.
vst::VstIntPtr VSTCALLBACK hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                        vst::VstIntPtr value, void* ptr, float opt);

/// The plug-in module, loaded with LoadLibraryW and freed on destruction.
class PluginModule {
 public:
  using EntryProc = vst::AEffect*(VSTCALLBACK*)(vst::audioMasterCallback);

  explicit PluginModule(const std::string& path);
  ~PluginModule();
  PluginModule(const PluginModule&) = delete;
  PluginModule& operator=(const PluginModule&) = delete;

  HMODULE handle() const { return module; }
  EntryProc entry() const;
  const std::string& error() const { return loadError; }
  /// Frees the module now (the destructor then does nothing).
  void unload();

 private:
  HMODULE module = nullptr;
  std::string loadError;
};

/// One effect instance, created on the calling thread (the editor's timer belongs to it).
class Effect {
 public:
  explicit Effect(const PluginModule& module);
  /// Closes the editor if it is open, then the effect, as a host does.
  ~Effect();
  Effect(const Effect&) = delete;
  Effect& operator=(const Effect&) = delete;

  vst::AEffect* get() const { return effect; }
  bool valid() const { return effect != nullptr; }

  vst::VstIntPtr dispatch(vst::VstInt32 opcode, vst::VstInt32 index = 0, vst::VstIntPtr value = 0, void* ptr = nullptr,
                          float opt = 0.0f);
  void setParameter(vst::VstInt32 index, float value);
  float getParameter(vst::VstInt32 index) const;

  /// effEditGetRect; false when the plug-in answers 0 or hands out no rectangle.
  bool editorRect(vst::ERect& rect);
  /// effEditOpen with the parent window; the dispatcher's answer.
  vst::VstIntPtr openEditor(HWND parent);
  void closeEditor();
  /// effClose: the effect is deleted, this object keeps no pointer to it.
  vst::VstIntPtr close();
  /// The calls the callback heard for this effect, also after effClose.
  std::vector<HostCall> calls() const;
  /// The descriptor's address, which keys the log after the effect is gone.
  const vst::AEffect* identity() const { return address; }

 private:
  vst::AEffect* effect = nullptr;
  const vst::AEffect* address = nullptr;
  bool editorOpen = false;
};

}  // namespace vastrel::guitest

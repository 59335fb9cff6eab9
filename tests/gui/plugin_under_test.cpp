/*
 * Loads a VST 2 plug-in DLL, drives one effect through its dispatcher, and records what the effect
 * tells the host. The effect gets hostCallback at creation, and each call it makes through that
 * lands in the process-wide CallLog, from which an Effect picks out its own entries by pointer. A
 * failed load, a missing entry point or a wrong magic number leaves a null effect, on which
 * requests do nothing and answer 0, NaN or false.
 */
#include "tests/gui/plugin_under_test.h"

#include <cmath>
#include <cstdio>
#include <limits>

#include "tests/support/win32/desktop.h"

namespace vastrel::guitest {

std::string describe(const HostCall& call) {
  char text[96];
  switch (call.opcode) {
    case vst::audioMasterAutomate:
      // Nine significant digits tell any two floats apart: 0.1f prints as 0.100000001.
      std::snprintf(text, sizeof text, "Automate(%d, %.9g)", static_cast<int>(call.index),
                    static_cast<double>(call.opt));
      break;
    case vst::audioMasterBeginEdit:
      std::snprintf(text, sizeof text, "BeginEdit(%d)", static_cast<int>(call.index));
      break;
    case vst::audioMasterEndEdit:
      std::snprintf(text, sizeof text, "EndEdit(%d)", static_cast<int>(call.index));
      break;
    default:
      // The longest text, with every number at full width, is 86 characters, so it fits the buffer
      // with its terminator.
      std::snprintf(text, sizeof text, "opcode %d(index %d, value %lld, opt %.9g)", static_cast<int>(call.opcode),
                    static_cast<int>(call.index), static_cast<long long>(call.value), static_cast<double>(call.opt));
      break;
  }
  return text;
}

std::vector<std::string> describe(const std::vector<HostCall>& calls) {
  std::vector<std::string> texts;
  for (const HostCall& call : calls) texts.push_back(describe(call));
  return texts;
}

CallLog& CallLog::instance() {
  static CallLog log;
  return log;
}

void CallLog::add(const HostCall& call) {
  std::lock_guard lock(mutex);
  calls.push_back(call);
}

std::vector<HostCall> CallLog::callsFor(const vst::AEffect* effect) const {
  std::lock_guard lock(mutex);
  std::vector<HostCall> mine;
  for (const HostCall& call : calls) {
    if (call.effect == effect) mine.push_back(call);
  }
  return mine;
}

// Returns a copy made under the lock, so the caller can walk it while further calls are being
// logged.
std::vector<HostCall> CallLog::all() const {
  std::lock_guard lock(mutex);
  return calls;
}

std::size_t CallLog::size() const {
  std::lock_guard lock(mutex);
  return calls.size();
}

void CallLog::clear() {
  std::lock_guard lock(mutex);
  calls.clear();
}

vst::VstIntPtr VSTCALLBACK hostCallback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                        vst::VstIntPtr value, void* /*ptr*/, float opt) {
  HostCall call;
  call.effect = effect;
  call.opcode = opcode;
  call.index = index;
  call.value = value;
  call.opt = opt;
  call.thread = GetCurrentThreadId();
  // NaN marks a call where no value was asked for; it equals nothing, itself included, so test it
  // with isnan.
  call.effectValue = std::numeric_limits<float>::quiet_NaN();
  // Asked during the call, so the log shows whether the effect stored the value before it
  // told the host about it.
  if (opcode == vst::audioMasterAutomate && effect && effect->getParameter) {
    call.effectValue = effect->getParameter(effect, index);
  }
  // Logged only after getParameter has returned, so the log's lock is not held while plug-in code
  // runs.
  CallLog::instance().add(call);
  // Plug-ins commonly ask for the version while being created and give up on a 0; every other
  // opcode is answered with 0, meaning not handled.
  return opcode == vst::audioMasterVersion ? vst::kVstVersion : 0;
}

PluginModule::PluginModule(const std::string& path) {
  module = LoadLibraryW(widen(windowsPath(path)).c_str());
  if (!module) loadError = "LoadLibraryW(" + path + ") failed with error " + std::to_string(GetLastError());
}

PluginModule::~PluginModule() { unload(); }

void PluginModule::unload() {
  if (module) FreeLibrary(module);
  module = nullptr;
}

PluginModule::EntryProc PluginModule::entry() const {
  if (!module) return nullptr;
  // Null when the export is missing. The step through void* keeps compilers from warning about a
  // cast between unrelated function types.
  return reinterpret_cast<EntryProc>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
}

Effect::Effect(const PluginModule& module) {
  if (PluginModule::EntryProc entry = module.entry()) effect = entry(&hostCallback);
  if (effect && effect->magic != vst::kEffectMagic) effect = nullptr;
  // Kept apart from the effect pointer, which close() clears, so calls() still finds the log
  // entries afterwards, including those made during effClose.
  address = effect;
}

Effect::~Effect() {
  if (!effect) return;
  // The editor has to go first, because effClose ends the effect and nothing may be dispatched to
  // it after that.
  if (editorOpen) closeEditor();
  close();
}

vst::VstIntPtr Effect::dispatch(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt) {
  return effect ? effect->dispatcher(effect, opcode, index, value, ptr, opt) : 0;
}

void Effect::setParameter(vst::VstInt32 index, float value) {
  if (effect) effect->setParameter(effect, index, value);
}

float Effect::getParameter(vst::VstInt32 index) const {
  return effect ? effect->getParameter(effect, index) : std::numeric_limits<float>::quiet_NaN();
}

bool Effect::editorRect(vst::ERect& rect) {
  vst::ERect* answer = nullptr;
  if (dispatch(vst::effEditGetRect, 0, 0, &answer) == 0 || !answer) return false;
  // Copied because the effect hands out a pointer to a rectangle that it owns itself.
  rect = *answer;
  return true;
}

vst::VstIntPtr Effect::openEditor(HWND parent) {
  const vst::VstIntPtr answer = dispatch(vst::effEditOpen, 0, 0, parent);
  // Set whatever the answer was, so the destructor sends effEditClose even after an open that
  // returned 0.
  editorOpen = true;
  return answer;
}

void Effect::closeEditor() {
  dispatch(vst::effEditClose);
  editorOpen = false;
}

vst::VstIntPtr Effect::close() {
  const vst::VstIntPtr answer = dispatch(vst::effClose);
  // By VST 2 convention the effect frees itself on effClose, so the pointer is dropped; a second
  // close() just returns 0.
  effect = nullptr;
  editorOpen = false;
  return answer;
}

std::vector<HostCall> Effect::calls() const { return CallLog::instance().callsFor(address); }

}  // namespace vastrel::guitest

#include "tests/support/harness/recording_host.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <map>
#include <utility>

namespace vastrel::test::harness {

namespace {

// During an entry call the effect does not exist yet (the version query names none): such
// calls go to the host that is inside the entry call on this thread.
std::mutex registryMutex;
std::map<const vst::AEffect*, Host*>& registry() {
  static std::map<const vst::AEffect*, Host*> hosts;
  return hosts;
}
std::vector<HostCall>& strays() {
  static std::vector<HostCall> calls;
  return calls;
}
thread_local Host* enteringHost = nullptr;

Host* hostFor(const vst::AEffect* effect) {
  std::lock_guard lock(registryMutex);
  if (effect != nullptr) {
    const auto found = registry().find(effect);
    if (found != registry().end()) return found->second;
  }
  return enteringHost;
}

bool isEditCall(const HostCall& call) {
  return call.opcode == vst::audioMasterAutomate || call.opcode == vst::audioMasterBeginEdit ||
         call.opcode == vst::audioMasterEndEdit;
}

}  // namespace

SentCall sent(const HostCall& call) { return {call.opcode, call.index, call.opt}; }

std::ostream& operator<<(std::ostream& out, const SentCall& call) {
  return out << "{opcode " << call.opcode << ", index " << call.index << ", " << call.opt << "}";
}

std::string describe(const HostCall& call) {
  char text[96];
  switch (call.opcode) {
    case vst::audioMasterAutomate:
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

std::vector<HostCall> withOpcode(const std::vector<HostCall>& calls, vst::VstInt32 opcode) {
  std::vector<HostCall> found;
  for (const HostCall& call : calls) {
    if (call.opcode == opcode) found.push_back(call);
  }
  return found;
}

std::vector<HostCall> editCalls(const std::vector<HostCall>& calls) {
  std::vector<HostCall> found;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(found), isEditCall);
  return found;
}

// ---------------------------------------------------------------------------------------------
// Host

Host::Host(vst::VstIntPtr versionAnswer) : versionAnswer(versionAnswer) {}

Host::~Host() {
  std::lock_guard lock(registryMutex);
  for (auto it = registry().begin(); it != registry().end();) {
    it = it->second == this ? registry().erase(it) : std::next(it);
  }
}

vst::AEffect* Host::callEntry(EntryProc entry) {
  if (entry == nullptr) return nullptr;
  Host* const outer = enteringHost;
  enteringHost = this;
  vst::AEffect* const effect = vastrel::host::callEntry(entry, &Host::callback);
  enteringHost = outer;
  if (effect != nullptr) {
    std::lock_guard lock(registryMutex);
    registry()[effect] = this;
  }
  return effect;
}

void Host::forget(const vst::AEffect* effect) {
  std::lock_guard lock(registryMutex);
  const auto found = registry().find(effect);
  if (found != registry().end() && found->second == this) registry().erase(found);
}

std::vector<HostCall> Host::log() const {
  std::lock_guard lock(logMutex);
  return calls;
}

std::vector<HostCall> Host::callsFor(const vst::AEffect* effect) const {
  std::lock_guard lock(logMutex);
  std::vector<HostCall> mine;
  std::copy_if(calls.begin(), calls.end(), std::back_inserter(mine),
               [effect](const HostCall& c) { return c.effect == effect; });
  return mine;
}

std::size_t Host::count(vst::VstInt32 opcode) const {
  std::lock_guard lock(logMutex);
  return static_cast<std::size_t>(
      std::count_if(calls.begin(), calls.end(), [opcode](const HostCall& c) { return c.opcode == opcode; }));
}

void Host::clearLog() {
  std::lock_guard lock(logMutex);
  calls.clear();
}

std::vector<HostCall> Host::strayCalls() {
  std::lock_guard lock(registryMutex);
  return strays();
}

void Host::setEditHook(std::function<void(const HostCall&)> hook) {
  std::lock_guard lock(logMutex);
  editHook = std::move(hook);
}

vst::VstIntPtr Host::answer(const HostCall& call) {
  std::function<void(const HostCall&)> hook;
  {
    std::lock_guard lock(logMutex);
    calls.push_back(call);
    if (isEditCall(call)) hook = editHook;
  }
  if (hook) hook(call);
  // A host that knows nothing else answers 0 ("not supported") to every other request.
  return call.opcode == vst::audioMasterVersion ? versionAnswer : 0;
}

vst::VstIntPtr VSTCALLBACK Host::callback(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index,
                                          vst::VstIntPtr value, void* ptr, float opt) {
  HostCall call{
      effect, opcode, index, value, ptr, opt, std::numeric_limits<float>::quiet_NaN(), std::this_thread::get_id()};
  // Asked during the call, while the host has not answered yet.
  if (opcode == vst::audioMasterAutomate && effect != nullptr && effect->getParameter != nullptr) {
    call.effectValue = effect->getParameter(effect, index);
  }
  if (Host* host = hostFor(effect)) return host->answer(call);
  std::lock_guard lock(registryMutex);
  strays().push_back(call);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Effect

Effect::Effect(Host& host, EntryProc entry) : owner(host), aeffect(host.callEntry(entry)), address(aeffect) {}

Effect::~Effect() {
  if (aeffect == nullptr) return;
  if (editorOpen) closeEditor();
  close();
}

vst::VstIntPtr Effect::dispatch(vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value, void* ptr, float opt) {
  return aeffect != nullptr ? aeffect->dispatcher(aeffect, opcode, index, value, ptr, opt) : 0;
}

vst::VstIntPtr Effect::close() {
  const vst::VstIntPtr result = dispatch(vst::effClose);
  owner.forget(aeffect);
  aeffect = nullptr;
  editorOpen = false;
  return result;
}

void Effect::setParameter(vst::VstInt32 index, float value) {
  if (aeffect != nullptr) aeffect->setParameter(aeffect, index, value);
}

float Effect::getParameter(vst::VstInt32 index) const {
  return aeffect != nullptr ? aeffect->getParameter(aeffect, index) : std::numeric_limits<float>::quiet_NaN();
}

void Effect::process(float** inputs, float** outputs, vst::VstInt32 sampleFrames) {
  if (aeffect != nullptr) aeffect->processReplacing(aeffect, inputs, outputs, sampleFrames);
}

void Effect::startAsHost(float sampleRate, vst::VstIntPtr blockSize) {
  dispatch(vst::effOpen);
  dispatch(vst::effSetSampleRate, 0, 0, nullptr, sampleRate);
  dispatch(vst::effSetBlockSize, 0, blockSize);
  dispatch(vst::effMainsChanged, 0, 0);
  dispatch(vst::effMainsChanged, 0, 1);
}

bool Effect::editorRect(vst::ERect& rect) {
  vst::ERect* answer = nullptr;
  if (dispatch(vst::effEditGetRect, 0, 0, &answer) == 0 || answer == nullptr) return false;
  rect = *answer;
  return true;
}

vst::VstIntPtr Effect::openEditor(void* parent) {
  const vst::VstIntPtr answer = dispatch(vst::effEditOpen, 0, 0, parent);
  editorOpen = true;
  return answer;
}

void Effect::closeEditor() {
  dispatch(vst::effEditClose);
  editorOpen = false;
}

std::vector<HostCall> Effect::calls() const { return owner.callsFor(address); }

}  // namespace vastrel::test::harness

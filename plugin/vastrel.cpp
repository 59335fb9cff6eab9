#include "plugin/vastrel.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "identity/identity.h"
#include "plugin/host_text.h"

namespace {

using vastrel::kNumParams;
using vastrel::kNumPrograms;
using vastrel::kParamDryWet;
using vastrel::kParamOnOff;
using vastrel::kParamSize;

constexpr const char* kInitName = "Init";

bool validParameter(vst::VstInt32 index) { return index >= 0 && index < kNumParams; }

// A program's values are written by whichever thread sets a parameter and read by whichever
// thread changes the program: relaxed atomic accesses, like the engine's live values.
static_assert(std::atomic_ref<float>::is_always_lock_free, "program values must never lock");
static_assert(std::atomic_ref<char>::is_always_lock_free, "program names must never lock");

/// The record's value for a valid parameter index.
std::atomic_ref<float> storedValue(VastrelProgram& record, vst::VstInt32 index) {
  switch (index) {
    case kParamOnOff:
      return std::atomic_ref<float>(record.onOff);
    case kParamSize:
      return std::atomic_ref<float>(record.size);
    default:
      return std::atomic_ref<float>(record.dryWet);
  }
}

/// Live and stored agree. Any two NaNs count as equal: on i686 a float returned through the
/// x87 stack loses a signalling NaN's bit, and that is no disagreement worth a write.
bool sameValue(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

}  // namespace

Vastrel::Vastrel(vst::audioMasterCallback audioMaster) : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
  setNumInputs(2);
  setNumOutputs(2);
  canProcessReplacing(true);
  setUniqueID(vastrel::kUniqueId);
  engine = std::make_unique<VastrelEngine>(getSampleRate());
  programs = std::make_unique<VastrelProgram[]>(kNumPrograms);
  setProgram(0);
}

Vastrel::~Vastrel() {
  // The bank goes first, then the lines; the base deletes the editor last.
  programs.reset();
  engine.reset();
}

void Vastrel::suspend() { engine->suspend(getSampleRate()); }

void Vastrel::resume() {}

void Vastrel::processReplacing(float** inputs, float** outputs, vst::VstInt32 sampleFrames) {
  engine->processReplacing(inputs, outputs, sampleFrames);
}

void Vastrel::setParameter(vst::VstInt32 index, float value) {
  float shown = value;
  if (validParameter(index)) {
    const float kept = index == kParamOnOff ? (value != 0.0f ? 1.0f : 0.0f) : value;  // NaN and negative count as on
    storedValue(programs[curProgram.load(std::memory_order_relaxed)], index).store(kept, std::memory_order_relaxed);
    setLive(index, kept);
    settleLive(index, shown);
  }
  showParameter(index, shown);
}

void Vastrel::setLive(vst::VstInt32 index, float value) {
  switch (index) {
    case kParamOnOff:
      engine->setOn(value != 0.0f);
      break;
    case kParamSize:
      engine->setSize(value, getSampleRate());
      break;
    default:
      engine->setDryWet(value);
      break;
  }
}

void Vastrel::settleLive(vst::VstInt32 index, float& value) {
  // A program change on another thread may have applied its values between our store into the
  // old program's record and our store into the live state, or a parameter write may have
  // landed between a program change's read of the record and its store. Every writer checks
  // here after its stores, and the read-modify-write on one shared counter orders the writers:
  // of any two, the later one sees the other's stores, so once the threads stop the live state
  // is the current program's. A write that lost the race stays in the program that was current
  // when it came.
  for (;;) {
    liveWrites.fetch_add(1, std::memory_order_acq_rel);
    const vst::VstInt32 program = curProgram.load(std::memory_order_relaxed);
    const float stored = storedValue(programs[program], index).load(std::memory_order_relaxed);
    if (sameValue(stored, Vastrel::getParameter(index))) return;
    setLive(index, stored);
    value = stored;
  }
}

float Vastrel::getParameter(vst::VstInt32 index) {
  switch (index) {
    case kParamOnOff:
      return engine->getOn() ? 1.0f : 0.0f;
    case kParamSize:
      return engine->getSize();
    case kParamDryWet:
      return engine->getDryWet();
    default:
      return 0.0f;  // what the base answers for any parameter
  }
}

void Vastrel::setProgram(vst::VstInt32 program) {
  curProgram.store(program, std::memory_order_relaxed);
  // The record is only read: writing its values back could undo a parameter write that another
  // thread has just made to this program.
  VastrelProgram& record = programs[program];
  for (vst::VstInt32 index = 0; index < kNumParams; ++index) {
    float value = storedValue(record, index).load(std::memory_order_relaxed);
    setLive(index, value);
    settleLive(index, value);
    showParameter(index, value);
  }
}

void Vastrel::setProgramName(char* name) {
  // Longer names are cut to what the record holds; the host reads at most 24 bytes of ours.
  char text[vst::kVstMaxProgNameLen] = {};
  vastrel::copyText(text, name, sizeof text);
  const vst::VstInt32 program = curProgram.load(std::memory_order_relaxed);
  std::atomic<unsigned>& version = nameVersions[program];
  // An odd version is a rename in progress: renames take turns, readers try again.
  unsigned before = version.load(std::memory_order_relaxed);
  do {
    while (before & 1u) before = version.load(std::memory_order_relaxed);
  } while (!version.compare_exchange_weak(before, before + 1, std::memory_order_acquire, std::memory_order_relaxed));
  for (std::size_t i = 0; i < sizeof text; ++i)
    std::atomic_ref<char>(programs[program].name[i]).store(text[i], std::memory_order_release);
  version.store(before + 2, std::memory_order_release);
}

void Vastrel::readProgramName(vst::VstInt32 program, char (&text)[vst::kVstMaxProgNameLen]) {
  // Acquire on every byte keeps the second look at the version after them: a reader that saw
  // any byte of a rename sees that rename's odd version and reads again.
  const std::atomic<unsigned>& version = nameVersions[program];
  for (;;) {
    const unsigned before = version.load(std::memory_order_acquire);
    if (before & 1u) continue;
    for (std::size_t i = 0; i < sizeof text; ++i)
      text[i] = std::atomic_ref<char>(programs[program].name[i]).load(std::memory_order_acquire);
    if (version.load(std::memory_order_relaxed) == before) break;
  }
  text[sizeof text - 1] = '\0';
}

void Vastrel::getProgramName(char* name) {
  const vst::VstInt32 program = curProgram.load(std::memory_order_relaxed);
  char stored[vst::kVstMaxProgNameLen];
  readProgramName(program, stored);
  if (std::strcmp(stored, kInitName) == 0)
    std::snprintf(name, vst::kVstMaxProgNameLen, "%s %d", kInitName, static_cast<int>(program) + 1);
  else
    vastrel::copyText(name, stored, vst::kVstMaxProgNameLen);
}

void Vastrel::getParameterLabel(vst::VstInt32 index, char* label) {
  // An index out of range gets the blank label of the unitless parameters.
  const char* text = validParameter(index) ? vastrel::kParameterLabels[index] : vastrel::kParameterLabels[kParamOnOff];
  vastrel::copyText(label, text, vst::kVstMaxParamStrLen);
}

void Vastrel::getParameterDisplay(vst::VstInt32 index, char* text) {
  switch (index) {
    case kParamOnOff:
      vastrel::copyText(text, engine->getOn() ? "on" : "off", vst::kVstMaxParamStrLen);
      break;
    case kParamSize:
    case kParamDryWet:
      vastrel::formatPercent(text, getParameter(index), vst::kVstMaxParamStrLen);
      break;
    default:
      break;  // the host's buffer keeps its contents
  }
}

void Vastrel::getParameterName(vst::VstInt32 index, char* text) {
  if (validParameter(index)) vastrel::copyText(text, vastrel::kParameterNames[index], vst::kVstMaxParamStrLen);
}

bool Vastrel::getProgramNameIndexed(vst::VstInt32 /*category*/, vst::VstInt32 index, char* text) {
  if (index < 0 || index >= kNumPrograms) return false;
  char stored[vst::kVstMaxProgNameLen];
  readProgramName(index, stored);
  vastrel::copyText(text, stored, vst::kVstMaxProgNameLen);
  return true;
}

vst::VstInt32 Vastrel::processEvents(vst::VstEvents* /*events*/) { return -1; }

bool Vastrel::getEffectName(char* name) {
  vastrel::copyText(name, vastrel::kEffectName, vst::kVstMaxEffectNameLen);
  return true;
}

bool Vastrel::getVendorString(char* text) {
  vastrel::copyText(text, vastrel::kVendorName, vst::kVstMaxVendorStrLen);
  return true;
}

bool Vastrel::getProductString(char* text) {
  vastrel::copyText(text, vastrel::kEffectName, vst::kVstMaxProductStrLen);
  return true;
}

vst::VstInt32 Vastrel::getVendorVersion() { return vastrel::kVendorVersion; }

vst::VstInt32 Vastrel::canDo(char* text) { return text && std::strcmp(text, "plugAsChannelInsert") == 0 ? 1 : -1; }

vst::VstInt32 Vastrel::getPlugCategory() { return vst::kPlugCategEffect; }

#include "plugin/vastrel.h"

#include <cstdio>
#include <cstring>

#include "plugin/host_text.h"

namespace {

using vastrel::kNumParams;
using vastrel::kNumPrograms;
using vastrel::kParamDryWet;
using vastrel::kParamOnOff;
using vastrel::kParamSize;

constexpr const char* kInitName = "Init";

bool validParameter(vst::VstInt32 index) { return index >= 0 && index < kNumParams; }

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
  VastrelProgram& program = programs[curProgram];
  switch (index) {
    case kParamOnOff: {
      const bool isOn = value != 0.0f;  // NaN and negative values count as on
      program.onOff = isOn ? 1.0f : 0.0f;
      engine->setOn(isOn);
      break;
    }
    case kParamSize:
      program.size = value;
      engine->setSize(value, getSampleRate());
      break;
    case kParamDryWet:
      program.dryWet = value;
      engine->setDryWet(value);
      break;
    default:
      break;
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
  curProgram = program;
  // Copied first: each setParameter below writes its value back into this same record.
  const VastrelProgram values = programs[program];
  setParameter(kParamOnOff, values.onOff);
  setParameter(kParamSize, values.size);
  setParameter(kParamDryWet, values.dryWet);
}

void Vastrel::setProgramName(char* name) {
  // Longer names are cut to what the record holds; the host reads at most 24 bytes of ours.
  vastrel::copyText(programs[curProgram].name, name, vst::kVstMaxProgNameLen);
}

void Vastrel::getProgramName(char* name) {
  const char* stored = programs[curProgram].name;
  if (std::strcmp(stored, kInitName) == 0)
    std::snprintf(name, vst::kVstMaxProgNameLen, "%s %d", kInitName, static_cast<int>(curProgram) + 1);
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
  vastrel::copyText(text, programs[index].name, vst::kVstMaxProgNameLen);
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

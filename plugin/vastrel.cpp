#include "plugin/vastrel.h"

#include <cstring>

#include "engine/host_text.h"

namespace {

using vastrel::kNumParams;
using vastrel::kNumPrograms;
using vastrel::ParameterCore;

static_assert(vst::kVstMaxProgNameLen == vastrel::kProgramNameSize, "the bank's names are the host's");

}  // namespace

Vastrel::Vastrel(vst::audioMasterCallback audioMaster) : AudioEffectX(audioMaster, kNumPrograms, kNumParams) {
  setNumInputs(2);
  setNumOutputs(2);
  canProcessReplacing(true);
  setUniqueID(vastrel::kUniqueId);
  engine = std::make_unique<VastrelEngine>(getSampleRate());
  programs = std::make_unique<vastrel::ProgramBank>(*engine);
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
  showParameter(index, programs->setParameter(index, value, getSampleRate()));
}

float Vastrel::getParameter(vst::VstInt32 index) { return programs->getParameter(index); }

void Vastrel::setProgram(vst::VstInt32 program) {
  const auto applied = programs->setProgram(program, getSampleRate());
  if (!applied) return;
  for (int index = 0; index < kNumParams; ++index) showParameter(index, (*applied)[index]);
}

vst::VstInt32 Vastrel::getProgram() { return programs->getProgram(); }

void Vastrel::setProgramName(char* name) { programs->setProgramName(name); }

void Vastrel::getProgramName(char* name) { programs->getProgramName(name); }

void Vastrel::getParameterLabel(vst::VstInt32 index, char* label) {
  vastrel::copyText(label, ParameterCore::label(index), vst::kVstMaxParamStrLen);
}

void Vastrel::getParameterDisplay(vst::VstInt32 index, char* text) {
  programs->parameters().display(index, text, vst::kVstMaxParamStrLen);
}

void Vastrel::getParameterName(vst::VstInt32 index, char* text) {
  if (const char* name = ParameterCore::name(index)) vastrel::copyText(text, name, vst::kVstMaxParamStrLen);
}

bool Vastrel::getProgramNameIndexed(vst::VstInt32 /*category*/, vst::VstInt32 index, char* text) {
  return programs->getProgramNameIndexed(index, text);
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

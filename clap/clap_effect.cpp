#include "clap/clap_effect.h"

#include "toolkit/aeffguieditor.h"

namespace vastrel::clapfront {

namespace {

bool isParameter(vst::VstInt32 index) { return index >= 0 && index < kNumParams; }

}  // namespace

ClapEffect::ClapEffect(Listener& owner) : Vastrel(nullptr), listener(owner) {}

void ClapEffect::setParameterAutomated(vst::VstInt32 index, float value) {
  setParameter(index, value);
  if (isParameter(index)) listener.editorChanged(index, getParameter(index));
}

bool ClapEffect::beginEdit(vst::VstInt32 index) {
  if (!isParameter(index)) return false;
  listener.editorGesture(index, true);
  return true;
}

bool ClapEffect::endEdit(vst::VstInt32 index) {
  if (!isParameter(index)) return false;
  listener.editorGesture(index, false);
  return true;
}

void ClapEffect::showParameter(vst::VstInt32 index, float value) {
  if (guiEditor) guiEditor->setParameter(index, value);
}

}  // namespace vastrel::clapfront

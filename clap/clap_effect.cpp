#include "clap/clap_effect.h"

#include "engine/parameter_core.h"
#include "toolkit/aeffguieditor.h"

namespace vastrel::clapfront {

ClapEffect::ClapEffect(Listener& owner) : AudioEffect(nullptr, 0, kNumParams), listener(owner) {
  const float rate = hostRate.load(std::memory_order_relaxed);
  engine = std::make_unique<VastrelEngine>(rate);
  programs = std::make_unique<ProgramBank>(*engine);
  programs->setProgram(0, rate);
}

ClapEffect::~ClapEffect() {
  programs.reset();
  engine.reset();
}

void ClapEffect::setRate(float rate) {
  hostRate.store(rate, std::memory_order_relaxed);
  engine->suspend(rate);
  engine->updateDelayTimes(rate);
}

void ClapEffect::applyParameter(int index, float value) {
  const float shown = programs->setParameter(index, value, hostRate.load(std::memory_order_relaxed));
  if (guiEditor) guiEditor->setParameter(index, shown);
}

void ClapEffect::selectProgram(int program) {
  const auto applied = programs->setProgram(program, hostRate.load(std::memory_order_relaxed));
  if (!applied || !guiEditor) return;
  for (int index = 0; index < kNumParams; ++index) guiEditor->setParameter(index, (*applied)[index]);
}

void ClapEffect::restoreBank(const std::array<std::array<float, kNumParams>, kNumPrograms>& values,
                             const std::array<const char*, kNumPrograms>& names, int current) {
  const float rate = hostRate.load(std::memory_order_relaxed);
  const int old = programs->getProgram();
  // Every program but the current one is written where the audio never reads it; then the new
  // current one is applied once; last the old current one, no longer live, or, when it stays
  // current, written and applied in one step.
  for (int p = 0; p < kNumPrograms; ++p)
    if (p != old) programs->storeProgram(p, values[p], names[p], rate);
  if (current != old) selectProgram(current);
  programs->storeProgram(old, values[old], names[old], rate);
  if (current == old && guiEditor)
    for (int index = 0; index < kNumParams; ++index) guiEditor->setParameter(index, programs->getParameter(index));
}

void ClapEffect::setParameterAutomated(vst::VstInt32 index, float value) {
  if (!ParameterCore::isParameter(index)) return;
  applyParameter(index, value);
  listener.editorChanged(index, programs->getParameter(index));
}

bool ClapEffect::beginEdit(vst::VstInt32 index) {
  if (!ParameterCore::isParameter(index)) return false;
  listener.editorGesture(index, true);
  return true;
}

bool ClapEffect::endEdit(vst::VstInt32 index) {
  if (!ParameterCore::isParameter(index)) return false;
  listener.editorGesture(index, false);
  return true;
}

}  // namespace vastrel::clapfront

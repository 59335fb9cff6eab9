#include "plugin/vastrel_edit.h"

#include <new>

#include "editor/adeditor.h"

VastrelEdit::VastrelEdit(vst::audioMasterCallback audioMaster) : Vastrel(audioMaster) {
  // The editor's base registers itself through setEditor; the base deletes it last.
  guiEditor = new ADEditor(this);
}

VastrelEdit::~VastrelEdit() = default;

void VastrelEdit::showParameter(vst::VstInt32 index, float value) {
  // Only while it is still the attached editor: the base may have let go of it.
  if (guiEditor && editor == guiEditor) guiEditor->setParameter(index, value);
}

vst::AudioEffect* createEffectInstance(vst::audioMasterCallback audioMaster) {
  try {
    return new VastrelEdit(audioMaster);
  } catch (const std::bad_alloc&) {
    // Whatever was built has been released by the unwinding; the host just gets no effect.
    return nullptr;
  }
}

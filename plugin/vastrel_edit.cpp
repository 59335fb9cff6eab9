#include "plugin/vastrel_edit.h"

#include <new>

#include "editor/adeditor.h"

VastrelEdit::VastrelEdit(vst::audioMasterCallback audioMaster) : Vastrel(audioMaster) {
  // The editor's base registers itself through setEditor; the base deletes it last.
  editor = new ADEditor(this);
}

VastrelEdit::~VastrelEdit() = default;

void VastrelEdit::setParameter(vst::VstInt32 index, float value) {
  Vastrel::setParameter(index, value);
  if (editor) static_cast<ADEditor*>(editor)->setParameter(index, value);
}

vst::AudioEffect* createEffectInstance(vst::audioMasterCallback audioMaster) {
  try {
    return new VastrelEdit(audioMaster);
  } catch (const std::bad_alloc&) {
    // Whatever was built has been released by the unwinding; the host just gets no effect.
    return nullptr;
  }
}

// Vastrel together with its editor: the object the entry point hands to the host.
#pragma once

#include "plugin/vastrel.h"

class AEffGUIEditor;

class VastrelEdit : public Vastrel {
public:
  explicit VastrelEdit(vst::audioMasterCallback audioMaster);
  ~VastrelEdit() override;

  /// Applies the change to the effect, then lets an editor show it.
  void setParameter(vst::VstInt32 index, float value) override;

private:
  /// The editor as the toolkit's base sees it; the effect's base owns and deletes it.
  AEffGUIEditor* guiEditor = nullptr;
};

/// The factory: a new, independent effect, or null when memory for it cannot be had.
vst::AudioEffect* createEffectInstance(vst::audioMasterCallback audioMaster);

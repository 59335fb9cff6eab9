// Vastrel together with its editor: the object the entry point hands to the host.
#pragma once

#include "plugin/vastrel.h"

class AEffGUIEditor;

class VastrelEdit : public Vastrel {
public:
  /// [control]
  explicit VastrelEdit(vst::audioMasterCallback audioMaster);
  /// [control]
  ~VastrelEdit() override;

protected:
  /// [any] Lets the editor show each change after the effect has applied it.
  void showParameter(vst::VstInt32 index, float value) override;

private:
  /// The editor as the toolkit's base sees it; the effect's base owns and deletes it.
  AEffGUIEditor* guiEditor = nullptr;
};

/// [control] The factory: a new, independent effect, or null when memory for it cannot be had.
vst::AudioEffect* createEffectInstance(vst::audioMasterCallback audioMaster);

#include "toolkit/aeffguieditor.h"

#if defined(_WIN32)
// windows.h first: the other system headers take their types from it.
#include <windows.h>

#include <ole2.h>
#endif

#include "toolkit/cframe.h"
#include "toolkit/platform/platform.h"
#include "vst/audioeffect.h"

std::int32_t AEffGUIEditor::knobMode = kCircularMode;

AEffGUIEditor::AEffGUIEditor(void* effectObject) : vst::AEffEditor(static_cast<vst::AudioEffect*>(effectObject)) {
#if defined(_WIN32)
  // Drag and drop and the clipboard need OLE on this thread while the editor lives; S_FALSE
  // (already initialised) still counts and must be balanced as well.
  oleInitialized = SUCCEEDED(OleInitialize(nullptr));
#endif
  if (effect) effect->setEditor(this);
}

AEffGUIEditor::~AEffGUIEditor() {
  if (frame) {
    CFrame* open = frame;
    frame = nullptr;
    open->forget();
  }
  // When a derived editor's constructor throws, this runs before the effect ever got the
  // object back; the effect must not keep (and later delete) a pointer to it.
  if (effect && effect->getEditor() == this) effect->setEditor(nullptr);
#if defined(_WIN32)
  if (oleInitialized) OleUninitialize();
#endif
}

bool AEffGUIEditor::getRect(vst::ERect** ppRect) {
  if (!ppRect) return false;
  *ppRect = &rect;
  return true;
}

bool AEffGUIEditor::open(void* ptr) {
  vst::AEffEditor::open(ptr);
  return true;
}

void AEffGUIEditor::close() {
  if (frame) {
    CFrame* open = frame;
    frame = nullptr;
    open->forget();
  }
  vst::AEffEditor::close();
}

void AEffGUIEditor::idle() { vastrel::toolkit::platform::pumpEvents(); }

void AEffGUIEditor::redrawChanged() {
  // A redraw can lead back here (a host that idles the editor from inside a callback); the
  // frame's redraw must not start again while it runs.
  if (inIdleStuff) return;
  inIdleStuff = true;
  if (frame) frame->idle();
  inIdleStuff = false;
}

bool AEffGUIEditor::setKnobMode(vst::VstInt32 val) {
  knobMode = val;
  return true;
}

std::int32_t AEffGUIEditor::getKnobMode() const { return knobMode; }

bool AEffGUIEditor::onKeyDown(vst::VstKeyCode& keyCode) { return frame && frame->onKeyDown(keyCode) != -1; }

bool AEffGUIEditor::onKeyUp(vst::VstKeyCode& keyCode) { return frame && frame->onKeyUp(keyCode) != -1; }

bool AEffGUIEditor::onWheel(float distance) {
  return frame && frame->onWheel(frame->getLastMousePosition(), distance, 0);
}

void AEffGUIEditor::draw(vst::ERect* pRect) {
  if (!frame) return;
  if (pRect)
    frame->invalidRect(CRect(pRect->left, pRect->top, pRect->right, pRect->bottom));
  else
    frame->invalidRect(frame->getViewSize());
}

void AEffGUIEditor::beginEdit(std::int32_t index) {
  if (effect) effect->beginEdit(index);
}

void AEffGUIEditor::endEdit(std::int32_t index) {
  if (effect) effect->endEdit(index);
}

#include "editor/adeditor.h"

#include <new>

#include "engine/parameter_core.h"
#include "resources/embedded.h"
#include "resources/ids.h"
#include "resources/layout.h"
#include "toolkit/platform/platform.h"
#include "vst/audioeffect.h"

namespace {

using vastrel::kNumParams;
using vastrel::kParamDryWet;
using vastrel::kParamOnOff;
using vastrel::kParamSize;

constexpr int32_t kClosedInterval = 150;  // ms: the timer only checks that nothing is open
constexpr int32_t kOpenInterval = 50;     // ms: how soon a control follows automation

CRect toRect(const vastrel::layout::LayoutRect& r) { return CRect(r.left, r.top, r.right, r.bottom); }

/// The pictures compiled into the program, for backends without module resources.
bool findPicture(int id, const unsigned char** data, std::size_t* size) {
  const vastrel::EmbeddedResource picture = vastrel::findEmbeddedResource(id);
  if (!picture.data || picture.size == 0) return false;
  *data = picture.data;
  *size = picture.size;
  return true;
}

}  // namespace

ADEditor::ADEditor(vst::AudioEffect* effect) : AEffGUIEditor(effect) {
  vastrel::toolkit::platform::setResourceLookup(&findPicture);
  editorOpen.store(false, std::memory_order_relaxed);
  try {
    backgroundBitmap = new CBitmap(vastrel::kBackgroundBitmapId);
    buttonBitmap = new CBitmap(vastrel::kButtonBitmapId);
    knobBitmap = new CBitmap(vastrel::kKnobBitmapId);
    creditsBitmap = new CBitmap(vastrel::kCreditsBitmapId);
    timer = new CVSTGUITimer(this);
  } catch (...) {
    // The destructor does not run for a half-built editor: give back what was made.
    releaseResources();
    throw;
  }
  rect.top = 0;
  rect.left = 0;
  rect.bottom = static_cast<int16_t>(backgroundBitmap->getHeight());
  rect.right = static_cast<int16_t>(backgroundBitmap->getWidth());
  timer->setFireTime(kClosedInterval);
  timer->start();
}

ADEditor::~ADEditor() {
  // A host should close the window first; if it did not, nothing may outlive us.
  if (frame) close();
  releaseResources();
}

void ADEditor::releaseResources() {
  for (CBitmap** bitmap : {&backgroundBitmap, &buttonBitmap, &knobBitmap, &creditsBitmap}) {
    if (*bitmap) (*bitmap)->forget();
    *bitmap = nullptr;
  }
  if (timer) timer->forget();
  timer = nullptr;
}

bool ADEditor::open(void* parentWindow) {
  // A second open without a close gets a fresh window in the (possibly new) parent.
  if (frame) close();
  AEffGUIEditor::open(parentWindow);
  pendingMask.store(0, std::memory_order_relaxed);

  CFrame* newFrame = nullptr;
  try {
    newFrame = new CFrame(CRect(0, 0, backgroundBitmap->getWidth(), backgroundBitmap->getHeight()), parentWindow, this);
    addControls(newFrame);
  } catch (const std::bad_alloc&) {
    // Out of memory is no reason to take the host down: the window just does not open.
    if (newFrame) newFrame->forget();
    forgetControls();
    AEffGUIEditor::close();
    return false;
  }
  if (!newFrame->getSystemWindow()) {
    // No window in the host's: no display, a parent that does not exist. Saying so lets the
    // host show its own empty editor instead of one that never draws.
    newFrame->forget();
    forgetControls();
    AEffGUIEditor::close();
    return false;
  }

  frame = newFrame;
  editorOpen.store(true, std::memory_order_relaxed);
  timer->setFireTime(kOpenInterval);
  return true;
}

void ADEditor::addControls(CFrame* newFrame) {
  const CCoord width = backgroundBitmap->getWidth();
  const CCoord height = backgroundBitmap->getHeight();
  newFrame->setBackground(backgroundBitmap);
  setKnobMode(kLinearMode);

  creditsSplash = new CSplashScreen(toRect(vastrel::layout::kCreditsArea), this, kCreditsTag, creditsBitmap,
                                    CRect(0, 0, width, height), CPoint(0, 0));
  newFrame->addView(creditsSplash);

  // One frame of the film strip fills the knob's rectangle.
  constexpr int kKnobFrames = vastrel::layout::kKnobFrames;
  const CCoord knobHeight = knobBitmap->getHeight() / kKnobFrames;
  sizeKnob = new CAnimKnob(toRect(vastrel::layout::kSizeKnob), this, kParamSize, kKnobFrames, knobHeight, knobBitmap,
                           CPoint(0, 0));
  sizeKnob->setValue(effect->getParameter(kParamSize));
  sizeKnob->setDefaultValue(0.0f);
  newFrame->addView(sizeKnob);

  dryWetKnob = new CAnimKnob(toRect(vastrel::layout::kDryWetKnob), this, kParamDryWet, kKnobFrames, knobHeight,
                             knobBitmap, CPoint(0, 0));
  dryWetKnob->setValue(effect->getParameter(kParamDryWet));
  dryWetKnob->setDefaultValue(0.0f);
  newFrame->addView(dryWetKnob);

  sizeLabel = new CTextLabel(toRect(vastrel::layout::kSizeCaption), vastrel::kParameterNames[kParamSize], nullptr, 0);
  newFrame->addView(sizeLabel);
  dryWetLabel =
      new CTextLabel(toRect(vastrel::layout::kDryWetCaption), vastrel::kParameterNames[kParamDryWet], nullptr, 0);
  newFrame->addView(dryWetLabel);

  onOffButton = new COnOffButton(toRect(vastrel::layout::kButton), this, kParamOnOff, buttonBitmap, 0);
  onOffButton->setValue(effect->getParameter(kParamOnOff));
  newFrame->addView(onOffButton);
}

void ADEditor::close() {
  timer->setFireTime(kClosedInterval);
  editorOpen.store(false, std::memory_order_relaxed);
  forgetControls();
  if (frame) {
    CFrame* oldFrame = frame;
    frame = nullptr;
    oldFrame->forget();
  }
  AEffGUIEditor::close();
}

void ADEditor::forgetControls() {
  sizeKnob = nullptr;
  dryWetKnob = nullptr;
  onOffButton = nullptr;
  dryWetLabel = nullptr;
  sizeLabel = nullptr;
  creditsSplash = nullptr;
}

void ADEditor::setParameter(int32_t index, float /*value*/) {
  // Never touches a control: close may be destroying them on the UI thread right now.
  if (!editorOpen.load(std::memory_order_relaxed)) return;
  if (index < 0 || index >= kNumParams) return;
  pendingMask.fetch_or(1u << index, std::memory_order_release);
}

void ADEditor::applyPendingValues() {
  const uint32_t changed = pendingMask.exchange(0, std::memory_order_acquire);
  if (changed == 0 || !editorOpen.load(std::memory_order_relaxed)) return;
  auto current = [this](int index) { return effect->getParameter(index); };
  if (changed & (1u << kParamOnOff)) onOffButton->setValue(vastrel::onOffValue(vastrel::isOn(current(kParamOnOff))));
  if (changed & (1u << kParamSize)) sizeKnob->setValue(current(kParamSize));
  if (changed & (1u << kParamDryWet)) dryWetKnob->setValue(current(kParamDryWet));
}

void ADEditor::valueChanged(CControl* control) {
  if (!editorOpen.load(std::memory_order_relaxed) || !control) return;
  const int32_t tag = control->getTag();
  if (tag < 0 || tag >= kNumParams) return;  // the credits area is not a parameter
  effect->setParameterAutomated(tag, control->getValue());
}

CMessageResult ADEditor::notify(CBaseObject* /*sender*/, IdStringPtr message) {
  if (message != CVSTGUITimer::kMsgTimer) return kMessageUnknown;
  timerIdle();
  return kMessageNotified;
}

void ADEditor::idle() { vastrel::toolkit::platform::pumpEvents(); }

void ADEditor::timerIdle() {
  applyPendingValues();
  AEffGUIEditor::idle();
}

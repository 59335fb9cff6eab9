// Rows with the editor in a real window: whole load-to-unload cycles with memory and handles
// measured over them, and the requests hosts send in the wrong order.
#include <cmath>
#include <limits>
#include <memory>
#include <string>

#include "tests/torture/editor_window.h"
#include "tests/torture/rows.h"

namespace vastrel::test::torture {
namespace {

using namespace vst;

constexpr int kEditorWidth = 171;
constexpr int kEditorHeight = 149;

/// The window and the module of this unit, or false (with the failure counted) when either is
/// missing.
bool ready(Context& context, const EditorWindow& window, const PluginModule& module) {
  // The window is checked first, and the module's error is reported only when the window exists,
  // so one missing piece counts as one failure.
  if (!context.check(window.error().empty(), "no host window: %s", window.error().c_str())) return false;
  return context.check(module.isLoaded(), "cannot load %s: %s", pluginPath(), module.loadError().c_str());
}

/// Opens the editor of `effect` and idles it a few rounds; answers effEditOpen's answer.
VstIntPtr openAndIdle(Effect& effect, const EditorWindow& window) {
  const VstIntPtr answer = effect.openEditor(window.parent());
  // The idle rounds follow whatever the open answered, so callers that expect a refusal still
  // exercise idling.
  for (int round = 0; round < 3; ++round) window.idle(effect);
  return answer;
}

}  // namespace

// Each cycle loads the module, opens and closes the editor, and unloads again, while one host
// window serves all cycles. Growth is sampled once per cycle and judged at the end.
void editorCycles(Context& context, std::size_t) {
  EditorWindow window;
  if (!context.check(window.error().empty(), "no host window: %s", window.error().c_str())) return;
  Host host;
  GrowthLog log;
  for (int cycle = 0; cycle < context.cycles(); ++cycle) {
    PluginModule module(pluginPath());
    if (!ready(context, window, module)) return;
    {
      // The inner scope destroys the effect before the module is unloaded; the other way round,
      // its destructor would run with the plug-in's code already gone.
      Effect effect(host, module.entry());
      if (!context.check(effect.valid(), "cycle %d: no effect", cycle)) return;
      effect.startAsHost();
      context.check(openAndIdle(effect, window) == 1, "cycle %d: effEditOpen did not answer 1", cycle);
      context.check(window.children() == 1, "cycle %d: %d editor windows in the host window", cycle, window.children());
      // Must come while the editor is open, because the details are read from its window, which no
      // longer exists when leftBehind needs them.
      window.noteEditor();
      effect.closeEditor();
      window.settle();
      context.check(window.children() == 0, "cycle %d: effEditClose left %d windows", cycle, window.children());
      context.check(effect.close() == 1, "cycle %d: effClose did not answer 1", cycle);
    }
    module.unload();
    window.settle();
    const std::string left = window.leftBehind();
    context.check(left.empty(), "cycle %d, after unloading: %s", cycle, left.c_str());
    // Taken after the unload, so every sample is measured at the same point, with nothing of the
    // cycle meant to be alive.
    log.sample();
  }
  // Anything of the plug-in still alive (a timer, a window procedure, a thread) now runs into
  // unmapped code.
  for (int round = 0; round < 10; ++round) {
    window.settle();
    sleepMs(30);
  }
  log.checkFlat(context, "load/open/close/unload");
}

// Runs one wrong call order, picked by the unit's name, on a fresh effect per cycle. Unlike
// editorCycles, the module stays loaded across the cycles, and what is left behind is checked once
// at the end.
void editorMisuse(Context& context, std::size_t unit) {
  EditorWindow window;
  // Held by pointer so it can be unloaded before the function ends, while the window is still
  // there to be examined.
  auto module = std::make_unique<PluginModule>(pluginPath());
  if (!ready(context, window, *module)) return;
  Host host;
  const std::string name = kEditorMisuseUnits[unit];
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // Stays -1 in units other than open-twice, which keeps the closing note out of their output.
  int secondOpenWindows = -1;
  for (int cycle = 0; cycle < context.cycles(); ++cycle) {
    Effect effect(host, module->entry());
    if (!context.check(effect.valid(), "cycle %d: no effect", cycle)) return;
    effect.startAsHost();
    if (name == "open-twice") {
      context.check(openAndIdle(effect, window) == 1, "cycle %d: effEditOpen did not answer 1", cycle);
      window.noteEditor();
      // The answer to the second open is not judged and its window count is only noted. The rule
      // is that the single close below leaves no child window, which the check after the branches
      // enforces.
      openAndIdle(effect, window);
      if (cycle == 0) secondOpenWindows = window.children();
      effect.closeEditor();
    } else if (name == "rect-before-open") {
      ERect* rect = nullptr;
      const VstIntPtr answer = effect.dispatch(effEditGetRect, 0, 0, &rect);
      context.check(answer == 1 && rect != nullptr && rect->right - rect->left == kEditorWidth &&
                        rect->bottom - rect->top == kEditorHeight,
                    "cycle %d: effEditGetRect before open answered %lld with %s", cycle, static_cast<long long>(answer),
                    rect ? "a wrong rectangle" : "no rectangle");
      // Asking without a place for the answer must merely not crash, and the editor must still
      // open afterwards.
      effect.dispatch(effEditGetRect, 0, 0, nullptr);
      context.check(openAndIdle(effect, window) == 1, "cycle %d: effEditOpen did not answer 1", cycle);
      window.noteEditor();
      effect.closeEditor();
    } else if (name == "close-without-open") {
      effect.dispatch(effEditClose);
      effect.dispatch(effEditClose);
      context.check(openAndIdle(effect, window) == 1, "cycle %d: effEditOpen after stray closes did not answer 1",
                    cycle);
      window.noteEditor();
      effect.closeEditor();
      // A third stray close, this time after a real one, so closing is repeated both before the
      // first open and after the last.
      effect.dispatch(effEditClose);
    } else if (name == "close-effect-open") {
      context.check(openAndIdle(effect, window) == 1, "cycle %d: effEditOpen did not answer 1", cycle);
      window.noteEditor();
      // effClose with the window still open: the effect must take its window down itself.
      context.check(effect.close() == 1, "cycle %d: effClose did not answer 1", cycle);
    } else if (name == "keys-open") {
      context.check(openAndIdle(effect, window) == 1, "cycle %d: effEditOpen did not answer 1", cycle);
      window.noteEditor();
      // Key codes and modifiers no keyboard makes: the modifier travels as a float.
      for (VstInt32 character : {VstInt32{0}, VstInt32{'a'}, VstInt32{-1}}) {
        for (VstIntPtr key : {VstIntPtr{0}, VstIntPtr{44000}, VstIntPtr{-1}}) {
          // Three characters, three keys and four modifiers make 36 combinations, each sent as a
          // press and a release. NaN is among them because a conversion from float to integer has
          // no defined result for it.
          for (float modifier : {0.0f, 44000.0f, -1.0f, kNaN}) {
            effect.dispatch(effEditKeyDown, character, key, nullptr, modifier);
            effect.dispatch(effEditKeyUp, character, key, nullptr, modifier);
          }
        }
      }
      window.idle(effect);
      context.check(window.children() == 1 && effect.program() == 0,
                    "cycle %d: odd keys closed the editor or "
                    "changed the program",
                    cycle);
      effect.closeEditor();
    }
    window.settle();
    // Shared by all units: whatever the order of calls, the host window must end the cycle empty.
    context.check(window.children() == 0, "cycle %d: %d editor windows left in the host window", cycle,
                  window.children());
  }
  if (secondOpenWindows >= 0) context.note("a second effEditOpen left %d windows open", secondOpenWindows);
  // The effects died with their cycles, so nothing still needs the module. Unloading has to
  // precede leftBehind, which looks for what outlives the plug-in.
  module.reset();
  window.settle();
  const std::string left = window.leftBehind();
  context.check(left.empty(), "after unloading: %s", left.c_str());
}

}  // namespace vastrel::test::torture

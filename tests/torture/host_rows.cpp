// Rows without a window: the call orders of real hosts, many instances, odd rates and block
// lengths in every buffer layout, absurd parameter values, text buffers of every size and
// indices outside every range.
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/parameters.h"
#include "tests/torture/rows.h"

namespace vastrel::test::torture {
namespace {

using namespace vst;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int kNumParams = 3;
constexpr int kNumPrograms = 8;
/// Canary buffers: below, at and above every limit of the interface.
constexpr std::size_t kCanarySizes[] = {9, 25, 33, 65, 257};

/// The module of this unit's process, loaded once.
PluginModule& module() {
  static PluginModule loaded(pluginPath());
  return loaded;
}

bool moduleReady(Context& context) {
  return context.check(module().isLoaded() && module().entry() != nullptr, "cannot load %s: %s", pluginPath(),
                       module().loadError().c_str());
}

std::unique_ptr<Effect> newEffect(Host& host) { return std::make_unique<Effect>(host, module().entry()); }

/// A new effect started as hosts start one; null, with the failure counted, when none came.
std::unique_ptr<Effect> startedEffect(Context& context, Host& host) {
  if (!moduleReady(context)) return nullptr;
  auto effect = newEffect(host);
  if (!context.check(effect->valid(), "no effect")) return nullptr;
  effect->startAsHost();
  return effect;
}

/// A text opcode and the most bytes, NUL included, that the interface lets it write.
struct TextOpcode {
  const char* name;
  VstInt32 opcode;
  std::size_t limit;
  /// Indices it is asked with: parameters, programs or none.
  int indices;
};
const TextOpcode kTextOpcodes[] = {
    {"effGetProgramName", effGetProgramName, kVstMaxProgNameLen, 1},
    {"effGetParamLabel", effGetParamLabel, kVstMaxParamStrLen, kNumParams},
    {"effGetParamDisplay", effGetParamDisplay, kVstMaxParamStrLen, kNumParams},
    {"effGetParamName", effGetParamName, kVstMaxParamStrLen, kNumParams},
    {"effGetProgramNameIndexed", effGetProgramNameIndexed, kVstMaxProgNameLen, kNumPrograms},
    {"effGetEffectName", effGetEffectName, kVstMaxEffectNameLen, 1},
    {"effGetVendorString", effGetVendorString, kVstMaxVendorStrLen, 1},
    {"effGetProductString", effGetProductString, kVstMaxProductStrLen, 1},
};

/// Asks for a text into a canary of `capacity` bytes. Empty when the plug-in wrote a NUL-ended
/// text within `limit` bytes and nothing from there on (the capacity may be smaller than the
/// limit: the canary's guard then takes what the interface allows); else what it did. The text
/// goes to *text.
std::string textWithin(Effect& effect, VstInt32 opcode, VstInt32 index, std::size_t capacity, std::size_t limit,
                       std::string* text = nullptr, VstIntPtr value = 0) {
  GuardedBuffer canary(capacity);
  effect.dispatch(opcode, index, value, canary.data());
  if (!canary.untouchedFrom(limit)) return "wrote past " + std::to_string(limit) + " bytes: " + canary.dump(limit + 8);
  const auto end = canary.terminatorBefore(limit);
  if (!end) return "no NUL within " + std::to_string(limit) + " bytes: " + canary.dump(limit + 8);
  if (text) *text = std::string(canary.data(), *end);
  return {};
}

/// Everything a host can read back without changing anything.
struct State {
  VstIntPtr program = 0;
  std::uint32_t values[kNumParams] = {};
  std::string shown;
  std::string names[kNumPrograms];

  bool operator==(const State& other) const {
    if (program != other.program || shown != other.shown) return false;
    for (int i = 0; i < kNumParams; ++i) {
      if (values[i] != other.values[i]) return false;
    }
    for (int p = 0; p < kNumPrograms; ++p) {
      if (names[p] != other.names[p]) return false;
    }
    return true;
  }
};

State stateOf(Effect& effect) {
  State state;
  state.program = effect.program();
  for (int i = 0; i < kNumParams; ++i) {
    const float value = effect.getParameter(i);
    std::memcpy(&state.values[i], &value, sizeof value);
  }
  textWithin(effect, effGetProgramName, 0, 257, kVstMaxProgNameLen, &state.shown);
  for (int p = 0; p < kNumPrograms; ++p) {
    textWithin(effect, effGetProgramNameIndexed, p, 257, kVstMaxProgNameLen, &state.names[p]);
  }
  return state;
}

std::string bits(float value) {
  char text[48];
  std::uint32_t word;
  std::memcpy(&word, &value, sizeof word);
  std::snprintf(text, sizeof text, "%g (0x%08" PRIx32 ")", static_cast<double>(value), word);
  return text;
}

// ---------------------------------------------------------------------------------------------
// Call orders

void identityAsScanner(Context& context, Effect& effect) {
  std::string name, vendor, product;
  context.check(textWithin(effect, effGetEffectName, 0, 257, kVstMaxEffectNameLen, &name).empty() && name == "Vastrel",
                "effGetEffectName gave \"%s\"", name.c_str());
  context.check(
      textWithin(effect, effGetVendorString, 0, 257, kVstMaxVendorStrLen, &vendor).empty() && vendor == "Corvane",
      "effGetVendorString gave \"%s\"", vendor.c_str());
  context.check(
      textWithin(effect, effGetProductString, 0, 257, kVstMaxProductStrLen, &product).empty() && product == "Vastrel",
      "effGetProductString gave \"%s\"", product.c_str());
  context.check(effect.dispatch(effGetVendorVersion) == 1007 && effect.dispatch(effGetPlugCategory) == 1,
                "vendor version or category wrong");
  char insert[] = "plugAsChannelInsert", events[] = "receiveVstEvents";
  context.check(effect.dispatch(effCanDo, 0, 0, insert) == 1 && effect.dispatch(effCanDo, 0, 0, events) == -1,
                "canDo answers wrong");
  for (int p = 0; p < kNumPrograms; ++p) {
    std::string stored, shown;
    const std::string why = textWithin(effect, effGetProgramNameIndexed, p, 257, kVstMaxProgNameLen, &stored);
    // Scanners that know no indexed names select each program and read its name.
    effect.setProgram(p);
    const std::string whyShown = textWithin(effect, effGetProgramName, 0, 257, kVstMaxProgNameLen, &shown);
    context.check(why.empty() && whyShown.empty() && stored == "Init" && shown == "Init " + std::to_string(p + 1),
                  "program %d: indexed \"%s\" %s, shown \"%s\" %s", p, stored.c_str(), why.c_str(), shown.c_str(),
                  whyShown.c_str());
  }
}

}  // namespace

void callOrders(Context& context, std::size_t unit) {
  if (!moduleReady(context)) return;
  Host host;
  const std::string name = kCallOrderUnits[unit];
  for (int cycle = 0; cycle < context.cycles(); ++cycle) {
    if (name == "scanner") {
      // A scanner loads the module for each plug-in it looks at and never resumes anything.
      PluginModule scanned(pluginPath());
      Effect effect(host, scanned.entry());
      if (!context.check(effect.valid(), "cycle %d: no effect", cycle)) return;
      identityAsScanner(context, effect);
      context.check(effect.close() == 1, "cycle %d: effClose did not answer 1", cycle);
      continue;
    }
    auto effect = newEffect(host);
    if (!context.check(effect->valid(), "cycle %d: no effect", cycle)) return;
    if (name == "open-twice") {
      effect->dispatch(effOpen);
      effect->dispatch(effOpen);
      effect->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
      effect->dispatch(effSetBlockSize, 0, 512);
      effect->dispatch(effMainsChanged, 0, 1);
      const std::string why = processSignal(*effect, 4);
      context.check(why.empty(), "cycle %d: %s", cycle, why.c_str());
      effect->dispatch(effMainsChanged, 0, 0);
    } else if (name == "mains-cycles") {
      effect->dispatch(effOpen);
      for (int round = 0; round < 10; ++round) {
        effect->dispatch(effSetSampleRate, 0, 0, nullptr, round % 2 ? 96000.0f : 44100.0f);
        effect->dispatch(effSetBlockSize, 0, round % 2 ? 64 : 2048);
        effect->dispatch(effMainsChanged, 0, 1);
        effect->dispatch(effMainsChanged, 0, 1);  // resumed twice, as some hosts do
        const std::string why = processSignal(*effect, 2, round % 2 ? 64 : 2048);
        context.check(why.empty(), "cycle %d round %d: %s", cycle, round, why.c_str());
        effect->dispatch(effMainsChanged, 0, 0);
        effect->dispatch(effMainsChanged, 0, 0);
      }
    } else if (name == "no-mains") {
      // Instantiated and closed again, once without effOpen and once with it only.
      if (cycle % 2) effect->dispatch(effOpen);
    } else if (name == "bare-process") {
      const std::string why = processSignal(*effect, 4);
      context.check(why.empty(), "cycle %d, processing without effOpen or resume: %s", cycle, why.c_str());
    }
    context.check(effect->close() == 1, "cycle %d: effClose did not answer 1", cycle);
  }
}

void createClose(Context& context, std::size_t) {
  if (!moduleReady(context)) return;
  Host host;
  GrowthLog log;
  int failures = 0;
  for (int cycle = 0; cycle < context.cycles(); ++cycle) {
    auto effect = newEffect(host);
    if (!context.check(effect->valid(), "cycle %d: no effect", cycle)) return;
    effect->startAsHost();
    const std::string why = processSignal(*effect, 1);
    const bool closed = effect->close() == 1;
    if (!why.empty() || !closed) {
      ++failures;
      context.check(false, "cycle %d: %s%s", cycle, why.c_str(), closed ? "" : " effClose did not answer 1");
    }
    log.sample();
  }
  context.check(failures == 0, "%d of %d cycles failed", failures, context.cycles());
  log.checkFlat(context, "create/close");
}

// ---------------------------------------------------------------------------------------------
// Rates, block lengths, layouts

namespace {

const float kRates[] = {0.0f, -1.0f, kNaN, kInf, 8000.0f, 22050.0f, 44100.0f, 96000.0f, 192000.0f, 768000.0f, 1e7f};
const std::size_t kFrames[] = {0, 1, 2, 3, 511, 512, 4096, 8192, 65536};

enum class Input { signal, denormal, huge };

void fill(Block& block, Input kind, std::int64_t position) {
  test::harness::fillTestSignal(block.in, position);
  for (int c = 0; c < 2; ++c) {
    float* samples = block.in.channel(c);
    for (std::size_t i = 0; i < block.in.frames(); ++i) {
      if (kind == Input::denormal) samples[i] = (samples[i] < 0 ? -1e-41f : 1e-40f) * (1.0f + (i % 7) * 0.1f);
      if (kind == Input::huge) samples[i] *= 2e30f;
    }
  }
}

}  // namespace

void rates(Context& context, std::size_t unit) {
  if (!moduleReady(context)) return;
  Host host;
  const float rate = kRates[unit];
  for (Layout layout : kLayouts) {
    auto effect = newEffect(host);
    if (!context.check(effect->valid(), "no effect")) return;
    effect->dispatch(effOpen);
    effect->dispatch(effSetSampleRate, 0, 0, nullptr, rate);
    effect->dispatch(effSetBlockSize, 0, 65536);
    effect->dispatch(effMainsChanged, 0, 0);
    effect->dispatch(effMainsChanged, 0, 1);
    effect->setParameter(kParamSize, 0.7f);  // the delay lengths now follow the rate
    std::int64_t position = 0;
    std::size_t hugeNonFinite = 0, hugeSamples = 0;
    for (Input kind : {Input::signal, Input::denormal, Input::huge}) {
      for (std::size_t frames : kFrames) {
        Block block(frames);
        fill(block, kind, position);
        position += static_cast<std::int64_t>(frames);
        std::size_t nonFinite = 0;
        std::string why = processChecked(*effect, block, layout, kind == Input::signal, &nonFinite);
        if (kind == Input::denormal) {
          // Subnormal input must not turn into NaN (or infinity) anywhere in the engine.
          if (why.empty() && nonFinite > 0)
            why = std::to_string(nonFinite) + " non-finite samples from subnormal input";
        }
        if (kind == Input::huge) {
          hugeNonFinite += nonFinite;
          hugeSamples += frames * (layout == Layout::sharedOutput ? 1 : 2);
        }
        static const char* const kKinds[] = {"signal", "subnormal", "1e30"};
        context.check(why.empty(), "rate %g, %zu frames, %s, %s input: %s", static_cast<double>(rate), frames,
                      layoutName(layout), kKinds[static_cast<int>(kind)], why.c_str());
      }
    }
    // Input of about 1e30 stays far below the float range through the whole path (the sum, four
    // taps of it mixed with factors below 1, and the dry part), so no overflow is expected;
    // only a crash or a write outside the buffers fails, and the count is printed for the record.
    context.note("rate %g, %s: 1e30 input gave %zu non-finite of %zu output samples", static_cast<double>(rate),
                 layoutName(layout), hugeNonFinite, hugeSamples);
    context.check(effect->close() == 1, "effClose did not answer 1");
  }
}

// ---------------------------------------------------------------------------------------------
// Parameter values

void parameters(Context& context, std::size_t) {
  if (!moduleReady(context)) return;
  Host host;
  const float values[] = {-1.0f, -0.0f, 1e-45f, 0.5f, 1.0f, 2.0f, kNaN, kInf, -kInf, 1e30f};
  for (int index = 0; index < kNumParams; ++index) {
    for (float value : values) {
      auto effect = newEffect(host);
      if (!context.check(effect->valid(), "no effect")) return;
      effect->startAsHost();
      effect->setParameter(index, value);
      // Dry/Wet scales the side signal unclamped (the output must match the reference engine
      // bit for bit), so a NaN or infinite Dry/Wet makes the output non-finite for as long as
      // it is set; the count is printed. The delay lines carry only the dry sum, so the next
      // finite value brings clean output back at once, which the recovery below checks.
      const bool unclampedGain = index == 2 && !std::isfinite(value);
      std::size_t nonFinite = 0;
      const std::string processed = processSignal(*effect, 4, 512, !unclampedGain, &nonFinite);
      context.check(processed.empty(), "parameter %d = %s: %s", index, bits(value).c_str(), processed.c_str());
      if (unclampedGain) {
        context.note("Dry/Wet %s: %zu of 4096 output samples non-finite", bits(value).c_str(), nonFinite);
      }
      // On/off keeps only whether the value is zero; the others keep the float as it came.
      const float expected = index == 0 ? (value != 0.0f ? 1.0f : 0.0f) : value;
      const float read = effect->getParameter(index);
      context.check(std::memcmp(&read, &expected, sizeof read) == 0, "parameter %d = %s reads back %s", index,
                    bits(value).c_str(), bits(read).c_str());
      for (std::size_t capacity : kCanarySizes) {
        std::string shown;
        const std::string why = textWithin(*effect, effGetParamDisplay, index, capacity, kVstMaxParamStrLen, &shown);
        context.check(why.empty(), "display of parameter %d = %s in %zu bytes: %s", index, bits(value).c_str(),
                      capacity, why.c_str());
      }
      // Nothing is lost: a sane value afterwards brings the sound back.
      effect->setParameter(index, 0.5f);
      const std::string recovered = processSignal(*effect, 4);
      context.check(recovered.empty(), "parameter %d back to 0.5 after %s: %s", index, bits(value).c_str(),
                    recovered.c_str());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Texts

void texts(Context& context, std::size_t unit) {
  Host host;
  auto effect = startedEffect(context, host);
  if (!effect) return;
  if (std::string(kTextUnits[unit]) == "canaries") {
    for (int program = 0; program < kNumPrograms; ++program) {
      effect->setProgram(program);
      for (const TextOpcode& text : kTextOpcodes) {
        for (int index = 0; index < text.indices; ++index) {
          for (std::size_t capacity : kCanarySizes) {
            const std::string why = textWithin(*effect, text.opcode, index, capacity, text.limit);
            context.check(why.empty(), "%s index %d, program %d, %zu bytes: %s", text.name, index, program, capacity,
                          why.c_str());
          }
        }
      }
    }
    return;
  }
  // Names of every length, stored in program 2 and read back through both name requests.
  const std::size_t lengths[] = {0, 1, 22, 23, 24, 25, 64, 300, 5000};
  effect->setProgram(2);
  for (std::size_t length : lengths) {
    std::string name(length, 'n');
    for (std::size_t i = 0; i < length; ++i) name[i] = static_cast<char>('a' + i % 26);
    effect->dispatch(effSetProgramName, 0, 0, name.data());
    const std::string kept = name.substr(0, kVstMaxProgNameLen - 1);
    for (std::size_t capacity : kCanarySizes) {
      std::string shown, stored;
      const std::string why = textWithin(*effect, effGetProgramName, 0, capacity, kVstMaxProgNameLen, &shown);
      const std::string whyStored =
          textWithin(*effect, effGetProgramNameIndexed, 2, capacity, kVstMaxProgNameLen, &stored);
      context.check(why.empty() && whyStored.empty() && shown == kept && stored == kept,
                    "a %zu-character name in %zu bytes: shown \"%s\" %s, stored \"%s\" %s", length, capacity,
                    shown.c_str(), why.c_str(), stored.c_str(), whyStored.c_str());
    }
    std::string neighbour;
    textWithin(*effect, effGetProgramNameIndexed, 3, 257, kVstMaxProgNameLen, &neighbour);
    context.check(neighbour == "Init", "a %zu-character name in program 2 made program 3 \"%s\"", length,
                  neighbour.c_str());
  }
}

// ---------------------------------------------------------------------------------------------
// Indices and missing buffers

namespace {

const VstInt32 kBadParameters[] = {-1, kNumParams, INT_MAX, INT_MIN};
const VstInt32 kBadPrograms[] = {-1, kNumPrograms, INT_MAX, INT_MIN};

void badParameterIndices(Context& context, Effect& effect) {
  for (VstInt32 index : kBadParameters) {
    const State before = stateOf(effect);
    effect.setParameter(index, 0.7f);
    effect.getParameter(index);  // any answer will do; it must only not crash
    context.check(stateOf(effect) == before, "setParameter(%d, 0.7) changed the state", index);
    for (VstInt32 opcode : {effGetParamName, effGetParamDisplay}) {
      GuardedBuffer canary(257);
      effect.dispatch(opcode, index, 0, canary.data());
      context.check(canary.untouched(), "opcode %d index %d wrote into the buffer: %s", opcode, index,
                    canary.dump().c_str());
    }
    const std::string label = textWithin(effect, effGetParamLabel, index, 257, kVstMaxParamStrLen);
    context.check(label.empty(), "effGetParamLabel index %d: %s", index, label.c_str());
    context.check(effect.dispatch(effCanBeAutomated, index) == 1, "effCanBeAutomated index %d", index);
    GuardedBuffer properties(256);
    context.check(
        effect.dispatch(effGetParameterProperties, index, 0, properties.data()) == 0 && properties.untouched(),
        "effGetParameterProperties index %d answered or wrote", index);
    char number[] = "0.25";
    effect.dispatch(effString2Parameter, index, 0, number);
    for (VstInt32 opcode : {effGetInputProperties, effGetOutputProperties}) {
      GuardedBuffer record(256);
      effect.dispatch(opcode, index, 0, record.data());
      context.check(record.untouched(), "opcode %d index %d wrote into the record", opcode, index);
    }
    context.check(stateOf(effect) == before, "requests with parameter index %d changed the state", index);
  }
}

void badProgramIndices(Context& context, Effect& effect) {
  effect.setProgram(3);
  effect.setParameter(kParamSize, 0.8f);
  std::vector<VstIntPtr> values(std::begin(kBadPrograms), std::end(kBadPrograms));
  if constexpr (sizeof(VstIntPtr) == 8) {
    // Values that a cut to 32 bits would turn into programs 0 and 3.
    values.push_back(static_cast<VstIntPtr>(std::int64_t{1} << 32));
    values.push_back(static_cast<VstIntPtr>((std::int64_t{1} << 32) + 3));
    values.push_back(static_cast<VstIntPtr>(-(std::int64_t{1} << 32)));
  }
  const State before = stateOf(effect);
  for (VstIntPtr value : values) {
    effect.dispatch(effSetProgram, 0, value);
    context.check(stateOf(effect) == before, "effSetProgram %lld changed the state (program now %lld)",
                  static_cast<long long>(value), static_cast<long long>(effect.program()));
    effect.dispatch(effBeginSetProgram, 0, value);
    effect.dispatch(effEndSetProgram, 0, value);
  }
  for (VstInt32 index : kBadPrograms) {
    GuardedBuffer canary(257);
    const VstIntPtr answer = effect.dispatch(effGetProgramNameIndexed, index, 0, canary.data());
    context.check(answer == 0 && canary.untouched(), "effGetProgramNameIndexed index %d answered %lld or wrote: %s",
                  index, static_cast<long long>(answer), canary.dump().c_str());
    // The category travels in value and never matters.
    std::string name;
    const std::string why = textWithin(effect, effGetProgramNameIndexed, 1, 257, kVstMaxProgNameLen, &name, index);
    context.check(why.empty() && name == "Init", "category %d: program 1 reads \"%s\" %s", index, name.c_str(),
                  why.c_str());
  }
  context.check(stateOf(effect) == before, "program requests with bad indices changed the state");
}

void missingBuffers(Context& context, Effect& effect) {
  const VstInt32 opcodes[] = {effSetProgramName,
                              effGetProgramName,
                              effGetParamLabel,
                              effGetParamDisplay,
                              effGetParamName,
                              effGetProgramNameIndexed,
                              effGetEffectName,
                              effGetVendorString,
                              effGetProductString,
                              effString2Parameter,
                              effCanDo,
                              effGetChunk,
                              effSetChunk,
                              effGetInputProperties,
                              effGetOutputProperties,
                              effGetParameterProperties,
                              effGetSpeakerArrangement,
                              effSetSpeakerArrangement,
                              effProcessEvents,
                              effEditGetRect,
                              effVendorSpecific};
  const VstInt32 indices[] = {0, 1, 2, 7, -1, kNumPrograms, INT_MAX, INT_MIN};
  effect.setProgram(1);
  const State before = stateOf(effect);
  for (VstInt32 opcode : opcodes) {
    for (VstInt32 index : indices) {
      effect.dispatch(opcode, index, 0, nullptr);
      context.check(effect.program() == 1, "opcode %d index %d with no buffer changed the program", opcode, index);
    }
  }
  context.check(stateOf(effect) == before, "requests without a buffer changed the state");
}

/// Key requests with key codes and modifiers no keyboard makes; the editor is closed here.
void oddKeys(Context& context, Effect& effect) {
  const VstInt32 characters[] = {0, 'a', -1, INT_MAX, INT_MIN};
  const VstIntPtr keys[] = {0, 1, 44000, -1, 300};
  const float modifiers[] = {0.0f, 1.0f, 44000.0f, -1.0f, kNaN, 1e30f, -kInf};
  const State before = stateOf(effect);
  for (VstInt32 character : characters) {
    for (VstIntPtr key : keys) {
      for (float modifier : modifiers) {
        effect.dispatch(effEditKeyDown, character, key, nullptr, modifier);
        effect.dispatch(effEditKeyUp, character, key, nullptr, modifier);
        context.check(effect.program() == before.program, "key %d/%lld/%g changed the program", character,
                      static_cast<long long>(key), static_cast<double>(modifier));
      }
    }
  }
  context.check(stateOf(effect) == before, "key requests changed the state");
}

}  // namespace

void indices(Context& context, std::size_t unit) {
  Host host;
  auto effect = startedEffect(context, host);
  if (!effect) return;
  const std::string name = kIndexUnits[unit];
  if (name == "parameters") badParameterIndices(context, *effect);
  if (name == "programs") badProgramIndices(context, *effect);
  if (name == "null-buffers") missingBuffers(context, *effect);
  if (name == "keys") oddKeys(context, *effect);
  const std::string why = processSignal(*effect, 4);
  context.check(why.empty(), "processing afterwards: %s", why.c_str());
}

}  // namespace vastrel::test::torture

// A stand-in plug-in for the renderer's tests. VASTREL_FAKE_MODE picks how it misbehaves and
// VASTREL_FAKE_LOG names a file that receives one line per call from the host, so a test can
// check how the renderer drives a plug-in without depending on the real one.
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include <unistd.h>

#include "vst/aeffect.h"

namespace {

std::string mode() {
  const char* value = std::getenv("VASTREL_FAKE_MODE");
  return value != nullptr ? value : "pass";
}

void logLine(const char* format, ...) __attribute__((format(printf, 1, 2)));

void logLine(const char* format, ...) {
  const char* path = std::getenv("VASTREL_FAKE_LOG");
  if (path == nullptr) return;
  std::FILE* file = std::fopen(path, "a");
  if (file == nullptr) return;
  va_list args;
  va_start(args, format);
  std::vfprintf(file, format, args);
  va_end(args);
  std::fputc('\n', file);
  std::fclose(file);
}

// "widen" adds a delayed copy of the mono sum to the left channel and takes it from the right:
// a side signal that leaves L + R alone, the way any widener must.
constexpr int kWidenDelay = 661;

struct FakeState {
  vst::AEffect effect{};
  float params[3] = {1.0f, 0.5f, 0.5f};
  int program = 0;
  bool leak = false;
  bool widen = false;
  bool slow = false;
  bool crash = false;
  bool nan = false;
  std::int64_t frame = 0;
  int blocks = 0;
  float history[kWidenDelay] = {};
  int historyIndex = 0;
};

FakeState* state(vst::AEffect* effect) { return static_cast<FakeState*>(effect->object); }

vst::VstIntPtr dispatcher(vst::AEffect* effect, vst::VstInt32 opcode, vst::VstInt32 index, vst::VstIntPtr value,
                          void* ptr, float opt) {
  // The name query is asked only for the summary; it would swamp the log.
  if (opcode != vst::effGetEffectName) {
    logLine("dispatch %d %d %lld %g", opcode, index, static_cast<long long>(value), static_cast<double>(opt));
  }
  FakeState* s = state(effect);
  switch (opcode) {
    case vst::effClose:
      delete s;
      return 1;
    case vst::effSetProgram:
      s->program = static_cast<int>(value);
      return 0;
    case vst::effGetProgram:
      return s->program;
    case vst::effGetEffectName:
      std::strcpy(static_cast<char*>(ptr), "Fake");
      return 1;
    default:
      return 0;
  }
}

void setParameter(vst::AEffect* effect, vst::VstInt32 index, float value) {
  logLine("setParameter %d %g", index, static_cast<double>(value));
  if (index >= 0 && index < 3) state(effect)->params[index] = value;
}

float getParameter(vst::AEffect* effect, vst::VstInt32 index) {
  return index >= 0 && index < 3 ? state(effect)->params[index] : 0.0f;
}

void processReplacing(vst::AEffect* effect, float** inputs, float** outputs, vst::VstInt32 frames) {
  logLine("process %d", frames);
  FakeState* s = state(effect);
  // "slow" keeps the renderer busy long enough for a test to interrupt it.
  if (s->slow) usleep(2000);
  // "crash" dies halfway through the file, as a faulty plug-in would.
  if (s->crash && ++s->blocks == 3) std::raise(SIGSEGV);
  // "leak" turns the left channel up, which no widener may do: the mono sum changes.
  const float gain = s->leak ? 1.5f : 1.0f;
  for (vst::VstInt32 i = 0; i < frames; ++i) {
    const float left = inputs[0][i];
    const float right = inputs[1][i];
    float side = 0.0f;
    if (s->widen) {
      side = 0.4f * s->history[s->historyIndex];
      s->history[s->historyIndex] = left + right;
      s->historyIndex = (s->historyIndex + 1) % kWidenDelay;
    }
    outputs[0][i] = left * gain + side;
    outputs[1][i] = right - side;
    // "nan" breaks down once, at frame 100 of the right channel, as a numerically unstable
    // plug-in would.
    if (s->nan && s->frame++ == 100) outputs[1][i] = std::numeric_limits<float>::quiet_NaN();
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) vst::AEffect* VSTPluginMain(vst::audioMasterCallback host) {
  const vst::VstIntPtr version = host(nullptr, vst::audioMasterVersion, 0, 0, nullptr, 0.0f);
  logLine("version %lld", static_cast<long long>(version));
  const std::string how = mode();
  if (how == "null" || version == 0) return nullptr;
  // A host must not call into a descriptor without the magic, not even to close it, so that
  // instance is never freed: it lives in static storage instead of leaking.
  static FakeState unclosable;
  auto* s = how == "badmagic" ? &unclosable : new FakeState;
  vst::AEffect& e = s->effect;
  e.magic = how == "badmagic" ? 0 : vst::kEffectMagic;
  e.dispatcher = dispatcher;
  e.setParameter = setParameter;
  e.getParameter = getParameter;
  e.processReplacing = processReplacing;
  e.numPrograms = 8;
  e.numParams = 3;
  e.numInputs = how == "mono" ? 1 : 2;
  e.numOutputs = 2;
  e.flags = vst::effFlagsCanReplacing;
  e.object = s;
  s->leak = how == "leak";
  s->widen = how == "widen";
  s->slow = how == "slow";
  s->crash = how == "crash";
  s->nan = how == "nan";
  return &e;
}

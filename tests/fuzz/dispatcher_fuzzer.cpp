// Drives a fresh effect per input the way a careless host could: any request with any index,
// value and option, parameters set to NaN, infinities and huge values, odd sample rates and block
// sizes, blocks of any length over separate, in-place and shared buffers, and the editor opened,
// clicked, ticked, painted and closed in any order. Every buffer handed over has exactly the size
// the binary interface gives it, on the heap, so AddressSanitizer sees a single byte written
// past it; the few answers the interface fixes are checked as well, and a wrong one aborts.
#include <fuzzer/FuzzedDataProvider.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/line_memory.h"
#include "engine/parameters.h"
#include "plugin/entry.h"
#include "resources/embedded.h"
#include "resources/ids.h"
#include "toolkit/cbitmap.h"
#include "toolkit/platform/headless.h"
#include "toolkit/platform/platform.h"
#include "vst/aeffect.h"

namespace {

using namespace vst;
namespace headless = vastrel::toolkit::headless;
namespace platform = vastrel::toolkit::platform;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "dispatcher fuzzer: %s\n", what);
  std::abort();
}

void require(bool condition, const char* what) {
  if (!condition) fail(what);
}

// ---- The host side ----------------------------------------------------------------------------

/// The effect of the running input; the plug-in must never call back with another one.
AEffect* liveEffect = nullptr;
/// What the host answers to audioMasterVersion for this input (0 refuses the plug-in).
VstIntPtr versionAnswer = kVstVersion;

VstIntPtr VSTCALLBACK hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float) {
  if (opcode == audioMasterVersion) return versionAnswer;
  require(effect != nullptr && effect == liveEffect, "callback names an effect the host does not know");
  switch (opcode) {
    case audioMasterAutomate:
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
      require(index >= 0 && index < vastrel::kNumParams, "automation or gesture for a parameter that does not exist");
      return 0;
    default:
      return 0;
  }
}

// ---- The delay lines' memory ------------------------------------------------------------------

/// The fuzzer's own allocateLineMemory (engine/line_memory.h), replacing the engine's calloc the
/// way the test allocator does. Under AddressSanitizer every 4 MiB heap block costs a poisoning
/// of its whole shadow when it is made and again when it is freed: four lines per input made
/// that three quarters of each run. Here a line's pages stay mapped from one input to the next
/// and are handed back to the kernel (so they read as zero again) when the line goes, and the
/// checks stay: the bytes around a line and a released line are poisoned, so a read or write
/// beyond a ring or after its line is gone is reported at once, as on the heap; a release of
/// anything else aborts, and run() checks that every line is released with its effect.
class LinePool {
public:
  void* allocate(std::size_t size) {
    for (Slot& slot : slots) {
      if (!slot.inUse && slot.size == size) return handOut(slot);
    }
    for (Slot& slot : slots) {
      if (slot.base == nullptr) {
        const std::size_t length = roundUp(size) + 2 * kPage;
        void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) return nullptr;
        slot.base = static_cast<unsigned char*>(base);
        slot.length = length;
        slot.size = size;
        __asan_poison_memory_region(slot.base, slot.length);
        return handOut(slot);
      }
    }
    return nullptr;  // more lines at once than one effect has: as if out of memory
  }

  void release(void* block) {
    if (block == nullptr) return;
    for (Slot& slot : slots) {
      if (slot.inUse && slot.base + kPage == block) {
        // The kernel gives the pages back as zero on the next touch.
        require(madvise(slot.base + kPage, roundUp(slot.size), MADV_DONTNEED) == 0, "madvise failed");
        __asan_poison_memory_region(slot.base + kPage, slot.size);
        slot.inUse = false;
        return;
      }
    }
    fail("line memory released that is not a live line");
  }

  int live() const {
    int n = 0;
    for (const Slot& slot : slots) n += slot.inUse ? 1 : 0;
    return n;
  }

private:
  static constexpr std::size_t kPage = 4096;
  static std::size_t roundUp(std::size_t size) { return (size + kPage - 1) / kPage * kPage; }

  struct Slot {
    unsigned char* base = nullptr;  // a poisoned page, the line, the rest poisoned
    std::size_t length = 0;
    std::size_t size = 0;
    bool inUse = false;
  };

  static void* handOut(Slot& slot) {
    slot.inUse = true;
    __asan_unpoison_memory_region(slot.base + kPage, slot.size);
    return slot.base + kPage;
  }

  Slot slots[8];
};

LinePool& linePool() {
  static LinePool pool;
  return pool;
}

// ---- Fuzzed values ----------------------------------------------------------------------------

/// Floats that break careless code, most of the time; otherwise any 32 bits.
float fuzzedFloat(FuzzedDataProvider& in) {
  static const float kSpecial[] = {
      0.0f,
      -0.0f,
      0.5f,
      1.0f,
      -1.0f,
      1.5f,
      0.001f,
      0.99999994f,
      2.0f,
      100.0f,
      1e6f,
      1e30f,
      -1e30f,
      std::numeric_limits<float>::max(),
      -std::numeric_limits<float>::max(),
      std::numeric_limits<float>::min(),
      std::numeric_limits<float>::denorm_min(),
      -std::numeric_limits<float>::denorm_min(),
      std::numeric_limits<float>::infinity(),
      -std::numeric_limits<float>::infinity(),
      std::numeric_limits<float>::quiet_NaN(),
      -std::numeric_limits<float>::quiet_NaN(),
      std::numeric_limits<float>::signaling_NaN(),
      std::numeric_limits<float>::epsilon(),
  };
  if (in.ConsumeBool()) return kSpecial[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kSpecial) - 1)];
  const std::uint32_t bits = in.ConsumeIntegral<std::uint32_t>();
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

/// A sample rate as hosts send it, or as a broken one might: zero, negative, NaN, huge.
float fuzzedRate(FuzzedDataProvider& in) {
  static const float kRates[] = {44100.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f, 384000.0f, 22050.0f,
                                 8000.0f,  1.0f,     43999.0f, 44000.0f, 0.0f,      -44100.0f};
  if (in.ConsumeBool()) return kRates[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kRates) - 1)];
  return fuzzedFloat(in);
}

/// Small indices (around the valid ones) most of the time; otherwise any 32-bit value.
VstInt32 fuzzedIndex(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return in.ConsumeIntegralInRange<VstInt32>(-2, 10);
  return in.ConsumeIntegral<VstInt32>();
}

/// Small values (programs, categories, block sizes) most of the time; otherwise any.
VstIntPtr fuzzedValue(FuzzedDataProvider& in) {
  static const VstIntPtr kValues[] = {0,    1,     7,    8,          9,          -1,        64,
                                      1024, 4096,  8192, 1 << 20,    0x7fffffff, INT32_MIN, -4096,
                                      256,  65536, 511,  INTPTR_MAX, INTPTR_MIN};
  switch (in.ConsumeIntegralInRange<int>(0, 2)) {
    case 0:
      return in.ConsumeIntegralInRange<VstIntPtr>(-2, 10);
    case 1:
      return kValues[in.ConsumeIntegralInRange<std::size_t>(0, std::size(kValues) - 1)];
    default:
      return in.ConsumeIntegral<VstIntPtr>();
  }
}

// ---- Buffers the host hands over --------------------------------------------------------------

constexpr unsigned char kFill = 0xA5;  // never NUL, never ASCII

/// A host-owned byte block of exactly `size` bytes, pre-filled so writes can be seen.
class HostBlock {
public:
  explicit HostBlock(std::size_t size) : length(size), bytes(new unsigned char[size]) {
    std::memset(bytes.get(), kFill, size);
  }
  void* data() { return bytes.get(); }
  char* text() { return reinterpret_cast<char*>(bytes.get()); }
  bool untouched() const {
    for (std::size_t i = 0; i < length; ++i)
      if (bytes[i] != kFill) return false;
    return true;
  }
  /// A text request either leaves the block alone or ends its text inside it.
  void requireTextOrUntouched(const char* what) const {
    if (untouched()) return;
    require(std::memchr(bytes.get(), '\0', length) != nullptr, what);
  }

private:
  std::size_t length;
  std::unique_ptr<unsigned char[]> bytes;
};

/// A NUL-terminated text of fuzzed bytes in a block of exactly its length plus one; longer than
/// any name field at times, since the host owns what it passes in.
HostBlock fuzzedText(FuzzedDataProvider& in) {
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 80);
  std::vector<unsigned char> chars = in.ConsumeBytes<unsigned char>(length);
  HostBlock block(chars.size() + 1);
  for (std::size_t i = 0; i < chars.size(); ++i) block.text()[i] = chars[i] ? static_cast<char>(chars[i]) : 'x';
  block.text()[chars.size()] = '\0';
  return block;
}

// Records of the interface that the plug-in never fills; their sizes as hosts allocate them.
constexpr std::size_t kPinPropertiesSize = 128;
constexpr std::size_t kParameterPropertiesSize = 152;
constexpr std::size_t kSpeakerArrangementSize = 8 + 8 * 112;
constexpr std::size_t kMidiEventSize = 32;

/// An event list the way the interface lays it out: the count (padded to a pointer's width), a
/// reserved word and the pointers, two at least.
struct EventList {
  explicit EventList(FuzzedDataProvider& in) {
    const std::size_t count = in.ConsumeIntegralInRange<std::size_t>(0, 4);
    for (std::size_t i = 0; i < count; ++i) events.emplace_back(kMidiEventSize);
    constexpr std::size_t kEventsOffset = 2 * sizeof(VstIntPtr);
    header = std::make_unique<HostBlock>(kEventsOffset + sizeof(void*) * (count > 2 ? count : 2));
    auto* words = static_cast<unsigned char*>(header->data());
    const VstInt32 declared = static_cast<VstInt32>(count);
    std::memcpy(words, &declared, sizeof declared);
    for (std::size_t i = 0; i < count; ++i) {
      void* event = events[i].data();
      std::memcpy(words + kEventsOffset + sizeof(void*) * i, &event, sizeof event);
    }
  }
  std::vector<HostBlock> events;
  std::unique_ptr<HostBlock> header;
};

// ---- Requests ---------------------------------------------------------------------------------

/// Every request the plug-in answers (effClose ends the session, see run()).
const VstInt32 kAnswered[] = {effOpen,
                              effSetProgram,
                              effGetProgram,
                              effSetProgramName,
                              effGetProgramName,
                              effGetParamLabel,
                              effGetParamDisplay,
                              effGetParamName,
                              effSetSampleRate,
                              effSetBlockSize,
                              effMainsChanged,
                              effEditGetRect,
                              effEditOpen,
                              effEditClose,
                              effEditIdle,
                              effIdentify,
                              effGetChunk,
                              effSetChunk,
                              effProcessEvents,
                              effCanBeAutomated,
                              effString2Parameter,
                              effGetNumProgramCategories,
                              effGetProgramNameIndexed,
                              effGetInputProperties,
                              effGetOutputProperties,
                              effGetPlugCategory,
                              effSetSpeakerArrangement,
                              effSetBlockSizeAndSampleRate,
                              effSetBypass,
                              effGetEffectName,
                              effGetVendorString,
                              effGetProductString,
                              effGetVendorVersion,
                              effVendorSpecific,
                              effCanDo,
                              effGetTailSize,
                              effGetParameterProperties,
                              effKeysRequired,
                              effGetVstVersion,
                              effEditKeyDown,
                              effEditKeyUp,
                              effSetEditKnobMode,
                              effBeginSetProgram,
                              effEndSetProgram,
                              effGetSpeakerArrangement,
                              effStartProcess,
                              effStopProcess,
                              effSetProcessPrecision};

/// Requests of the interface this effect has no use for, and numbers it never defined.
const VstInt32 kUnanswered[] = {9,  16, 17, 18, 20, 21, 30, 31, 32, 36, 37, 38, 39, 40, 41, 46,  53,
                                54, 55, 62, 63, 64, 65, 66, 70, 73, 74, 75, 76, 78, 79, 80, 200, -1};

bool answered(VstInt32 opcode) {
  for (VstInt32 known : kAnswered)
    if (known == opcode) return true;
  return false;
}

/// Any entry of the two tables, each as often as the others, or now and then any number at all.
VstInt32 fuzzedOpcode(FuzzedDataProvider& in) {
  const std::size_t pick = in.ConsumeIntegralInRange<std::size_t>(0, std::size(kAnswered) + std::size(kUnanswered));
  if (pick < std::size(kAnswered)) return kAnswered[pick];
  if (pick < std::size(kAnswered) + std::size(kUnanswered)) return kUnanswered[pick - std::size(kAnswered)];
  return in.ConsumeIntegral<VstInt32>();
}

/// The buffer a host gives for the text a request asks for.
std::size_t textCapacity(VstInt32 opcode) {
  switch (opcode) {
    case effGetProgramName:
    case effGetProgramNameIndexed:
      return kVstMaxProgNameLen;
    case effGetEffectName:
      return kVstMaxEffectNameLen;
    case effGetVendorString:
      return kVstMaxVendorStrLen;
    case effGetProductString:
      return kVstMaxProductStrLen;
    default:
      return kVstMaxParamStrLen;
  }
}

struct Session {
  AEffect* effect = nullptr;

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }

  /// One request with arguments of the kind the request takes, and the checks its answer allows.
  void request(FuzzedDataProvider& in) {
    VstInt32 opcode = fuzzedOpcode(in);
    if (opcode == effClose) opcode = effOpen;  // closing ends the session: see run()
    const VstInt32 index = fuzzedIndex(in);
    const VstIntPtr value = fuzzedValue(in);

    switch (opcode) {
      case effSetProgramName:
      case effCanDo:
      case effString2Parameter: {
        HostBlock text = fuzzedText(in);
        const VstIntPtr answer = dispatch(opcode, index, value, text.data(), 0.0f);
        if (opcode == effCanDo) require(answer == 1 || answer == -1, "canDo answers neither yes nor no");
        break;
      }
      case effGetProgramName:
      case effGetProgramNameIndexed:
      case effGetParamLabel:
      case effGetParamDisplay:
      case effGetParamName:
      case effGetEffectName:
      case effGetVendorString:
      case effGetProductString: {
        HostBlock text(textCapacity(opcode));
        dispatch(opcode, index, value, text.data(), 0.0f);
        text.requireTextOrUntouched("a text without its terminator");
        break;
      }
      case effGetProgram: {
        const VstIntPtr program = dispatch(opcode, index, value, nullptr, 0.0f);
        require(program >= 0 && program < vastrel::kNumPrograms, "current program out of range");
        break;
      }
      case effSetSampleRate:
      case effSetBlockSizeAndSampleRate:
        dispatch(opcode, index, value, nullptr, fuzzedRate(in));
        break;
      case effEditGetRect: {
        ERect* rect = nullptr;
        if (dispatch(opcode, index, value, in.ConsumeBool() ? &rect : nullptr, 0.0f) == 1) {
          require(rect != nullptr, "editor rectangle answered without one");
          require(rect->bottom > rect->top && rect->right > rect->left, "empty editor rectangle");
        }
        break;
      }
      case effEditOpen: {
        // The headless backend takes any address for the host's window, and null too.
        static int parentWindow = 0;
        dispatch(opcode, index, value, in.ConsumeBool() ? nullptr : &parentWindow, 0.0f);
        break;
      }
      case effGetChunk: {
        void* chunk = nullptr;
        const VstIntPtr size = dispatch(opcode, index, value, &chunk, 0.0f);
        require(size == 0, "a chunk offered by an effect that has none");
        break;
      }
      case effSetChunk: {
        const std::vector<unsigned char> bytes = in.ConsumeBytes<unsigned char>(in.ConsumeIntegralInRange<int>(0, 64));
        HostBlock chunk(bytes.size());
        if (!bytes.empty()) std::memcpy(chunk.data(), bytes.data(), bytes.size());
        dispatch(opcode, index, static_cast<VstIntPtr>(bytes.size()), chunk.data(), 0.0f);
        break;
      }
      case effProcessEvents: {
        EventList events(in);
        dispatch(opcode, index, value, events.header->data(), 0.0f);
        break;
      }
      case effGetInputProperties:
      case effGetOutputProperties:
      case effGetParameterProperties: {
        HostBlock record(opcode == effGetParameterProperties ? kParameterPropertiesSize : kPinPropertiesSize);
        dispatch(opcode, index, value, record.data(), 0.0f);
        require(record.untouched(), "a properties record written by an effect that offers none");
        break;
      }
      case effSetSpeakerArrangement: {
        HostBlock input(kSpeakerArrangementSize), output(kSpeakerArrangementSize);
        dispatch(opcode, index, reinterpret_cast<VstIntPtr>(input.data()), output.data(), 0.0f);
        break;
      }
      case effGetSpeakerArrangement: {
        static int sentinel = 0;
        void* input = &sentinel;
        void* output = &sentinel;
        dispatch(opcode, index, reinterpret_cast<VstIntPtr>(&input), &output, 0.0f);
        require(input == nullptr && output == nullptr, "speaker arrangement pointers left set");
        break;
      }
      default: {
        // Anything else gets a generous zeroed block; a request the effect does not know must
        // not write into it.
        HostBlock scratch(256);
        dispatch(opcode, index, value, in.ConsumeBool() ? scratch.data() : nullptr, fuzzedFloat(in));
        if (!answered(opcode)) require(scratch.untouched(), "an unknown request wrote into the host's block");
        break;
      }
    }
  }

  void setParameter(FuzzedDataProvider& in) {
    const VstInt32 index = fuzzedIndex(in);
    const float value = fuzzedFloat(in);
    effect->setParameter(effect, index, value);
    const float read = effect->getParameter(effect, index);
    if (index == vastrel::kParamOnOff) {
      require(read == (value != 0.0f ? 1.0f : 0.0f), "on/off reads back other than 1 or 0");
    } else if (index == vastrel::kParamSize || index == vastrel::kParamDryWet) {
      require(std::memcmp(&read, &value, sizeof read) == 0, "parameter reads back other bits than were set");
    }
  }

  /// One block through processReplacing, over one of the buffer layouts hosts use.
  void process(FuzzedDataProvider& in) {
    VstInt32 frames;
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0:
        frames = in.ConsumeIntegralInRange<VstInt32>(std::numeric_limits<VstInt32>::min(), 0);
        break;
      case 1:
        frames = in.ConsumeIntegralInRange<VstInt32>(1, 64);
        break;
      default:
        frames = in.ConsumeIntegralInRange<VstInt32>(1, 8192);
        break;
    }
    // A non-positive count gets empty buffers: the effect must not touch them at all.
    const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    std::unique_ptr<float[]> a(new float[length]), b(new float[length]), c(new float[length]), d(new float[length]);
    fill(in, a.get(), length);
    fill(in, b.get(), length);
    float* inputs[2] = {a.get(), b.get()};
    float* outputs[2] = {c.get(), d.get()};
    switch (in.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:  // separate inputs and outputs
        break;
      case 1:  // in place
        outputs[0] = inputs[0];
        outputs[1] = inputs[1];
        break;
      case 2:  // both outputs into one buffer
        outputs[1] = outputs[0];
        break;
      case 3:  // one mono input on both channels
        inputs[1] = inputs[0];
        break;
      case 4:  // in place with the channels crossed
        outputs[0] = inputs[1];
        outputs[1] = inputs[0];
        break;
      default:  // a single buffer for everything
        inputs[1] = outputs[0] = outputs[1] = inputs[0];
        break;
    }
    effect->processReplacing(effect, inputs, outputs, frames);
  }

  /// The entries no flag offers: the double-precision and the accumulating one leave the
  /// outputs alone.
  void processUnoffered(FuzzedDataProvider& in) {
    const VstInt32 frames = in.ConsumeIntegralInRange<VstInt32>(-4, 256);
    if (in.ConsumeBool()) {
      requireOutputsUntouched<double>(frames, effect->processDoubleReplacing,
                                      "double-precision outputs written by an effect that does not offer them");
    } else {
      requireOutputsUntouched<float>(frames, effect->process,
                                     "accumulating outputs written by an effect that only replaces");
    }
  }

  template <typename Sample, typename Entry>
  void requireOutputsUntouched(VstInt32 frames, Entry entry, const char* what) {
    const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 0;
    const Sample mark = static_cast<Sample>(0.25);
    std::vector<Sample> storage(length * 4, mark);
    Sample* inputs[2] = {storage.data(), storage.data() + length};
    Sample* outputs[2] = {storage.data() + 2 * length, storage.data() + 3 * length};
    entry(effect, inputs, outputs, frames);
    for (std::size_t i = 2 * length; i < storage.size(); ++i) require(storage[i] == mark, what);
  }

  /// Samples: silence, a constant, a deterministic noise, with special values sprinkled in.
  static void fill(FuzzedDataProvider& in, float* samples, std::size_t length) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 2);
    const float constant = fuzzedFloat(in);
    std::uint32_t state = in.ConsumeIntegral<std::uint32_t>() | 1u;
    for (std::size_t i = 0; i < length; ++i) {
      if (kind == 0) {
        samples[i] = 0.0f;
      } else if (kind == 1) {
        samples[i] = constant;
      } else {
        state = state * 1664525u + 1013904223u;
        samples[i] = static_cast<float>(static_cast<std::int32_t>(state)) * (1.0f / 2147483648.0f);
      }
    }
    for (int n = in.ConsumeIntegralInRange<int>(0, 3); n > 0 && length > 0; --n)
      samples[in.ConsumeIntegralInRange<std::size_t>(0, length - 1)] = fuzzedFloat(in);
  }

  /// The newest headless window: the editor's, while it is open (one effect lives at a time).
  static headless::Window* editorWindow() {
    const std::vector<headless::Window*> windows = headless::liveWindows();
    return windows.empty() ? nullptr : windows.back();
  }

  /// What a user and the system do to an open window: mouse input, timer ticks, paints.
  void windowEvent(FuzzedDataProvider& in) {
    const int kind = in.ConsumeIntegralInRange<int>(0, 5);
    if (kind == 0) {
      headless::advanceClock(in.ConsumeIntegralInRange<std::uint32_t>(0, 400));
      return;
    }
    headless::Window* window = editorWindow();
    if (!window) return;
    const int x = in.ConsumeIntegralInRange<int>(-20, headless::widthOf(window) + 20);
    const int y = in.ConsumeIntegralInRange<int>(-20, headless::heightOf(window) + 20);
    const std::uint32_t bits = in.ConsumeIntegralInRange<std::uint32_t>(0, 127);
    switch (kind) {
      case 1:
        headless::mouseDown(window, x, y, bits | platform::kLeftButton);
        break;
      case 2:
        headless::mouseMove(window, x, y, bits);
        break;
      case 3:
        headless::mouseUp(window, x, y, bits);
        break;
      case 4:
        headless::mouseWheel(window, x, y, fuzzedFloat(in), bits);
        break;
      default:
        headless::paint(window);
        break;
    }
  }
};

/// Operations per input, so one input cannot run for long.
constexpr int kMaxOperations = 96;

void run(FuzzedDataProvider& in) {
  const int windowsBefore = headless::liveWindowCount();
  const int timersBefore = headless::liveTimerCount();

  // A host that cannot say its version gets no effect.
  versionAnswer = in.ConsumeIntegralInRange<int>(0, 31) == 0 ? 0 : kVstVersion;
  liveEffect = nullptr;
  Session session;
  session.effect = VSTPluginMain(hostCallback);
  if (versionAnswer == 0) {
    require(session.effect == nullptr, "an effect created for a host that gave no version");
    require(linePool().live() == 0, "delay lines made for an effect that was refused");
    return;
  }
  require(session.effect != nullptr, "no effect created");
  liveEffect = session.effect;

  bool closedEditorFirst = true;
  for (int n = 0; n < kMaxOperations && in.remaining_bytes() > 0; ++n) {
    switch (in.ConsumeIntegralInRange<int>(0, 9)) {
      case 0:
      case 1:
      case 2:
        session.request(in);
        break;
      case 3:
      case 4:
        session.setParameter(in);
        break;
      case 5:
        session.effect->getParameter(session.effect, fuzzedIndex(in));
        break;
      case 6:
        session.process(in);
        break;
      case 7:
        session.processUnoffered(in);
        break;
      case 8:
        session.windowEvent(in);
        break;
      default:
        // The host's usual end is to close the editor first; a careless one skips that.
        closedEditorFirst = in.ConsumeBool();
        n = kMaxOperations;
        break;
    }
  }
  if (closedEditorFirst) session.dispatch(effEditClose, 0, 0, nullptr, 0.0f);
  require(session.dispatch(effClose, 0, 0, nullptr, 0.0f) == 1, "effClose did not answer 1");
  liveEffect = nullptr;
  require(headless::liveWindowCount() == windowsBefore, "a window outlived its effect");
  require(headless::liveTimerCount() == timersBefore, "a timer outlived its effect");
  require(linePool().live() == 0, "a delay line outlived its effect");
}

}  // namespace

void* vastrel::engine::allocateLineMemory(std::size_t size) noexcept { return linePool().allocate(size); }
void vastrel::engine::releaseLineMemory(void* block) noexcept { linePool().release(block); }

// One reference to each of the editor's pictures for the whole run, as a host with one instance
// open keeps them: the effect of every input then takes the decoded pixels instead of decoding
// them again, and libFuzzer gets through many more inputs. The decoder is not what is fuzzed
// here (it only ever sees the module's own pictures); every other allocation of an input is.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The editor installs a lookup of its own on the same bytes; until then this one finds them.
  platform::setResourceLookup([](int id, const unsigned char** data, std::size_t* size) {
    const vastrel::EmbeddedResource picture = vastrel::findEmbeddedResource(id);
    *data = picture.data;
    *size = picture.size;
    return picture.data != nullptr && picture.size != 0;
  });
  static CBitmap* const held[] = {new CBitmap(vastrel::kBackgroundBitmapId), new CBitmap(vastrel::kButtonBitmapId),
                                  new CBitmap(vastrel::kKnobBitmapId), new CBitmap(vastrel::kCreditsBitmapId)};
  for (const CBitmap* bitmap : held) require(bitmap->isLoaded(), "a picture of the module does not load");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  run(in);
  return 0;
}

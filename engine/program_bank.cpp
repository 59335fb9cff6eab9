#include "engine/program_bank.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/host_text.h"

namespace vastrel {

namespace {

bool validProgram(int program) { return program >= 0 && program < kNumPrograms; }

// A program's values are written by whichever thread sets a parameter and read by whichever
// thread changes the program: relaxed atomic accesses, like the engine's live values.
static_assert(std::atomic_ref<float>::is_always_lock_free, "program values must never lock");
static_assert(std::atomic_ref<char>::is_always_lock_free, "program names must never lock");

/// The record's value for a valid parameter index.
std::atomic_ref<float> storedValue(VastrelProgram& record, int index) {
  switch (index) {
    case kParamOnOff:
      return std::atomic_ref<float>(record.onOff);
    case kParamSize:
      return std::atomic_ref<float>(record.size);
    default:
      return std::atomic_ref<float>(record.dryWet);
  }
}

/// Live and stored agree. Any two NaNs count as equal: on i686 a float returned through the
/// x87 stack loses a signalling NaN's bit, and that is no disagreement worth a write.
bool sameValue(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

}  // namespace

ProgramBank::ProgramBank(VastrelEngine& engine) : core(engine) {}

std::optional<std::array<float, kNumParams>> ProgramBank::programValues(int program) const {
  if (!validProgram(program)) return std::nullopt;
  // Atomic like every other access: a write that lost a race with a program change may still
  // be landing in this record.
  std::array<float, kNumParams> values{};
  for (int index = 0; index < kNumParams; ++index)
    values[index] = storedValue(records[program], index).load(std::memory_order_relaxed);
  return values;
}

float ProgramBank::setParameter(int index, float value, float hostSampleRate) {
  float shown = value;
  if (!ParameterCore::isParameter(index)) return shown;
  const float kept = ParameterCore::stored(index, value);
  storedValue(records[getProgram()], index).store(kept, std::memory_order_relaxed);
  core.set(index, kept, hostSampleRate);
  settleLive(index, shown, hostSampleRate);
  return shown;
}

void ProgramBank::settleLive(int index, float& value, float hostSampleRate) {
  // A program change on another thread may have applied its values between our store into the
  // old program's record and our store into the live state, or a parameter write may have
  // landed between a program change's read of the record and its store. Every writer checks
  // here after its stores, and the read-modify-write on one shared counter orders the writers:
  // of any two, the later one sees the other's stores, so once the threads stop the live state
  // is the current program's. A write that lost the race stays in the program that was current
  // when it came.
  for (;;) {
    liveWrites.fetch_add(1, std::memory_order_acq_rel);
    const float stored = storedValue(records[getProgram()], index).load(std::memory_order_relaxed);
    if (sameValue(stored, core.get(index))) return;
    core.set(index, stored, hostSampleRate);
    value = stored;
  }
}

std::optional<std::array<float, kNumParams>> ProgramBank::setProgram(int program, float hostSampleRate) {
  if (!validProgram(program)) return std::nullopt;
  current.store(program, std::memory_order_relaxed);
  // The record is only read: writing its values back could undo a parameter write that another
  // thread has just made to this program.
  VastrelProgram& record = records[program];
  std::array<float, kNumParams> applied{};
  for (int index = 0; index < kNumParams; ++index) {
    float value = storedValue(record, index).load(std::memory_order_relaxed);
    core.set(index, value, hostSampleRate);
    settleLive(index, value, hostSampleRate);
    applied[index] = value;
  }
  return applied;
}

bool ProgramBank::storeProgram(int program, const std::array<float, kNumParams>& values, const char* name,
                               float hostSampleRate) {
  if (!validProgram(program)) return false;
  for (int index = 0; index < kNumParams; ++index)
    storedValue(records[program], index).store(ParameterCore::stored(index, values[index]), std::memory_order_relaxed);
  renameProgram(program, name);
  if (program != getProgram()) return true;
  // The current program: its new values go live, checked against a program change racing us
  // as every writer's are.
  for (int index = 0; index < kNumParams; ++index) {
    float value = storedValue(records[program], index).load(std::memory_order_relaxed);
    core.set(index, value, hostSampleRate);
    settleLive(index, value, hostSampleRate);
  }
  return true;
}

void ProgramBank::setProgramName(const char* name) { renameProgram(getProgram(), name); }

void ProgramBank::renameProgram(int program, const char* name) {
  char text[kProgramNameSize] = {};
  copyText(text, name, sizeof text);
  std::atomic<unsigned>& version = nameVersions[program];
  // An odd version is a rename in progress: renames take turns, readers try again.
  unsigned before = version.load(std::memory_order_relaxed);
  do {
    while (before & 1u) before = version.load(std::memory_order_relaxed);
  } while (!version.compare_exchange_weak(before, before + 1, std::memory_order_acquire, std::memory_order_relaxed));
  for (std::size_t i = 0; i < sizeof text; ++i)
    std::atomic_ref<char>(records[program].name[i]).store(text[i], std::memory_order_release);
  version.store(before + 2, std::memory_order_release);
}

void ProgramBank::readName(int program, char (&text)[kProgramNameSize]) const {
  // Acquire on every byte keeps the second look at the version after them: a reader that saw
  // any byte of a rename sees that rename's odd version and reads again.
  const std::atomic<unsigned>& version = nameVersions[program];
  char* name = records[program].name;
  for (;;) {
    const unsigned before = version.load(std::memory_order_acquire);
    if (before & 1u) continue;
    for (std::size_t i = 0; i < sizeof text; ++i)
      text[i] = std::atomic_ref<char>(name[i]).load(std::memory_order_acquire);
    if (version.load(std::memory_order_relaxed) == before) break;
  }
  text[sizeof text - 1] = '\0';
}

void ProgramBank::getProgramName(char* text) const {
  const int program = getProgram();
  char stored[kProgramNameSize];
  readName(program, stored);
  if (std::strcmp(stored, kInitProgramName) == 0)
    std::snprintf(text, kProgramNameSize, "%s %d", kInitProgramName, program + 1);
  else
    copyText(text, stored, kProgramNameSize);
}

bool ProgramBank::getProgramNameIndexed(int program, char* text) const {
  if (!validProgram(program)) return false;
  char stored[kProgramNameSize];
  readName(program, stored);
  copyText(text, stored, kProgramNameSize);
  return true;
}

}  // namespace vastrel

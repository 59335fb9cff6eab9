// The eight programs, their names and the current one, over the parameter core: every parameter
// write goes into the current program and into the live state, and a program change copies a
// program into the live state. Any thread may call any member at the same time as another; no
// member locks, waits on a lock or allocates.
#pragma once

#include <array>
#include <atomic>
#include <optional>

#include "engine/parameter_core.h"
#include "engine/parameters.h"
#include "engine/program_record.h"

namespace vastrel {

class ProgramBank {
public:
  /// [control] Eight records at their defaults, program 0 current, over `engine` (which must
  /// outlive the bank). Nothing is applied to the engine: the owner selects program 0 itself,
  /// so that whatever shows the values sees them.
  explicit ProgramBank(VastrelEngine& engine);

  ProgramBank(const ProgramBank&) = delete;
  ProgramBank& operator=(const ProgramBank&) = delete;

  /// [any] Stores `value` (on/off reduced to 1.0 or 0.0) into the current program and into the
  /// live state; Size takes `hostSampleRate` for its delay lengths. Returns the value to show:
  /// `value` as passed, or the current program's value where a program change racing this
  /// call won. An index that names no parameter changes nothing and returns `value`.
  float setParameter(int index, float value, float hostSampleRate);
  /// [any] The live value of a parameter (ParameterCore::get).
  float getParameter(int index) const { return core.get(index); }

  /// [any] Makes `program` current and applies its values in the order on/off, Size, Dry/Wet,
  /// returning them; the program itself is only read. A number outside 0 .. 7 changes nothing
  /// and gives no values.
  std::optional<std::array<float, kNumParams>> setProgram(int program, float hostSampleRate);
  /// [any] The current program's number.
  int getProgram() const { return current.load(std::memory_order_relaxed); }

  /// [any] Renames the current program; a longer name is cut to its first 23 characters.
  void setProgramName(const char* name);
  /// [any] The current program's name as a host shows it into `text` (kProgramNameSize bytes):
  /// a name that is exactly kInitProgramName is numbered, "Init 1" for program 0.
  void getProgramName(char* text) const;
  /// [any] Program `program`'s stored name, never numbered, into `text` (kProgramNameSize
  /// bytes); false, nothing written, for a number outside 0 .. 7.
  bool getProgramNameIndexed(int program, char* text) const;

  /// [any] Writes program `program`'s values (on/off reduced) and name (cut to 23 characters)
  /// without making it current: a bank restored from a saved state. When it is the current
  /// program, the live state follows as after setParameter; no other program is ever applied.
  /// False, nothing written, for a number outside 0 .. 7.
  bool storeProgram(int program, const std::array<float, kNumParams>& values, const char* name, float hostSampleRate);
  /// [any] Program `program`'s stored values in the order on/off, Size, Dry/Wet, without making
  /// it current (what a saved state of the whole bank holds); none for a number outside 0 .. 7.
  std::optional<std::array<float, kNumParams>> programValues(int program) const;

  /// [any] The parameter core the bank writes through.
  const ParameterCore& parameters() const { return core; }
  /// [any] A record (0 .. 7), for tests that look at what a program holds once threads stop.
  const VastrelProgram& record(int program) const { return records[program]; }

private:
  /// [any] Brings the live value of a valid index back to the current program's after a
  /// concurrent program change or parameter write; `value` becomes the value it applied.
  void settleLive(int index, float& value, float hostSampleRate);
  /// [any] Renames `program` (valid), taking turns with other renames of it.
  void renameProgram(int program, const char* name);
  /// [any] A whole program name as one rename left it, never a mix of two.
  void readName(int program, char (&text)[kProgramNameSize]) const;

  ParameterCore core;
  // Mutable because readers load through atomic_ref, which takes the object as non-const.
  mutable std::array<VastrelProgram, kNumPrograms> records{};
  std::atomic<int> current{0};
  /// Counts the checks of settleLive; its only use is the order its updates give the writers.
  std::atomic<unsigned> liveWrites{0};
  /// Per program, the number of renames begun and finished: odd while one is under way.
  std::array<std::atomic<unsigned>, kNumPrograms> nameVersions{};
};

}  // namespace vastrel

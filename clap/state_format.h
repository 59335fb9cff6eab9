// The CLAP build's saved state: the whole bank (eight programs, their values and names) and the
// current program, in a small format of our own that says what it is, which version wrote it and
// that it arrived whole. Little-endian throughout:
//
//   offset  size  field
//        0     4  "Vast"
//        4     4  version, 1
//        8     4  current program, 0..7
//       12   288  eight programs of 36 bytes: on/off, Size, Dry/Wet (IEEE single), name (24 bytes,
//                 NUL-terminated, zero after the NUL)
//      300     4  CRC-32 (IEEE 802.3) of bytes 0..299
//
// Anything else is refused: another length, magic or version, a wrong checksum, a program out of
// range, an on/off other than exactly 0 or 1, a value that is NaN or infinite, a name without its
// NUL. Size and Dry/Wet outside 0..1 are kept: the VST build stores them unclamped too.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "engine/parameters.h"
#include "engine/program_record.h"

namespace vastrel::clapfront {

inline constexpr std::size_t kProgramNameBytes = kProgramNameSize;

/// One program as the state holds it.
struct SavedProgram {
  std::array<float, kNumParams> values{};
  std::array<char, kProgramNameBytes> name{};
};

/// The bank as the state holds it.
struct SavedBank {
  std::uint32_t currentProgram = 0;
  std::array<SavedProgram, kNumPrograms> programs{};
};

inline constexpr std::uint32_t kStateVersion = 1;
inline constexpr std::size_t kStateHeaderBytes = 12;
inline constexpr std::size_t kSavedProgramBytes = kNumParams * 4 + kProgramNameBytes;
inline constexpr std::size_t kStateBytes = kStateHeaderBytes + kNumPrograms * kSavedProgramBytes + 4;
static_assert(kStateBytes == 304);

using StateBytes = std::array<std::uint8_t, kStateBytes>;

/// [any] The bytes of `bank`; the name bytes after each terminator are written as zero.
StateBytes encodeState(const SavedBank& bank);
/// [any] Reads a state; false, with `*bank` untouched, for anything the format refuses.
bool decodeState(const std::uint8_t* data, std::size_t size, SavedBank* bank);
/// [any] CRC-32 as zlib computes it, for the state's last four bytes.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size);

}  // namespace vastrel::clapfront

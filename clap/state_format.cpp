#include "clap/state_format.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace vastrel::clapfront {

namespace {

constexpr std::uint8_t kMagic[4] = {'V', 'a', 's', 't'};

constexpr std::array<std::uint32_t, 256> makeCrcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

void putWord(std::uint8_t* at, std::uint32_t word) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(word >> (8 * i));
}

std::uint32_t getWord(const std::uint8_t* at) {
  std::uint32_t word = 0;
  for (int i = 0; i < 4; ++i) word |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  return word;
}

}  // namespace

std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < size; ++i) c = kCrcTable[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

StateBytes encodeState(const SavedBank& bank) {
  StateBytes bytes{};
  std::memcpy(bytes.data(), kMagic, sizeof kMagic);
  putWord(&bytes[4], kStateVersion);
  putWord(&bytes[8], bank.currentProgram);
  std::uint8_t* at = &bytes[kStateHeaderBytes];
  for (const SavedProgram& program : bank.programs) {
    for (float value : program.values) {
      putWord(at, std::bit_cast<std::uint32_t>(value));
      at += 4;
    }
    // What follows the terminator carries no meaning: zeros, so one bank has one state.
    bool ended = false;
    for (char c : program.name) {
      *at++ = ended ? 0 : static_cast<std::uint8_t>(c);
      ended = ended || c == '\0';
    }
  }
  putWord(at, crc32(bytes.data(), kStateBytes - 4));
  return bytes;
}

bool decodeState(const std::uint8_t* data, std::size_t size, SavedBank* bank) {
  if (!data || !bank || size != kStateBytes) return false;
  if (std::memcmp(data, kMagic, sizeof kMagic) != 0) return false;
  if (getWord(data + 4) != kStateVersion) return false;
  if (getWord(data + kStateBytes - 4) != crc32(data, kStateBytes - 4)) return false;
  SavedBank read;
  read.currentProgram = getWord(data + 8);
  if (read.currentProgram >= static_cast<std::uint32_t>(kNumPrograms)) return false;
  const std::uint8_t* at = data + kStateHeaderBytes;
  for (SavedProgram& program : read.programs) {
    for (float& value : program.values) {
      value = std::bit_cast<float>(getWord(at));
      at += 4;
      if (!std::isfinite(value)) return false;
    }
    // The bank stores on/off as exactly 1 or 0; anything else was not written by us.
    const float onOff = program.values[kParamOnOff];
    if (onOff != 0.0f && onOff != 1.0f) return false;
    if (std::signbit(onOff)) return false;
    const void* end = std::memchr(at, 0, kProgramNameBytes);
    if (!end) return false;
    const std::size_t length = static_cast<const std::uint8_t*>(end) - at;
    std::memcpy(program.name.data(), at, length);  // the rest stays zero
    at += kProgramNameBytes;
  }
  *bank = read;
  return true;
}

}  // namespace vastrel::clapfront

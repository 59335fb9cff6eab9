#include "tools/render/header_scan.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace vastrel::render {
namespace {

// A file with more chunks than this before its audio is not one a recorder wrote.
constexpr std::size_t kMaxChunks = 100000;
// What an unknown length becomes for the library: far beyond any real file, still well inside
// a signed 64-bit count of bytes.
constexpr std::uint64_t kStreamBytes = std::uint64_t{1} << 62;
constexpr std::uint32_t kUnknown32 = 0xFFFFFFFF;

std::uint32_t le32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint64_t le64(const unsigned char* p) { return std::uint64_t{le32(p)} | std::uint64_t{le32(p + 4)} << 32; }
std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}
std::uint16_t be16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
std::uint32_t be24(const unsigned char* p) { return std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2]; }

void putLe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void putLe64(unsigned char* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
void putBe32(unsigned char* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * (3 - i)));
}

bool magic(std::span<const unsigned char> bytes, std::size_t at, const char* text) {
  return bytes.size() >= at + 4 && std::memcmp(bytes.data() + at, text, 4) == 0;
}

std::string idAt(std::span<const unsigned char> bytes, std::uint64_t at) {
  return std::string(reinterpret_cast<const char*>(bytes.data() + at), 4);
}

/// Asks for `end` bytes in all, unless that is beyond what the renderer reads before the audio.
bool wantBytes(HeaderScan& scan, std::uint64_t end, std::size_t have) {
  if (end <= have) return true;
  if (end > kMaxHeaderBytes) {
    scan.problem = "the header is larger than " + std::to_string(kMaxHeaderBytes >> 20) + " MiB before the audio";
  } else {
    scan.needed = end;
  }
  return false;
}

/// Whether another chunk header of `headerBytes` at `at` may be read: not beyond the count of
/// chunks a real file has, and present in the bytes given (else asked for).
bool roomForChunk(HeaderScan& scan, std::uint64_t at, std::uint64_t headerBytes, std::size_t have) {
  if (scan.chunks.size() >= kMaxChunks) {
    scan.problem = "more than " + std::to_string(kMaxChunks) + " chunks before the audio";
    return false;
  }
  return wantBytes(scan, at + headerBytes, have);
}

void scanRiff(std::span<const unsigned char> bytes, HeaderScan& scan) {
  std::uint64_t at = 12;
  std::optional<std::uint64_t> ds64Data;
  for (;;) {
    if (!roomForChunk(scan, at, 8, bytes.size())) return;
    const std::string id = idAt(bytes, at);
    const std::uint32_t size = le32(bytes.data() + at + 4);
    if (id == "data") {
      scan.dataSizeField = at + 4;
      scan.dataOffset = at + 8;
      scan.complete = true;
      if (scan.kind == HeaderKind::kRf64 && (size == kUnknown32 || size == 0) && ds64Data) {
        // A streaming RF64 writer leaves the ds64 sizes at 0 (or -1) until it can seek back.
        const bool unknown = *ds64Data == 0 || *ds64Data == ~std::uint64_t{0};
        scan.sizeState = unknown ? SizeState::kUnknown : SizeState::kDeclared;
        scan.dataSize = unknown ? 0 : *ds64Data;
      } else if (size == kUnknown32 || (scan.kind == HeaderKind::kRf64 && size == 0)) {
        scan.sizeState = SizeState::kUnknown;
      } else if (size == 0) {
        scan.sizeState = SizeState::kZero;
      } else {
        scan.dataSize = size;
      }
      return;
    }
    if (id == "ds64" || id == "fmt " || id == "fact") {
      // The fields read: the ds64 sizes, the format up to an ADPCM format's frames per block, the count.
      const std::uint64_t need = id == "ds64" ? 24 : id == "fact" ? 4 : size >= 20 ? 20 : 16;
      if (size >= need) {
        if (!wantBytes(scan, at + 8 + need, bytes.size())) return;
        const unsigned char* body = bytes.data() + at + 8;
        if (id == "ds64") {
          scan.ds64Field = at + 8;
          ds64Data = le64(body + 8);
        } else if (id == "fact") {
          scan.factFrames = le32(body);
        } else {
          scan.blockAlign = le16(body + 12);
          if (need == 20) scan.framesPerBlock = le16(body + 18);
        }
      }
    }
    scan.chunks.push_back({id, at, size});
    at += 8 + std::uint64_t{size} + (size & 1);
  }
}

void scanAiff(std::span<const unsigned char> bytes, HeaderScan& scan) {
  std::uint64_t at = 12;
  for (;;) {
    if (!roomForChunk(scan, at, 8, bytes.size())) return;
    const std::string id = idAt(bytes, at);
    const std::uint32_t size = be32(bytes.data() + at + 4);
    if (id == "SSND") {
      if (!wantBytes(scan, at + 16, bytes.size())) return;
      const std::uint32_t offset = be32(bytes.data() + at + 8);
      scan.dataSizeField = at + 4;
      scan.aiffSsndOffset = offset;
      scan.dataOffset = at + 16 + offset;
      if (!wantBytes(scan, scan.dataOffset, bytes.size())) return;
      scan.complete = true;
      if (size == kUnknown32) {
        scan.sizeState = SizeState::kUnknown;
      } else if (size == 0) {
        scan.sizeState = SizeState::kZero;
      } else {
        scan.dataSize = size >= 8 + std::uint64_t{offset} ? size - 8 - std::uint64_t{offset} : 0;
      }
      return;
    }
    if (id == "COMM" && size >= 18) {
      if (!wantBytes(scan, at + 8 + 18 + (scan.kind == HeaderKind::kAifc && size >= 22 ? 4 : 0), bytes.size())) return;
      const unsigned char* body = bytes.data() + at + 8;
      scan.commFramesField = at + 10;
      const std::uint32_t channels = be16(body);
      const std::uint32_t bits = be16(body + 6);
      std::string compression = "NONE";
      if (scan.kind == HeaderKind::kAifc && size >= 22)
        compression = std::string(reinterpret_cast<const char*>(body + 18), 4);
      if (compression == "NONE" || compression == "twos" || compression == "sowt" || compression == "raw ") {
        scan.blockAlign = channels * ((bits + 7) / 8);
      } else if (compression == "fl32" || compression == "FL32") {
        scan.blockAlign = channels * 4;
      } else if (compression == "fl64" || compression == "FL64") {
        scan.blockAlign = channels * 8;
      }
    }
    scan.chunks.push_back({id, at, size});
    at += 8 + std::uint64_t{size} + (size & 1);
  }
}

void scanFlac(std::span<const unsigned char> bytes, HeaderScan& scan) {
  std::uint64_t at = 4;
  for (;;) {
    if (!roomForChunk(scan, at, 4, bytes.size())) return;
    const bool last = (bytes[at] & 0x80) != 0;
    const int type = bytes[at] & 0x7F;
    const std::uint32_t length = be24(bytes.data() + at + 1);
    if (!wantBytes(scan, at + 4 + length, bytes.size())) return;
    scan.chunks.push_back({std::string(1, static_cast<char>(type)), at, length});
    at += 4 + std::uint64_t{length};
    if (last) {
      scan.complete = true;
      scan.dataOffset = at;
      return;
    }
  }
}

}  // namespace

HeaderScan scanHeader(std::span<const unsigned char> bytes) {
  HeaderScan scan;
  if (magic(bytes, 0, "fLaC")) {
    scan.kind = HeaderKind::kFlac;
    scanFlac(bytes, scan);
  } else if (bytes.size() < 12) {
    // Too short to tell yet; a file that ends here is for the audio library to refuse.
    scan.needed = 12;
    return scan;
  } else if ((magic(bytes, 0, "RIFF") || magic(bytes, 0, "RF64") || magic(bytes, 0, "BW64")) &&
             magic(bytes, 8, "WAVE")) {
    scan.kind = magic(bytes, 0, "RIFF") ? HeaderKind::kRiff : HeaderKind::kRf64;
    scanRiff(bytes, scan);
  } else if (magic(bytes, 0, "FORM") && (magic(bytes, 8, "AIFF") || magic(bytes, 8, "AIFC"))) {
    scan.kind = magic(bytes, 8, "AIFF") ? HeaderKind::kAiff : HeaderKind::kAifc;
    scanAiff(bytes, scan);
  } else {
    scan.complete = true;
  }
  if (!scan.complete && scan.needed == 0 && scan.problem.empty()) scan.problem = "the header ends early";
  return scan;
}

std::vector<ChunkRef> scanTrailingChunks(std::span<const unsigned char> bytes, std::uint64_t from, bool bigEndian) {
  std::vector<ChunkRef> chunks;
  std::uint64_t at = 0;
  while (at + 8 <= bytes.size() && chunks.size() < kMaxChunks) {
    const unsigned char* p = bytes.data() + at;
    // A chunk id is four printable characters; anything else is the end of the chunks (or
    // bytes a writer left after them).
    if (!std::all_of(p, p + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7F; })) break;
    const std::uint32_t size = bigEndian ? be32(p + 4) : le32(p + 4);
    if (at + 8 + size > bytes.size()) break;
    chunks.push_back({idAt(bytes, at), from + at, size});
    at += 8 + std::uint64_t{size} + (size & 1);
  }
  return chunks;
}

std::uint64_t repairHeader(Bytes& header, const HeaderScan& scan, std::optional<std::uint64_t> audioBytes) {
  if (!scan.complete || header.size() < scan.dataOffset) return 0;
  unsigned char* h = header.data();
  const std::uint64_t headerBytes = scan.dataOffset;
  switch (scan.kind) {
    case HeaderKind::kRiff: {
      if (scan.dataSizeField == 0) return 0;
      const std::uint64_t data = audioBytes.value_or(kUnknown32);
      const std::uint32_t data32 = static_cast<std::uint32_t>(std::min<std::uint64_t>(data, kUnknown32));
      putLe32(h + scan.dataSizeField, data32);
      const std::uint64_t riff = headerBytes - 8 + data + (data & 1);
      putLe32(h + 4, audioBytes ? static_cast<std::uint32_t>(std::min<std::uint64_t>(riff, kUnknown32)) : kUnknown32);
      return data32;
    }
    case HeaderKind::kRf64: {
      if (scan.dataSizeField == 0 || scan.ds64Field == 0) return 0;
      std::uint64_t data = audioBytes.value_or(kStreamBytes);
      if (!audioBytes && scan.blockAlign > 0) data -= data % scan.blockAlign;
      putLe32(h + 4, kUnknown32);
      putLe32(h + scan.dataSizeField, kUnknown32);
      putLe64(h + scan.ds64Field, headerBytes - 8 + data + (data & 1));
      putLe64(h + scan.ds64Field + 8, data);
      putLe64(h + scan.ds64Field + 16, scan.blockAlign > 0 ? data / scan.blockAlign : 0);
      return data;
    }
    case HeaderKind::kAiff:
    case HeaderKind::kAifc: {
      if (scan.dataSizeField == 0) return 0;
      const std::uint64_t limit = kUnknown32 - 8 - std::uint64_t{scan.aiffSsndOffset};
      std::uint64_t data = std::min<std::uint64_t>(audioBytes.value_or(limit), limit);
      if (scan.blockAlign > 0) data -= data % scan.blockAlign;
      putBe32(h + scan.dataSizeField, static_cast<std::uint32_t>(data + 8 + scan.aiffSsndOffset));
      if (scan.commFramesField != 0 && scan.blockAlign > 0) {
        putBe32(h + scan.commFramesField, static_cast<std::uint32_t>(data / scan.blockAlign));
      }
      putBe32(h + 4, static_cast<std::uint32_t>(std::min<std::uint64_t>(headerBytes - 8 + data, kUnknown32)));
      return data;
    }
    case HeaderKind::kFlac:
    case HeaderKind::kOther:
      return 0;
  }
  return 0;
}

namespace {

void appendChunk(Bytes& out, const std::string& id, std::span<const unsigned char> body, bool bigEndian) {
  out.insert(out.end(), id.begin(), id.end());
  unsigned char size[4];
  const auto length = static_cast<std::uint32_t>(body.size());
  if (bigEndian) {
    putBe32(size, length);
  } else {
    putLe32(size, length);
  }
  out.insert(out.end(), size, size + 4);
  out.insert(out.end(), body.begin(), body.end());
  if (length & 1) out.push_back(0);
}

}  // namespace

std::uint64_t chunkBytes(const std::vector<RawChunk>& chunks) {
  std::uint64_t total = 0;
  for (const RawChunk& chunk : chunks) total += 8 + chunk.body.size() + (chunk.body.size() & 1);
  return total;
}

Bytes chunksInPlace(const std::vector<RawChunk>& chunks, std::uint64_t room, bool bigEndian) {
  const std::uint64_t used = chunkBytes(chunks);
  // What is left becomes one filler chunk, which needs its 8 bytes of header.
  if (used > room || (room - used != 0 && room - used < 8)) return {};
  Bytes out;
  for (const RawChunk& chunk : chunks) {
    if (chunk.id.size() != 4 || chunk.body.size() > kUnknown32 - 1) return {};
    appendChunk(out, chunk.id, chunk.body, bigEndian);
  }
  if (room > used) appendChunk(out, "FLLR", Bytes(static_cast<std::size_t>(room - used - 8), 0), bigEndian);
  return out;
}

Bytes withChunks(std::span<const unsigned char> head, const HeaderScan& scan, const std::vector<RawChunk>& chunks) {
  const bool riff = scan.kind == HeaderKind::kRiff || scan.kind == HeaderKind::kRf64;
  const bool aiff = scan.kind == HeaderKind::kAiff || scan.kind == HeaderKind::kAifc;
  if (!scan.complete || (!riff && !aiff) || scan.dataSizeField < 4 || head.size() < scan.dataOffset) return {};
  if (scan.kind == HeaderKind::kRf64 && scan.ds64Field == 0) return {};
  const std::uint64_t audioChunk = scan.dataSizeField - 4;
  Bytes inserted;
  for (const RawChunk& chunk : chunks) {
    if (chunk.id.size() != 4 || chunk.body.size() > kUnknown32 - 1) return {};
    appendChunk(inserted, chunk.id, chunk.body, !riff);
  }
  Bytes out(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(audioChunk));
  out.insert(out.end(), inserted.begin(), inserted.end());
  out.insert(out.end(), head.begin() + static_cast<std::ptrdiff_t>(audioChunk),
             head.begin() + static_cast<std::ptrdiff_t>(scan.dataOffset));
  if (scan.kind == HeaderKind::kRf64) {
    unsigned char* field = out.data() + scan.ds64Field;
    putLe64(field, le64(field) + inserted.size());
    return out;
  }
  const std::uint64_t total = std::uint64_t{riff ? le32(out.data() + 4) : be32(out.data() + 4)} + inserted.size();
  if (total > kUnknown32 - 1) return {};
  if (riff) {
    putLe32(out.data() + 4, static_cast<std::uint32_t>(total));
  } else {
    putBe32(out.data() + 4, static_cast<std::uint32_t>(total));
  }
  return out;
}

bool isStructuralChunk(HeaderKind kind, const std::string& id) {
  static const char* const kRiffStructural[] = {"RIFF", "RF64", "BW64", "WAVE", "fmt ", "data", "fact",
                                                "ds64", "JUNK", "junk", "PAD ", "FLLR", "PEAK"};
  static const char* const kAiffStructural[] = {"FORM", "COMM", "SSND", "FVER", "PEAK", "FLLR"};
  if (kind == HeaderKind::kRiff || kind == HeaderKind::kRf64) {
    return std::any_of(std::begin(kRiffStructural), std::end(kRiffStructural), [&](const char* s) { return id == s; });
  }
  if (kind == HeaderKind::kAiff || kind == HeaderKind::kAifc) {
    return std::any_of(std::begin(kAiffStructural), std::end(kAiffStructural), [&](const char* s) { return id == s; });
  }
  return false;
}

std::string escapedId(const std::string& id) {
  std::string text;
  for (unsigned char c : id) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      text += static_cast<char>(c);
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      text += "\\x";
      text += kHex[c >> 4];
      text += kHex[c & 15];
    }
  }
  return text;
}

std::vector<FlacBlock> flacBlocks(std::span<const unsigned char> bytes, const HeaderScan& scan) {
  std::vector<FlacBlock> blocks;
  if (scan.kind != HeaderKind::kFlac || !scan.complete) return blocks;
  for (const ChunkRef& chunk : scan.chunks) {
    if (chunk.offset + 4 + chunk.size > bytes.size()) break;
    const auto* body = bytes.data() + chunk.offset + 4;
    blocks.push_back({static_cast<unsigned char>(chunk.id[0]), Bytes(body, body + chunk.size)});
  }
  return blocks;
}

Bytes flacHeader(const std::vector<FlacBlock>& blocks) {
  Bytes out = {'f', 'L', 'a', 'C'};
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    const std::size_t length = blocks[i].body.size();
    if (length >= (std::size_t{1} << 24)) return {};
    out.push_back(static_cast<unsigned char>((i + 1 == blocks.size() ? 0x80 : 0) | (blocks[i].type & 0x7F)));
    out.push_back(static_cast<unsigned char>(length >> 16));
    out.push_back(static_cast<unsigned char>(length >> 8));
    out.push_back(static_cast<unsigned char>(length));
    out.insert(out.end(), blocks[i].body.begin(), blocks[i].body.end());
  }
  return out;
}

std::vector<std::string> vorbisFieldNames(std::span<const unsigned char> body) {
  std::vector<std::string> names;
  if (body.size() < 8) return names;
  std::uint64_t at = 4 + std::uint64_t{le32(body.data())};
  if (at + 4 > body.size()) return names;
  const std::uint32_t count = le32(body.data() + at);
  at += 4;
  for (std::uint32_t i = 0; i < count && at + 4 <= body.size(); ++i) {
    const std::uint32_t length = le32(body.data() + at);
    at += 4;
    if (at + length > body.size()) break;
    std::string field(reinterpret_cast<const char*>(body.data() + at), length);
    field = field.substr(0, field.find('='));
    std::transform(field.begin(), field.end(), field.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    names.push_back(field);
    at += length;
  }
  return names;
}

bool listFieldsFit(std::span<const unsigned char> body) {
  if (body.size() < 4) return false;
  std::uint64_t at = 4;
  for (std::size_t fields = 0; at + 8 <= body.size(); ++fields) {
    if (fields >= kMaxChunks) return false;
    const std::uint32_t size = le32(body.data() + at + 4);
    if (at + 8 + size > body.size()) return false;
    at += 8 + std::uint64_t{size} + (size & 1);
  }
  // A last pad byte may be missing; anything else left over is not a field.
  return at >= body.size() || body.size() - at < 8;
}

std::vector<std::string> infoFieldIds(std::span<const unsigned char> body) {
  std::vector<std::string> ids;
  if (body.size() < 4 || std::memcmp(body.data(), "INFO", 4) != 0) return ids;
  std::uint64_t at = 4;
  while (at + 8 <= body.size() && ids.size() < kMaxChunks) {
    ids.push_back(idAt(body, at));
    const std::uint32_t size = le32(body.data() + at + 4);
    at += 8 + std::uint64_t{size} + (size & 1);
  }
  return ids;
}

}  // namespace vastrel::render

#pragma once

// The bytes of an audio file that the renderer reads itself, before and beside the audio
// library: the chunk list of a WAV, RF64 or AIFF header, the size fields that streaming writers
// leave at 0 or "unknown" (and their repair), the chunks that travel to the output as they are,
// and the metadata blocks of a FLAC file. Plain functions on byte buffers, no file access, so
// that a fuzzer can reach every one of them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace vastrel::render {

using Bytes = std::vector<unsigned char>;

enum class HeaderKind { kOther, kRiff, kRf64, kAiff, kAifc, kFlac };

/// How the header gives the length of the audio.
enum class SizeState {
  kDeclared,  // a real size
  kZero,      // 0 with audio after it: what a writer that was stopped leaves
  kUnknown,   // the marker of a stream whose length was not known (0xFFFFFFFF, an RF64 size of 0 or -1)
};

/// One chunk of a WAV, RF64 or AIFF file: where its header starts and the size it declares.
struct ChunkRef {
  std::string id;  // the four bytes as they are
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

/// What the first bytes of a file say.
struct HeaderScan {
  HeaderKind kind = HeaderKind::kOther;
  /// The scan reached the first audio byte (WAV, AIFF) or the last metadata block (FLAC).
  bool complete = false;
  /// How many bytes the scan wants to see (more than it was given) to go on; 0 when done.
  std::uint64_t needed = 0;
  /// The first audio byte; for FLAC the first frame.
  std::uint64_t dataOffset = 0;
  /// The audio bytes the header declares (meaningful with kDeclared).
  std::uint64_t dataSize = 0;
  SizeState sizeState = SizeState::kDeclared;
  /// Bytes per frame from the format chunk (WAV block align, AIFF channels x sample size); 0
  /// when the format chunk does not say.
  std::uint32_t blockAlign = 0;
  /// Where the size fields are, for the repair; 0 when absent.
  std::uint64_t dataSizeField = 0;    // the data chunk's (WAV) or SSND chunk's (AIFF) size field
  std::uint64_t ds64Field = 0;        // RF64: the ds64 body
  std::uint64_t commFramesField = 0;  // AIFF: numSampleFrames in COMM
  std::uint32_t aiffSsndOffset = 0;   // AIFF: the SSND offset field
  /// WAV: the fact chunk's frame count, and the frames per block of an ADPCM format chunk.
  std::optional<std::uint64_t> factFrames;
  std::uint32_t framesPerBlock = 0;
  /// The chunks before the audio, in file order (WAV/AIFF); for FLAC its metadata blocks with
  /// the block type as id ("\0" STREAMINFO, "\4" VORBIS_COMMENT, "\6" PICTURE ...).
  std::vector<ChunkRef> chunks;
  /// Why the scan stopped short of the audio, when it did.
  std::string problem;
};

/// Largest header the renderer reads before the audio: room for pictures, long cue lists and
/// big XML chunks, still bounded for a stream that never reaches its audio.
inline constexpr std::uint64_t kMaxHeaderBytes = std::uint64_t{64} << 20;

/// Scans `bytes`, the start of a file (all of it, or as much as has been read). When the scan
/// needs more, `needed` says how much in all; give it at least that many bytes and scan again.
HeaderScan scanHeader(std::span<const unsigned char> bytes);

/// The chunks of a WAV, RF64 or AIFF file after its audio, from `bytes` = the file from
/// `from` (the end of the audio, rounded up to even) on; stops at anything that is not a chunk.
std::vector<ChunkRef> scanTrailingChunks(std::span<const unsigned char> bytes, std::uint64_t from, bool bigEndian);

/// Rewrites the header's size fields in place (`header` holds at least scan.dataOffset bytes)
/// so that they declare `audioBytes` of audio. For a stream whose length is not known, pass
/// std::nullopt: the sizes then say "unknown" in the form the audio library reads to the end.
/// Returns the audio bytes the header now declares.
std::uint64_t repairHeader(Bytes& header, const HeaderScan& scan, std::optional<std::uint64_t> audioBytes);

/// A chunk's id and body as they are in a file.
struct RawChunk {
  std::string id;
  Bytes body;
};

/// The header of a finished WAV, RF64 or AIFF file (its first scan.dataOffset bytes) with
/// `chunks` put in just before the audio chunk, each padded to an even length, and the file's
/// own size field grown by as much. Empty when the sizes would not fit.
Bytes withChunks(std::span<const unsigned char> head, const HeaderScan& scan, const std::vector<RawChunk>& chunks);

/// The bytes the chunks take in a file: headers, bodies and pad bytes.
std::uint64_t chunkBytes(const std::vector<RawChunk>& chunks);
/// The chunks followed by a "FLLR" filler chunk, exactly `room` bytes in all, to be written
/// over a placeholder chunk of that size; empty when they do not fit it.
Bytes chunksInPlace(const std::vector<RawChunk>& chunks, std::uint64_t room, bool bigEndian);

/// Whether a chunk is part of the audio's own description (format, size, data, padding, the
/// library's peak and fact chunks), which the output gets new, rather than metadata that
/// travels as it is.
bool isStructuralChunk(HeaderKind kind, const std::string& id);

/// A chunk id for a message: printable ASCII as it is, every other byte as \xNN, so that no
/// byte of a broken file reaches the terminal raw.
std::string escapedId(const std::string& id);

/// One FLAC metadata block as it is in the file: its type and body.
struct FlacBlock {
  int type = 0;
  Bytes body;
};
inline constexpr int kFlacStreamInfo = 0;
inline constexpr int kFlacPadding = 1;
inline constexpr int kFlacSeekTable = 3;
inline constexpr int kFlacVorbisComment = 4;
inline constexpr int kFlacPicture = 6;

/// The metadata blocks of a FLAC file whose first bytes are `bytes` (a complete scan).
std::vector<FlacBlock> flacBlocks(std::span<const unsigned char> bytes, const HeaderScan& scan);
/// "fLaC" and the blocks, the last one flagged as such; empty when a block is too big for the
/// 24-bit length.
Bytes flacHeader(const std::vector<FlacBlock>& blocks);
/// The field names of a VORBIS_COMMENT body ("TITLE", "ISRC" ...), upper case, in order.
std::vector<std::string> vorbisFieldNames(std::span<const unsigned char> body);

/// Whether the fields of a LIST body (after its four-letter list type) each fit inside it.
bool listFieldsFit(std::span<const unsigned char> body);

/// The four-letter fields of a LIST INFO body ("INAM", "IKEY" ...).
std::vector<std::string> infoFieldIds(std::span<const unsigned char> body);

}  // namespace vastrel::render

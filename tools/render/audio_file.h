#pragma once

#include <sndfile.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/render/header_scan.h"

namespace vastrel::render {

enum class Container { kWav, kAiff, kFlac };

/// Container and libsndfile sample subtype (SF_FORMAT_PCM_16, SF_FORMAT_FLOAT ...).
struct SampleFormat {
  Container container = Container::kWav;
  int subtype = SF_FORMAT_PCM_16;
};

std::string containerName(Container container);
/// The usual file extension, without the dot.
std::string containerExtension(Container container);
/// "wav", "aiff" or "flac" as --format takes them.
std::optional<Container> containerFromName(const std::string& name);
/// From a path's extension, any case; nothing for an extension no container uses.
std::optional<Container> containerFromPath(const std::string& path);
/// Whether `path`'s extension is one of those used for `container`.
bool extensionFits(const std::string& path, Container container);
std::string containerNameList();
bool containerHoldsFloat(Container container);

std::string subtypeName(int subtype);
bool isFloatSubtype(int subtype);
bool isMpegSubtype(int subtype);
/// Integer PCM: 8 to 32 bits.
bool isPcmSubtype(int subtype);
/// Bits of an integer PCM subtype; 0 for others.
int pcmBits(int subtype);
int pcmSubtype(int bits);

/// Longest coding history of a broadcast extension read through libsndfile.
inline constexpr std::size_t kMaxCodingHistory = 256 * 1024;

/// What travels with the audio. Into a container of the input's own kind every chunk (or FLAC
/// metadata block) goes as it is; into another kind what libsndfile can map: the text tags,
/// the broadcast extension, cue points and the instrument chunk, and `unmappedFields` names
/// the rest.
struct Metadata {
  HeaderKind sourceKind = HeaderKind::kOther;
  std::vector<RawChunk> chunks;                      // WAV, RF64, AIFF: the chunks that are not the audio's own
  std::vector<FlacBlock> flacBlocks;                 // FLAC: the blocks other than stream info, seek table, padding
  std::vector<std::pair<int, std::string>> strings;  // SF_STR_* and text
  std::optional<Bytes> broadcast;                    // an SF_BROADCAST_INFO_VAR of any coding history
  std::optional<Bytes> cues;                         // an SF_CUES_VAR of any count
  std::optional<SF_INSTRUMENT> instrument;
  std::vector<std::string> unmappedFields;  // what only a container of the same kind takes
  std::vector<std::string> malformed;       // chunks left out because they are broken
};

/// A WAV, RF64, AIFF or FLAC file with one or two channels, read as two channels of doubles: a
/// mono file gives the same samples on both. Opened once, so a pipe or FIFO reads like a file.
class AudioReader {
public:
  /// "-" is standard input. Throws ToolError (kExitInput) for a missing, unreadable or
  /// unsupported file.
  explicit AudioReader(const std::string& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  int sampleRate() const { return info.samplerate; }
  int channels() const { return info.channels; }
  /// What the header promises; 0 when unknown (a stream that says nothing).
  std::int64_t frames() const { return declaredFrames; }
  SampleFormat format() const { return sampleFormat; }
  const Metadata& metadata() const { return meta; }
  /// Device and inode of the open file, for telling whether an output names it.
  dev_t device() const { return dev; }
  ino_t inode() const { return ino; }
  bool isRegularFile() const { return regular; }

  /// Reads up to `count` frames; returns how many came (0 at the end).
  std::int64_t read(double* left, double* right, std::int64_t count);
  /// Frames the header declares beyond those the file holds, known once reading has ended
  /// (the header of a regular file is also checked against its size up front).
  std::int64_t missingFrames() const;
  /// A stream whose header does not give its length: read to its end.
  bool lengthIsUnknown() const { return lengthUnknown; }
  /// What the header got wrong, once reading has ended (empty when nothing).
  std::string headerNote() const;

private:
  struct Source;
  void openFile();
  void release();
  void openHeader(const struct stat& st);
  void collectChunks(const HeaderScan& header);
  void readLibraryMetadata();

  std::string path;
  std::unique_ptr<Source> source;
  bool ownsFd = false;
  HeaderKind kind = HeaderKind::kOther;
  std::uint64_t truncatedBytes = 0;
  std::uint64_t declaredBytes = 0;  // of a truncated file
  std::uint32_t blockAlign = 0;
  bool zeroSizeHeader = false;
  bool lengthUnknown = false;
  std::int64_t frameLimit = -1;  // from an ADPCM file's fact chunk
  SF_INFO info{};
  SNDFILE* file = nullptr;
  SampleFormat sampleFormat;
  Metadata meta;
  std::vector<double> interleaved;
  std::int64_t declaredFrames = 0;
  std::int64_t headerFrames = 0;  // what the header says, even if libsndfile trimmed it
  std::int64_t framesRead = 0;
  bool ended = false;
  bool regular = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

/// Writes two channels into an already open file descriptor, which stays the caller's. Integer
/// subtypes take the final integer sample values (already rounded, dithered and clipped), the
/// others doubles.
class AudioWriter {
public:
  /// `where` names the final file in messages; `expectedBytes` (0: unknown) decides between
  /// WAV and RF64. Throws ToolError (kExitOutput).
  AudioWriter(int fd, const std::string& where, SampleFormat format, int sampleRate, std::int64_t expectedBytes);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  /// Copies what the container holds; returns the names of what it had to leave out.
  std::vector<std::string> copyMetadata(const Metadata& metadata);
  /// Interleaved integers at full 32-bit scale (a 16-bit sample v is v << 16).
  void writeInt(const int* interleavedFrames, std::int64_t count);
  void writeDouble(const double* interleavedFrames, std::int64_t count);
  /// Flushes the header; after this the descriptor holds a complete file.
  void close();
  bool isRf64() const { return rf64; }

private:
  void writeRawMetadata();

  int fd;
  std::string where;
  SNDFILE* file = nullptr;
  SampleFormat format;
  std::vector<FlacBlock> flacBlocks;  // to put into the finished FLAC file
  std::vector<RawChunk> rawChunks;    // to put into the finished WAV or AIFF file
  bool rewriteHeader = false;
  std::uint64_t placeholderBytes = 0;  // the body of the "FLLR" chunk the raw chunks replace
  bool rf64 = false;
  std::int64_t written = 0;
};

/// Whether libsndfile can write this combination (e.g. FLAC holds no float samples).
bool canWrite(SampleFormat format, int sampleRate);
/// Bytes of audio data per frame of a two-channel output; an estimate for encoded subtypes.
int bytesPerStereoFrame(int subtype);

}  // namespace vastrel::render

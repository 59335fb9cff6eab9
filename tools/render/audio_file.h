#pragma once

#include <sndfile.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
/// Integer PCM: 8 to 32 bits.
bool isPcmSubtype(int subtype);
/// Bits of an integer PCM subtype; 0 for others.
int pcmBits(int subtype);
int pcmSubtype(int bits);

/// What travels with the audio: the text tags, the broadcast extension, cue points and the
/// instrument chunk (as libsndfile carries them), and the names of chunks nobody copies.
struct Metadata {
  std::vector<std::pair<int, std::string>> strings;  // SF_STR_* and text
  std::optional<SF_BROADCAST_INFO> broadcast;
  std::optional<SF_CUES> cues;
  std::optional<SF_INSTRUMENT> instrument;
  std::vector<std::string> unknownChunks;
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

private:
  void readMetadata(int fd);
  void checkDeclaredLength(int fd);

  std::string path;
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
  std::string where;
  SNDFILE* file = nullptr;
  SampleFormat format;
  bool rf64 = false;
  std::int64_t written = 0;
};

/// Whether libsndfile can write this combination (e.g. FLAC holds no float samples).
bool canWrite(SampleFormat format, int sampleRate);
/// Bytes of audio data per frame of a two-channel output; an estimate for encoded subtypes.
int bytesPerStereoFrame(int subtype);

}  // namespace vastrel::render

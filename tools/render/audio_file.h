#pragma once

#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tools/render/options.h"

namespace render {

/// Container and libsndfile sample subtype (SF_FORMAT_PCM_16, SF_FORMAT_FLOAT ...).
struct SampleFormat {
  Container container = Container::kWav;
  int subtype = SF_FORMAT_PCM_16;
};

std::string containerName(Container container);
std::string subtypeName(int subtype);
/// The usual file extension, without the dot.
std::string containerExtension(Container container);

/// A WAV, AIFF or FLAC file with one or two channels, read as two float channels: a mono file
/// gives the same samples on both.
class AudioReader {
public:
  /// Throws ToolError (kExitInput) for a missing, unreadable or unsupported file.
  explicit AudioReader(const std::string& path);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  int sampleRate() const { return info.samplerate; }
  int channels() const { return info.channels; }
  std::int64_t frames() const { return info.frames; }
  SampleFormat format() const { return sampleFormat; }

  /// Reads up to `count` frames; returns how many came (0 at the end).
  std::int64_t read(float* left, float* right, std::int64_t count);

private:
  std::string path;
  SF_INFO info{};
  SNDFILE* file = nullptr;
  SampleFormat sampleFormat;
  std::vector<float> interleaved;
};

/// Writes two float channels into an already open file descriptor, which stays the caller's.
class AudioWriter {
public:
  /// `where` names the final file in messages. Throws ToolError (kExitOutput).
  AudioWriter(int fd, const std::string& where, SampleFormat format, int sampleRate);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  void write(const float* left, const float* right, std::int64_t count);
  /// Flushes the header; after this the descriptor holds a complete file.
  void close();

private:
  std::string where;
  SNDFILE* file = nullptr;
  std::vector<float> interleaved;
};

/// Whether libsndfile can write this combination (e.g. FLAC holds no float samples).
bool canWrite(SampleFormat format, int sampleRate);

}  // namespace render

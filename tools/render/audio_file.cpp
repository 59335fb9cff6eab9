#include "tools/render/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/render/errors.h"

namespace render {
namespace {

int majorFormat(Container container) {
  switch (container) {
    case Container::kWav: return SF_FORMAT_WAV;
    case Container::kAiff: return SF_FORMAT_AIFF;
    case Container::kFlac: return SF_FORMAT_FLAC;
  }
  return SF_FORMAT_WAV;
}

/// libsndfile reads many more formats than we promise; WAVEX and RF64 are WAV to the user.
bool containerOf(int format, Container& container) {
  switch (format & SF_FORMAT_TYPEMASK) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64: container = Container::kWav; return true;
    case SF_FORMAT_AIFF: container = Container::kAiff; return true;
    case SF_FORMAT_FLAC: container = Container::kFlac; return true;
    default: return false;
  }
}

/// A clearer first line than libsndfile's for the common cases: no such file, a folder, no access.
void checkReadable(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) throw ToolError(kExitInput, "input file not found", path);
    throw ToolError(kExitInput, std::string("cannot read input file (") + std::strerror(errno) + ")", path);
  }
  if (S_ISDIR(st.st_mode)) throw ToolError(kExitInput, "input is a folder, not an audio file", path);
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ToolError(kExitInput, std::string("cannot read input file (") + std::strerror(errno) + ")", path);
  ::close(fd);
}

}  // namespace

std::string containerName(Container container) {
  switch (container) {
    case Container::kWav: return "WAV";
    case Container::kAiff: return "AIFF";
    case Container::kFlac: return "FLAC";
  }
  return "?";
}

std::string containerExtension(Container container) {
  switch (container) {
    case Container::kWav: return "wav";
    case Container::kAiff: return "aiff";
    case Container::kFlac: return "flac";
  }
  return "wav";
}

std::string subtypeName(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8: return "8-bit";
    case SF_FORMAT_PCM_U8: return "8-bit unsigned";
    case SF_FORMAT_PCM_16: return "16-bit";
    case SF_FORMAT_PCM_24: return "24-bit";
    case SF_FORMAT_PCM_32: return "32-bit";
    case SF_FORMAT_FLOAT: return "32-bit float";
    case SF_FORMAT_DOUBLE: return "64-bit float";
    case SF_FORMAT_ULAW: return "u-law";
    case SF_FORMAT_ALAW: return "A-law";
    default: return "encoded";
  }
}

bool canWrite(SampleFormat format, int sampleRate) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = majorFormat(format.container) | format.subtype;
  return sf_format_check(&info) != 0;
}

AudioReader::AudioReader(const std::string& filePath) : path(filePath) {
  checkReadable(path);
  file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) {
    const int error = sf_error(nullptr);
    if (error == SF_ERR_UNRECOGNISED_FORMAT || error == SF_ERR_MALFORMED_FILE) {
      throw ToolError(kExitInput, "not a WAV, AIFF or FLAC file", path);
    }
    throw ToolError(kExitInput, std::string("cannot read input file (") + sf_strerror(nullptr) + ")", path);
  }
  if (!containerOf(info.format, sampleFormat.container)) {
    sf_close(file);
    throw ToolError(kExitInput, "unsupported format (only WAV, AIFF and FLAC are read)", path);
  }
  sampleFormat.subtype = info.format & SF_FORMAT_SUBMASK;
  if (info.channels < 1 || info.channels > 2) {
    const int channelCount = info.channels;
    sf_close(file);
    throw ToolError(kExitInput,
                    "input has " + std::to_string(channelCount) + " channels, only mono and stereo are supported",
                    path);
  }
}

AudioReader::~AudioReader() {
  if (file != nullptr) sf_close(file);
}

std::int64_t AudioReader::read(float* left, float* right, std::int64_t count) {
  const auto channelCount = static_cast<std::size_t>(info.channels);
  interleaved.resize(static_cast<std::size_t>(count) * channelCount);
  const sf_count_t got = sf_readf_float(file, interleaved.data(), count);
  if (got < 0 || (got < count && sf_error(file) != SF_ERR_NO_ERROR)) {
    throw ToolError(kExitInput, std::string("cannot read input file (") + sf_strerror(file) + ")", path);
  }
  for (sf_count_t i = 0; i < got; ++i) {
    const float* frame = interleaved.data() + static_cast<std::size_t>(i) * channelCount;
    left[i] = frame[0];
    right[i] = frame[channelCount - 1];
  }
  return got;
}

AudioWriter::AudioWriter(int fd, const std::string& target, SampleFormat format, int sampleRate) : where(target) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = majorFormat(format.container) | format.subtype;
  file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    throw ToolError(kExitOutput, std::string("cannot write output (") + sf_strerror(nullptr) + ")", where);
  }
  // A widened file can go over full scale; clipping is far kinder than integer wrap-around.
  // It also makes libsndfile scale float to integer by the same factor it reads with, so an
  // integer file comes back sample for sample when the plug-in leaves it alone.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

AudioWriter::~AudioWriter() {
  if (file != nullptr) sf_close(file);
}

void AudioWriter::write(const float* left, const float* right, std::int64_t count) {
  interleaved.resize(static_cast<std::size_t>(count) * 2);
  for (std::int64_t i = 0; i < count; ++i) {
    interleaved[static_cast<std::size_t>(2 * i)] = left[i];
    interleaved[static_cast<std::size_t>(2 * i + 1)] = right[i];
  }
  if (sf_writef_float(file, interleaved.data(), count) != count) {
    throw ToolError(kExitOutput, std::string("cannot write output (") + sf_strerror(file) + ")", where);
  }
}

void AudioWriter::close() {
  SNDFILE* closing = file;
  file = nullptr;
  if (sf_close(closing) != 0) {
    throw ToolError(kExitOutput, std::string("cannot finish output (") + sf_strerror(nullptr) + ")", where);
  }
}

}  // namespace render

#include "tools/render/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>

#include "tools/render/errors.h"

namespace vastrel::render {
namespace {

/// Everything the renderer knows about a container, in one place: the names it goes by, the
/// extensions that mean it (the first is the one new files get) and libsndfile's codes for it.
struct ContainerEntry {
  Container id;
  const char* name;
  const char* option;
  std::array<const char*, 2> extensions;
  int writeFormat;
  std::array<int, 3> readFormats;  // libsndfile major formats read as this container
  bool holdsFloat;
  bool holdsMarkers;  // broadcast extension, cue points and instrument data
};

constexpr std::array<ContainerEntry, 3> kContainers = {{
    {Container::kWav,
     "WAV",
     "wav",
     {"wav", nullptr},
     SF_FORMAT_WAV,
     {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64},
     true,
     true},
    {Container::kAiff, "AIFF", "aiff", {"aiff", "aif"}, SF_FORMAT_AIFF, {SF_FORMAT_AIFF, 0, 0}, true, true},
    {Container::kFlac, "FLAC", "flac", {"flac", nullptr}, SF_FORMAT_FLAC, {SF_FORMAT_FLAC, 0, 0}, false, false},
}};

const ContainerEntry& entry(Container container) {
  for (const auto& e : kContainers) {
    if (e.id == container) return e;
  }
  return kContainers[0];
}

const ContainerEntry* entryForRead(int format) {
  for (const auto& e : kContainers) {
    for (int major : e.readFormats) {
      if (major != 0 && major == (format & SF_FORMAT_TYPEMASK)) return &e;
    }
  }
  return nullptr;
}

std::string lowerExtension(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  if (!ext.empty()) ext.erase(0, 1);
  std::transform(ext.begin(), ext.end(), ext.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

// Files above this are written as RF64: the 32-bit size fields of RIFF would wrap. The margin
// leaves room for the header and the metadata chunks.
constexpr std::int64_t kRiffLimit = (std::int64_t{1} << 32) - (std::int64_t{1} << 20);

[[noreturn]] void inputError(const std::string& what, const std::string& path) {
  throw ToolError(kExitInput, what, path);
}

std::string errnoText() { return std::strerror(errno); }

const char* stringName(int id) {
  switch (id) {
    case SF_STR_TITLE:
      return "title";
    case SF_STR_COPYRIGHT:
      return "copyright";
    case SF_STR_SOFTWARE:
      return "software";
    case SF_STR_ARTIST:
      return "artist";
    case SF_STR_COMMENT:
      return "comment";
    case SF_STR_DATE:
      return "date";
    case SF_STR_ALBUM:
      return "album";
    case SF_STR_LICENSE:
      return "license";
    case SF_STR_TRACKNUMBER:
      return "track number";
    case SF_STR_GENRE:
      return "genre";
    default:
      return "text";
  }
}

// The chunks that libsndfile turns into the audio, the format or the Metadata above (or that
// carry nothing): anything else in a file is named as dropped.
const std::set<std::string>& carriedChunks() {
  static const std::set<std::string> kChunks = {"RIFF", "RIFX", "RF64", "FORM", "WAVE", "fmt ", "data", "fact",
                                                "JUNK", "junk", "PAD ", "FLLR", "ds64", "bext", "cue ", "smpl",
                                                "inst", "PEAK", "COMM", "SSND", "MARK", "INST", "NAME", "AUTH",
                                                "(c) ", "ANNO", "FVER", "chan", "COMT"};
  return kChunks;
}

std::uint32_t littleEndian32(const unsigned char* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

std::uint32_t bigEndian32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

bool readAt(int fd, void* buffer, std::size_t size, off_t offset) {
  return pread(fd, buffer, size, offset) == static_cast<ssize_t>(size);
}

/// The audio bytes a WAV, RF64 or AIFF header declares, and where they start; {-1, -1} when the
/// header cannot be followed that far.
std::pair<std::int64_t, std::int64_t> declaredData(int fd) {
  unsigned char head[12];
  if (!readAt(fd, head, sizeof head, 0)) return {-1, -1};
  const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0;
  const bool aiff = std::memcmp(head, "FORM", 4) == 0;
  if (!riff && !aiff) return {-1, -1};
  std::int64_t rf64Data = -1;
  off_t at = 12;
  for (int chunks = 0; chunks < 1000; ++chunks) {
    unsigned char chunk[16];
    if (!readAt(fd, chunk, 8, at)) return {-1, -1};
    const std::int64_t size = riff ? littleEndian32(chunk + 4) : bigEndian32(chunk + 4);
    if (riff && std::memcmp(chunk, "ds64", 4) == 0 && readAt(fd, chunk + 8, 8, at + 16)) {
      rf64Data = static_cast<std::int64_t>(littleEndian32(chunk + 8)) |
                 static_cast<std::int64_t>(littleEndian32(chunk + 12)) << 32;
    }
    if (riff && std::memcmp(chunk, "data", 4) == 0) {
      return {size == 0xFFFFFFFF && rf64Data >= 0 ? rf64Data : size, at + 8};
    }
    if (aiff && std::memcmp(chunk, "SSND", 4) == 0) {
      unsigned char offset[4];
      if (!readAt(fd, offset, 4, at + 8)) return {-1, -1};
      return {size - 8, at + 16 + bigEndian32(offset)};
    }
    at += static_cast<off_t>(8 + size + (size & 1));
  }
  return {-1, -1};
}

/// The chunk names of a WAV, RF64 or AIFF file, read from its headers alone ("LIST" with its
/// list type, as "LIST INFO"); nothing for other files. The audio itself is never read.
std::vector<std::string> chunkNames(int fd) {
  std::vector<std::string> names;
  unsigned char head[12];
  if (!readAt(fd, head, sizeof head, 0)) return names;
  const bool riff = std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RF64", 4) == 0;
  const bool aiff = std::memcmp(head, "FORM", 4) == 0;
  if (!riff && !aiff) return names;
  off_t at = 12;
  for (int chunks = 0; chunks < 1000; ++chunks) {
    unsigned char chunk[12];
    if (!readAt(fd, chunk, 8, at)) break;
    std::int64_t size = riff ? littleEndian32(chunk + 4) : bigEndian32(chunk + 4);
    std::string name(reinterpret_cast<const char*>(chunk), 4);
    if (name == "LIST" && readAt(fd, chunk + 8, 4, at + 8))
      name.append(1, ' ').append(reinterpret_cast<const char*>(chunk + 8), 4);
    names.push_back(name);
    // An RF64 data chunk gives its real size in ds64; it is the last one that matters anyway.
    if (name == "data" && size == 0xFFFFFFFF) break;
    at += static_cast<off_t>(8 + size + (size & 1));
  }
  return names;
}

}  // namespace

std::string containerName(Container container) { return entry(container).name; }

std::string containerExtension(Container container) { return entry(container).extensions[0]; }

std::optional<Container> containerFromName(const std::string& name) {
  for (const auto& e : kContainers) {
    if (name == e.option) return e.id;
  }
  return std::nullopt;
}

std::optional<Container> containerFromPath(const std::string& path) {
  const std::string ext = lowerExtension(path);
  for (const auto& e : kContainers) {
    for (const char* candidate : e.extensions) {
      if (candidate != nullptr && ext == candidate) return e.id;
    }
  }
  return std::nullopt;
}

bool extensionFits(const std::string& path, Container container) { return containerFromPath(path) == container; }

std::string containerNameList() {
  std::string list;
  for (std::size_t i = 0; i < kContainers.size(); ++i) {
    if (i > 0) list += i + 1 == kContainers.size() ? " or " : ", ";
    list += kContainers[i].option;
  }
  return list;
}

bool containerHoldsFloat(Container container) { return entry(container).holdsFloat; }

std::string subtypeName(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
      return "8-bit";
    case SF_FORMAT_PCM_U8:
      return "8-bit unsigned";
    case SF_FORMAT_PCM_16:
      return "16-bit";
    case SF_FORMAT_PCM_24:
      return "24-bit";
    case SF_FORMAT_PCM_32:
      return "32-bit";
    case SF_FORMAT_FLOAT:
      return "32-bit float";
    case SF_FORMAT_DOUBLE:
      return "64-bit float";
    case SF_FORMAT_ULAW:
      return "u-law";
    case SF_FORMAT_ALAW:
      return "A-law";
    case SF_FORMAT_IMA_ADPCM:
      return "IMA ADPCM";
    case SF_FORMAT_MS_ADPCM:
      return "MS ADPCM";
    default:
      return "encoded";
  }
}

bool isFloatSubtype(int subtype) { return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE; }

int pcmBits(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
      return 8;
    case SF_FORMAT_PCM_16:
      return 16;
    case SF_FORMAT_PCM_24:
      return 24;
    case SF_FORMAT_PCM_32:
      return 32;
    default:
      return 0;
  }
}

bool isPcmSubtype(int subtype) { return pcmBits(subtype) != 0; }

int pcmSubtype(int bits) {
  switch (bits) {
    case 8:
      return SF_FORMAT_PCM_S8;
    case 16:
      return SF_FORMAT_PCM_16;
    case 24:
      return SF_FORMAT_PCM_24;
    default:
      return SF_FORMAT_PCM_32;
  }
}

int bytesPerStereoFrame(int subtype) {
  if (isPcmSubtype(subtype)) return 2 * pcmBits(subtype) / 8;
  if (subtype == SF_FORMAT_FLOAT) return 8;
  if (subtype == SF_FORMAT_DOUBLE) return 16;
  return 2;
}

bool canWrite(SampleFormat format, int sampleRate) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = entry(format.container).writeFormat | format.subtype;
  return sf_format_check(&info) != 0;
}

AudioReader::AudioReader(const std::string& filePath) : path(filePath) {
  int fd = STDIN_FILENO;
  if (path != "-") {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
      if (errno == ENOENT) inputError("input file not found", path);
      inputError("cannot read input file (" + errnoText() + ")", path);
    }
    if (S_ISDIR(st.st_mode)) inputError("input is a folder, not an audio file", path);
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) inputError("cannot read input file (" + errnoText() + ")", path);
  }
  struct stat st {};
  if (fstat(fd, &st) != 0) {
    if (fd != STDIN_FILENO) ::close(fd);
    inputError("cannot read input file (" + errnoText() + ")", path);
  }
  dev = st.st_dev;
  ino = st.st_ino;
  regular = S_ISREG(st.st_mode);
  file = sf_open_fd(fd, SFM_READ, &info, fd == STDIN_FILENO ? SF_FALSE : SF_TRUE);
  if (file == nullptr) {
    if (fd != STDIN_FILENO) ::close(fd);
    const int error = sf_error(nullptr);
    if (error == SF_ERR_UNRECOGNISED_FORMAT || error == SF_ERR_MALFORMED_FILE)
      inputError("not a WAV, AIFF or FLAC file", path);
    inputError(std::string("cannot read input file (") + sf_strerror(nullptr) + ")", path);
  }
  const ContainerEntry* container = entryForRead(info.format);
  if (container == nullptr) {
    sf_close(file);
    file = nullptr;
    inputError("unsupported format (only WAV, AIFF and FLAC are read)", path);
  }
  sampleFormat.container = container->id;
  sampleFormat.subtype = info.format & SF_FORMAT_SUBMASK;
  if (info.channels < 1 || info.channels > 2) {
    const int channelCount = info.channels;
    sf_close(file);
    file = nullptr;
    inputError("input has " + std::to_string(channelCount) + " channels, only mono and stereo are supported", path);
  }
  // libsndfile answers "as many as there may be" for a stream that does not say.
  declaredFrames = info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : 0;
  headerFrames = declaredFrames;
  if (regular) checkDeclaredLength(fd);
  readMetadata(fd);
}

void AudioReader::checkDeclaredLength(int fd) {
  const int subtype = sampleFormat.subtype;
  const int bytesPerSample = isPcmSubtype(subtype)                                    ? pcmBits(subtype) / 8
                             : subtype == SF_FORMAT_FLOAT                             ? 4
                             : subtype == SF_FORMAT_DOUBLE                            ? 8
                             : subtype == SF_FORMAT_ULAW || subtype == SF_FORMAT_ALAW ? 1
                                                                                      : 0;
  if (bytesPerSample == 0 || sampleFormat.container == Container::kFlac) return;
  struct stat st {};
  if (fstat(fd, &st) != 0) return;
  const auto [declared, offset] = declaredData(fd);
  if (declared < 0 || offset < 0) return;
  const std::int64_t available = std::max<std::int64_t>(0, st.st_size - offset);
  // libsndfile quietly trims the length to what is there; the header's own figure tells the loss.
  if (declared > available) headerFrames = std::max(headerFrames, declared / (bytesPerSample * info.channels));
}

void AudioReader::readMetadata(int fileDescriptor) {
  for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id) {
    if (const char* text = sf_get_string(file, id); text != nullptr && *text != '\0')
      meta.strings.emplace_back(id, text);
  }
  SF_BROADCAST_INFO broadcast{};
  if (sf_command(file, SFC_GET_BROADCAST_INFO, &broadcast, sizeof broadcast) == SF_TRUE) meta.broadcast = broadcast;
  SF_CUES cues{};
  if (sf_command(file, SFC_GET_CUE, &cues, sizeof cues) == SF_TRUE && cues.cue_count > 0) meta.cues = cues;
  SF_INSTRUMENT instrument{};
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) meta.instrument = instrument;
  if (!regular) return;
  for (std::string id : chunkNames(fileDescriptor)) {
    if (id == "LIST INFO" || carriedChunks().count(id.substr(0, 4)) != 0) continue;
    if (std::find(meta.unknownChunks.begin(), meta.unknownChunks.end(), id) == meta.unknownChunks.end()) {
      meta.unknownChunks.push_back(id);
    }
  }
}

AudioReader::~AudioReader() {
  if (file != nullptr) sf_close(file);
}

std::int64_t AudioReader::read(double* left, double* right, std::int64_t count) {
  const auto channelCount = static_cast<std::size_t>(info.channels);
  interleaved.resize(static_cast<std::size_t>(count) * channelCount);
  if (ended) return 0;
  sf_count_t got = sf_readf_double(file, interleaved.data(), count);
  if (got < 0 || (got < count && sf_error(file) != SF_ERR_NO_ERROR)) {
    // A compressed stream cut short fails to decode where it ends; with frames still promised
    // that is a truncated file, reported as such, not a broken one.
    if (headerFrames <= framesRead + std::max<sf_count_t>(got, 0)) {
      throw ToolError(kExitInput, std::string("cannot read input file (") + sf_strerror(file) + ")", path);
    }
    got = std::max<sf_count_t>(got, 0);
  }
  for (sf_count_t i = 0; i < got; ++i) {
    const double* frame = interleaved.data() + static_cast<std::size_t>(i) * channelCount;
    left[i] = frame[0];
    right[i] = frame[channelCount - 1];
  }
  framesRead += got;
  if (got < count) ended = true;
  return got;
}

std::int64_t AudioReader::missingFrames() const {
  return ended && headerFrames > framesRead ? headerFrames - framesRead : 0;
}

AudioWriter::AudioWriter(int fd, const std::string& target, SampleFormat sampleFormat, int sampleRate,
                         std::int64_t expectedBytes)
    : where(target), format(sampleFormat) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  rf64 = format.container == Container::kWav && (expectedBytes <= 0 || expectedBytes > kRiffLimit);
  info.format = (rf64 ? SF_FORMAT_RF64 : entry(format.container).writeFormat) | format.subtype;
  file = sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE);
  if (file == nullptr) {
    throw ToolError(kExitOutput, std::string("cannot write output (") + sf_strerror(nullptr) + ")", where);
  }
  // A length that is not known in advance may still stay small: then it becomes plain RIFF.
  if (rf64) sf_command(file, SFC_RF64_AUTO_DOWNGRADE, nullptr, SF_TRUE);
  // The samples arrive already clipped; this only keeps libsndfile's own conversion of an
  // encoded subtype from wrapping around.
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
}

std::vector<std::string> AudioWriter::copyMetadata(const Metadata& metadata) {
  std::vector<std::string> dropped;
  for (const auto& [id, text] : metadata.strings) {
    if (sf_set_string(file, id, text.c_str()) != 0) dropped.push_back(std::string(stringName(id)) + " tag");
  }
  // libsndfile accepts these for FLAC and then writes nothing of them.
  const bool markers = entry(format.container).holdsMarkers;
  if (metadata.broadcast) {
    SF_BROADCAST_INFO copy = *metadata.broadcast;
    if (!markers || sf_command(file, SFC_SET_BROADCAST_INFO, &copy, sizeof copy) != SF_TRUE)
      dropped.push_back("broadcast extension (bext)");
  }
  if (metadata.cues) {
    SF_CUES copy = *metadata.cues;
    if (!markers || sf_command(file, SFC_SET_CUE, &copy, sizeof copy) != SF_TRUE) dropped.push_back("cue points");
  }
  if (metadata.instrument) {
    SF_INSTRUMENT copy = *metadata.instrument;
    if (!markers || sf_command(file, SFC_SET_INSTRUMENT, &copy, sizeof copy) != SF_TRUE)
      dropped.push_back("instrument chunk");
  }
  for (const auto& chunk : metadata.unknownChunks) dropped.push_back("'" + chunk + "' chunk");
  return dropped;
}

AudioWriter::~AudioWriter() {
  if (file != nullptr) sf_close(file);
}

void AudioWriter::writeInt(const int* frames, std::int64_t count) {
  if (sf_writef_int(file, frames, count) != count) {
    throw ToolError(kExitOutput, std::string("cannot write output (") + sf_strerror(file) + ")", where);
  }
  written += count;
}

void AudioWriter::writeDouble(const double* frames, std::int64_t count) {
  if (sf_writef_double(file, frames, count) != count) {
    throw ToolError(kExitOutput, std::string("cannot write output (") + sf_strerror(file) + ")", where);
  }
  written += count;
}

void AudioWriter::close() {
  SNDFILE* closing = file;
  file = nullptr;
  // A FLAC encoder that never saw a sample writes nothing at all, not even the stream header
  // that makes an empty file readable.
  if (written == 0 && format.container == Container::kFlac) sf_command(closing, SFC_UPDATE_HEADER_NOW, nullptr, 0);
  if (sf_close(closing) != 0) {
    throw ToolError(kExitOutput, std::string("cannot finish output (") + sf_strerror(nullptr) + ")", where);
  }
}

}  // namespace vastrel::render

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
#include <limits>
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
  std::array<const char*, 3> extensions;
  int writeFormat;
  // Zeros fill the unused slots, and entryForRead passes over them.
  std::array<int, 3> readFormats;  // libsndfile major formats read as this container
  bool holdsFloat;
  bool holdsMarkers;  // broadcast extension, cue points and instrument data
};

constexpr std::array<ContainerEntry, 3> kContainers = {{
    {Container::kWav,
     "WAV",
     "wav",
     {"wav", nullptr, nullptr},
     SF_FORMAT_WAV,
     {SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64},
     true,
     true},
    {Container::kAiff, "AIFF", "aiff", {"aiff", "aif", "aifc"}, SF_FORMAT_AIFF, {SF_FORMAT_AIFF, 0, 0}, true, true},
    {Container::kFlac,
     "FLAC",
     "flac",
     {"flac", nullptr, nullptr},
     SF_FORMAT_FLAC,
     {SF_FORMAT_FLAC, 0, 0},
     false,
     false},
}};

// An id that is not in the table gets the WAV entry, so callers can use the reference without a
// check.
const ContainerEntry& entry(Container container) {
  for (const auto& e : kContainers) {
    if (e.id == container) return e;
  }
  return kContainers[0];
}

// The mask strips the subtype and byte order, leaving the major format. Plain WAV, WAVEX and RF64
// thus all come back as the one WAV entry; null means the container is not supported.
const ContainerEntry* entryForRead(int format) {
  for (const auto& e : kContainers) {
    for (int major : e.readFormats) {
      if (major != 0 && major == (format & SF_FORMAT_TYPEMASK)) return &e;
    }
  }
  return nullptr;
}

// "Take.WAV" gives ".WAV", then "WAV", then "wav"; a path without an extension gives an empty
// string. The lambda takes unsigned char because std::tolower is undefined for negative values,
// which a plain char above 127 may be.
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

// Being [[noreturn]], it can end a failed check without a return after it: the code that follows
// may rely on the check having passed.
[[noreturn]] void inputError(const std::string& what, const std::string& path) {
  throw ToolError(kExitInput, what, path);
}

std::string errnoText() { return std::strerror(errno); }

// Words for the "... tag" entries that copyMetadata reports; an id not listed here still gets a
// printable name.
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
  // Names are compared as exactly four characters, so the trailing space in "fmt ", "cue " or "(c)
  // " is part of the name, and "JUNK" and "junk" need an entry each.
  static const std::set<std::string> kChunks = {"RIFF", "RIFX", "RF64", "FORM", "WAVE", "fmt ", "data", "fact",
                                                "JUNK", "junk", "PAD ", "FLLR", "ds64", "bext", "cue ", "smpl",
                                                "inst", "PEAK", "COMM", "SSND", "MARK", "INST", "NAME", "AUTH",
                                                "(c) ", "ANNO", "FVER", "chan", "COMT"};
  return kChunks;
}

}  // namespace

std::string containerName(Container container) { return entry(container).name; }

std::string containerExtension(Container container) { return entry(container).extensions[0]; }

// The match is exact, so "wav" is found and "WAV" is not; containerFromPath, by contrast, ignores
// case.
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

// A path whose extension is missing or unknown yields an empty optional, which equals no
// container, so it does not fit.
bool extensionFits(const std::string& path, Container container) { return containerFromPath(path) == container; }

// The last separator is " or ", the ones before it are commas: "wav, aiff or flac".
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
    case SF_FORMAT_GSM610:
      return "GSM 6.10";
    case SF_FORMAT_VOX_ADPCM:
      return "VOX ADPCM";
    case SF_FORMAT_G721_32:
    case SF_FORMAT_G723_24:
    case SF_FORMAT_G723_40:
      return "G.72x ADPCM";
    case SF_FORMAT_MPEG_LAYER_I:
    case SF_FORMAT_MPEG_LAYER_II:
    case SF_FORMAT_MPEG_LAYER_III:
      return "MPEG audio";
    default:
      return "encoded";
  }
}

bool isMpegSubtype(int subtype) {
  return subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II || subtype == SF_FORMAT_MPEG_LAYER_III;
}

bool isFloatSubtype(int subtype) { return subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE; }

// Returns 0 for whatever is not plain PCM. isPcmSubtype is built on that, so a new PCM subtype has
// to be added here.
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

// Bit depths other than 8, 16 and 24 become 32-bit.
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

// 24-bit gives 2 * 24 / 8 = 6. The last line counts one byte a sample, which is exact for u-law
// and A-law and an approximation for other encodings.
int bytesPerStereoFrame(int subtype) {
  if (isPcmSubtype(subtype)) return 2 * pcmBits(subtype) / 8;
  if (subtype == SF_FORMAT_FLOAT) return 8;
  if (subtype == SF_FORMAT_DOUBLE) return 16;
  return 2;
}

// Asks libsndfile about the combination without opening a file, with two channels because
// AudioWriter writes stereo. FLAC with a float subtype, for example, is refused.
bool canWrite(SampleFormat format, int sampleRate) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  info.format = entry(format.container).writeFormat | format.subtype;
  return sf_format_check(&info) != 0;
}

/// What libsndfile reads through: the file or stream from its first byte, with the header as
/// repaired in `head`. A stream is read once, front to back; the bytes read while scanning its
/// header are kept in `head`, so the library can go back over them. Seeks are only noted: a
/// stream is read at the noted place when the library reads, so a look past the audio (for
/// chunks after it) costs nothing and a seek back into the audio of a pipe reads nothing.
struct AudioReader::Source {
  static constexpr std::int64_t kMaxSkip = 64 * 1024;
  int fd = -1;
  bool seekable = false;
  std::int64_t base = 0;    // where the file starts in `fd` (a redirected stdin may be past 0)
  std::int64_t length = 0;  // what the library is told
  Bytes head;
  std::int64_t pos = 0;
  std::int64_t streamPos = 0;  // a stream's bytes consumed so far
  bool failed = false;
  int error = 0;
  /// Chunk ids the library is shown as "JUNK": chunks it would choke on.
  std::vector<std::pair<std::int64_t, std::string>> hidden;

  static sf_count_t getLength(void* self) { return static_cast<Source*>(self)->length; }
  static sf_count_t tell(void* self) { return static_cast<Source*>(self)->pos; }
  static sf_count_t seek(sf_count_t offset, int whence, void* self) {
    auto* s = static_cast<Source*>(self);
    sf_count_t to = offset;
    if (whence != SEEK_SET && __builtin_add_overflow(whence == SEEK_CUR ? s->pos : s->length, offset, &to)) return -1;
    if (to < 0) return -1;
    s->pos = to;
    return to;
  }
  static sf_count_t read(void* buffer, sf_count_t count, void* self) {
    return static_cast<Source*>(self)->readAt(static_cast<unsigned char*>(buffer), count);
  }

  sf_count_t readAt(unsigned char* out, sf_count_t count) {
    const std::int64_t from = pos;
    const sf_count_t done = readRaw(out, count);
    for (const auto& [at, id] : hidden) {
      for (std::int64_t i = std::max(at, from); i < std::min<std::int64_t>(at + 4, from + done); ++i) {
        out[i - from] = static_cast<unsigned char>(id[static_cast<std::size_t>(i - at)]);
      }
    }
    return done;
  }

  sf_count_t readRaw(unsigned char* out, sf_count_t count) {
    sf_count_t done = 0;
    count = std::max<sf_count_t>(0, std::min(count, length - pos));
    while (done < count) {
      if (pos < static_cast<std::int64_t>(head.size())) {
        const auto n = std::min<sf_count_t>(count - done, static_cast<sf_count_t>(head.size()) - pos);
        std::memcpy(out + done, head.data() + pos, static_cast<std::size_t>(n));
        done += n;
        pos += n;
        continue;
      }
      ssize_t got = 0;
      if (seekable) {
        got = pread(fd, out + done, static_cast<std::size_t>(count - done), base + pos);
      } else {
        if (pos < streamPos) break;  // behind the stream: those bytes are gone
        // A short step forward is read over; a long one is a look past the audio, answered
        // with the end of the stream rather than by reading the audio away.
        if (pos > streamPos + kMaxSkip) break;
        if (pos > streamPos) {
          unsigned char skip[4096];
          got = ::read(fd, skip, static_cast<std::size_t>(std::min<std::int64_t>(pos - streamPos, sizeof skip)));
          if (got > 0) streamPos += got;
          if (got < 0 && errno == EINTR) continue;
          if (got <= 0) break;
          continue;
        }
        got = ::read(fd, out + done, static_cast<std::size_t>(count - done));
        if (got > 0) streamPos += got;
      }
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failed = true;
        error = errno;
      }
      if (got <= 0) break;
      done += got;
      pos += got;
    }
    return done;
  }

  /// Reads the file's first `size` bytes into `head` (fewer at its end).
  void fill(std::size_t size) {
    // In steps, so that a header claiming a huge chunk costs memory only for what is there.
    constexpr std::size_t kStep = 256 * 1024;
    while (head.size() < size) {
      const std::size_t old = head.size();
      const std::size_t want = std::min(size - old, kStep);
      head.resize(old + want);
      const ssize_t got = seekable ? pread(fd, head.data() + old, want, base + static_cast<off_t>(old))
                                   : ::read(fd, head.data() + old, want);
      head.resize(old + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) {
        failed = true;
        error = errno;
      }
      if (got <= 0) break;
      if (!seekable) streamPos = static_cast<std::int64_t>(head.size());
    }
  }
};

namespace {

// The first read of a stream: enough for the header of most files in one go.
constexpr std::size_t kFirstRead = 64 * 1024;

/// The LIST INFO fields libsndfile maps to its strings; others travel only as the chunk.
bool libraryKnowsInfoField(const std::string& id) {
  static const std::set<std::string> kKnown = {"INAM", "ICOP", "ISFT", "IART", "ICMT",
                                               "ICRD", "IPRD", "IGNR", "ITRK", "IPRT"};
  return kKnown.count(id) != 0;
}

/// The Vorbis comment fields libsndfile maps to its strings.
bool libraryKnowsVorbisField(const std::string& name) {
  static const std::set<std::string> kKnown = {"TITLE", "COPYRIGHT", "ENCODER",     "ARTIST", "DESCRIPTION", "DATE",
                                               "ALBUM", "LICENSE",   "TRACKNUMBER", "GENRE",  "SOFTWARE"};
  return kKnown.count(name) != 0;
}

std::string chunkLabel(const std::string& id) {
  std::string label(1, '\'');
  label.append(escapedId(id)).append("' chunk");
  return label;
}

/// Whether a LIST chunk's fields each fit inside it (other chunks are not looked into). A chunk
/// whose body is not at hand is taken as it is.
bool wellFormed(const ChunkRef& chunk, const Bytes& head, const Bytes& tail, std::uint64_t tailFrom) {
  if (chunk.id != "LIST") return true;
  const Bytes* bytes = chunk.offset + 8 + chunk.size <= head.size() ? &head : &tail;
  const std::uint64_t at = bytes == &head ? chunk.offset : chunk.offset - tailFrom;
  if (bytes == &tail && (chunk.offset < tailFrom || at + 8 + chunk.size > tail.size())) return true;
  return listFieldsFit(std::span<const unsigned char>(bytes->data() + at + 8, chunk.size));
}

bool isRiffKind(HeaderKind kind) { return kind == HeaderKind::kRiff || kind == HeaderKind::kRf64; }
bool isAiffKind(HeaderKind kind) { return kind == HeaderKind::kAiff || kind == HeaderKind::kAifc; }

}  // namespace

AudioReader::AudioReader(const std::string& filePath) : path(filePath), source(std::make_unique<Source>()) {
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
    ownsFd = true;
  } else if (isatty(STDIN_FILENO) == 1) {
    inputError("standard input is a terminal, not audio (pipe or redirect a file into it)", "-");
  }
  source->fd = fd;
  try {
    openFile();
  } catch (...) {
    // The destructor does not run for a constructor that throws.
    release();
    throw;
  }
}

void AudioReader::openFile() {
  const int fd = source->fd;
  struct stat st {};
  if (fstat(fd, &st) != 0) inputError("cannot read input file (" + errnoText() + ")", path);
  dev = st.st_dev;
  ino = st.st_ino;
  regular = S_ISREG(st.st_mode);
  if (regular) {
    // A redirected stdin may have been read from already; the file starts where it stands.
    const off_t at = lseek(fd, 0, SEEK_CUR);
    source->seekable = at >= 0;
    source->base = std::max<off_t>(at, 0);
  }
  openHeader(st);
}

void AudioReader::openHeader(const struct stat& st) {
  Source& s = *source;
  const std::int64_t fileBytes = s.seekable ? static_cast<std::int64_t>(st.st_size) - s.base : 0;
  s.fill(s.seekable ? static_cast<std::size_t>(std::min<std::int64_t>(fileBytes, kFirstRead)) : kFirstRead);
  HeaderScan header = scanHeader(s.head);
  while (!header.complete && header.needed > s.head.size()) {
    const std::size_t had = s.head.size();
    s.fill(static_cast<std::size_t>(std::max<std::uint64_t>(header.needed, 2 * had)));
    if (s.head.size() == had) break;
    header = scanHeader(s.head);
  }
  if (s.failed) inputError("cannot read input file (" + std::string(std::strerror(s.error)) + ")", path);
  kind = header.kind;
  const bool chunked = isRiffKind(kind) || isAiffKind(kind);
  if (chunked && !header.complete) {
    inputError(
        "cannot follow the header (" + (header.problem.empty() ? "it ends before the audio" : header.problem) + ")",
        path);
  }

  // The length: a file knows it, a stream only what its header says.
  std::optional<std::uint64_t> audioBytes;
  if (chunked && header.complete) {
    const std::uint64_t available = s.seekable ? static_cast<std::uint64_t>(std::max<std::int64_t>(
                                                     0, fileBytes - static_cast<std::int64_t>(header.dataOffset)))
                                               : 0;
    switch (header.sizeState) {
      case SizeState::kDeclared:
        if (s.seekable && header.dataSize > available) {
          truncatedBytes = header.dataSize - available;
          declaredBytes = header.dataSize;
          audioBytes = available;
        } else {
          audioBytes = header.dataSize;
        }
        break;
      case SizeState::kZero:
        zeroSizeHeader = true;
        [[fallthrough]];
      case SizeState::kUnknown:
        if (s.seekable) audioBytes = available;
        lengthUnknown = !s.seekable;
        break;
    }
    if (header.sizeState != SizeState::kDeclared || truncatedBytes > 0) {
      audioBytes = repairHeader(s.head, header, audioBytes);
    }
    blockAlign = header.blockAlign;
  }
  if (s.seekable) {
    s.length = fileBytes;
  } else if (chunked && header.complete && audioBytes) {
    // Nothing after the audio of a stream is read: the library stops where the audio ends.
    s.length = static_cast<std::int64_t>(header.dataOffset + *audioBytes + (*audioBytes & 1));
  } else {
    s.length = std::int64_t{1} << 62;
  }
  collectChunks(header);

  SF_VIRTUAL_IO io{Source::getLength, Source::seek, Source::read, nullptr, Source::tell};
  file = sf_open_virtual(&io, SFM_READ, &info, source.get());
  if (file == nullptr) {
    const int error = sf_error(nullptr);
    if (error == SF_ERR_UNRECOGNISED_FORMAT || error == SF_ERR_MALFORMED_FILE)
      inputError("not a WAV, AIFF or FLAC file", path);
    inputError(std::string("cannot read input file (") + sf_strerror(nullptr) + ")", path);
  }
  const ContainerEntry* container = entryForRead(info.format);
  if (container == nullptr) inputError("unsupported format (only WAV, AIFF and FLAC are read)", path);
  sampleFormat.container = container->id;
  sampleFormat.subtype = info.format & SF_FORMAT_SUBMASK;
  if (info.channels < 1 || info.channels > 2) {
    inputError("input has " + std::to_string(info.channels) + " channels, only mono and stereo are supported", path);
  }
  // libsndfile answers "as many as there may be" for a stream that does not say.
  declaredFrames = !lengthUnknown && info.frames > 0 && info.frames < SF_COUNT_MAX ? info.frames : 0;
  // ADPCM comes in whole blocks; the fact chunk says how many frames of the last one are real.
  // libsndfile decodes the whole block. A count that does not fall in that last block is a
  // writer's mistake and is not followed.
  if (header.factFrames && declaredFrames > 0 && header.framesPerBlock > 0 &&
      (sampleFormat.subtype == SF_FORMAT_IMA_ADPCM || sampleFormat.subtype == SF_FORMAT_MS_ADPCM) &&
      *header.factFrames <= static_cast<std::uint64_t>(declaredFrames) &&
      *header.factFrames + header.framesPerBlock > static_cast<std::uint64_t>(declaredFrames)) {
    frameLimit = static_cast<std::int64_t>(*header.factFrames);
    declaredFrames = frameLimit;
  }
  headerFrames = declaredFrames;
  if (truncatedBytes > 0) {
    const int bytesPerSample = isPcmSubtype(sampleFormat.subtype)         ? pcmBits(sampleFormat.subtype) / 8
                               : sampleFormat.subtype == SF_FORMAT_FLOAT  ? 4
                               : sampleFormat.subtype == SF_FORMAT_DOUBLE ? 8
                               : sampleFormat.subtype == SF_FORMAT_ULAW || sampleFormat.subtype == SF_FORMAT_ALAW ? 1
                                                                                                                  : 0;
    if (bytesPerSample > 0) {
      headerFrames = static_cast<std::int64_t>(declaredBytes) / (bytesPerSample * info.channels);
    }
  }
  readLibraryMetadata();
}

void AudioReader::collectChunks(const HeaderScan& header) {
  meta.sourceKind = kind;
  std::vector<ChunkRef> chunks = header.chunks;
  if (kind == HeaderKind::kFlac) {
    for (FlacBlock& block : flacBlocks(source->head, header)) {
      if (block.type == kFlacStreamInfo || block.type == kFlacPadding || block.type == kFlacSeekTable) continue;
      if (block.type == kFlacVorbisComment) {
        for (const std::string& name : vorbisFieldNames(block.body)) {
          if (!libraryKnowsVorbisField(name)) meta.unmappedFields.push_back(name + " tag");
        }
      } else {
        meta.unmappedFields.push_back(block.type == kFlacPicture ? "picture"
                                                                 : "FLAC metadata block " + std::to_string(block.type));
      }
      meta.flacBlocks.push_back(std::move(block));
    }
    return;
  }
  if (!isRiffKind(kind) && !isAiffKind(kind)) return;
  // Chunks after the audio: only a file can be looked at there without reading the audio.
  Bytes tail;
  std::uint64_t tailFrom = 0;
  if (source->seekable && header.complete && !zeroSizeHeader && header.sizeState == SizeState::kDeclared &&
      truncatedBytes == 0) {
    tailFrom = header.dataOffset + header.dataSize + (header.dataSize & 1);
    const std::int64_t rest = source->length - static_cast<std::int64_t>(tailFrom);
    if (rest > 0 && static_cast<std::uint64_t>(rest) <= kMaxHeaderBytes) {
      tail.resize(static_cast<std::size_t>(rest));
      const ssize_t got = pread(source->fd, tail.data(), tail.size(), source->base + static_cast<off_t>(tailFrom));
      tail.resize(static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
      for (const ChunkRef& chunk : scanTrailingChunks(tail, tailFrom, isAiffKind(kind))) chunks.push_back(chunk);
    }
  }
  for (const ChunkRef& chunk : chunks) {
    if (isStructuralChunk(kind, chunk.id)) continue;
    if (!wellFormed(chunk, source->head, tail, tailFrom)) {
      // libsndfile can loop for good over a list whose fields run past its end: it never sees
      // this one, and it does not travel.
      source->hidden.emplace_back(static_cast<std::int64_t>(chunk.offset), "JUNK");
      meta.malformed.push_back(chunkLabel(chunk.id) + " (its fields run past its end)");
      continue;
    }
    const bool inHead = chunk.offset + 8 + chunk.size <= source->head.size();
    const bool inTail = chunk.offset >= tailFrom && chunk.offset - tailFrom + 8 + chunk.size <= tail.size();
    if (!inHead && !inTail) continue;
    const unsigned char* body =
        inHead ? source->head.data() + chunk.offset + 8 : tail.data() + (chunk.offset - tailFrom) + 8;
    RawChunk raw{chunk.id, Bytes(body, body + chunk.size)};
    // Names for what a container of another kind would lose: what libsndfile does not read.
    if (chunk.id == "LIST" && raw.body.size() >= 4 && std::memcmp(raw.body.data(), "INFO", 4) == 0) {
      for (const std::string& field : infoFieldIds(raw.body)) {
        if (!libraryKnowsInfoField(field)) meta.unmappedFields.push_back("LIST INFO field " + escapedId(field));
      }
    } else if (carriedChunks().count(chunk.id) == 0) {
      std::string name = chunk.id == "LIST" && raw.body.size() >= 4
                             ? "LIST " + std::string(reinterpret_cast<const char*>(raw.body.data()), 4)
                             : chunk.id;
      name = chunkLabel(name);
      if (std::find(meta.unmappedFields.begin(), meta.unmappedFields.end(), name) == meta.unmappedFields.end())
        meta.unmappedFields.push_back(name);
    }
    meta.chunks.push_back(std::move(raw));
  }
}

void AudioReader::readLibraryMetadata() {
  for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id) {
    if (const char* text = sf_get_string(file, id); text != nullptr && *text != '\0')
      meta.strings.emplace_back(id, text);
  }
  // The broadcast extension with a coding history of any length: room for all of the chunk.
  const auto bextChunk =
      std::find_if(meta.chunks.begin(), meta.chunks.end(), [](const RawChunk& c) { return c.id == "bext"; });
  if (bextChunk != meta.chunks.end()) {
    Bytes bext(sizeof(SF_BROADCAST_INFO) + std::min(bextChunk->body.size(), kMaxCodingHistory));
    auto* broadcast = reinterpret_cast<SF_BROADCAST_INFO*>(bext.data());
    if (sf_command(file, SFC_GET_BROADCAST_INFO, broadcast, static_cast<int>(bext.size())) == SF_TRUE) {
      bext.resize(offsetof(SF_BROADCAST_INFO, coding_history) + broadcast->coding_history_size);
      meta.broadcast = std::move(bext);
    }
  }
  std::uint32_t cueCount = 0;
  // The count is the file's word: a list the library's int-sized request cannot hold is not read.
  constexpr std::size_t kMaxCueBytes = static_cast<std::size_t>(std::numeric_limits<int>::max());
  if (sf_command(file, SFC_GET_CUE_COUNT, &cueCount, sizeof cueCount) == SF_TRUE && cueCount > 0 &&
      cueCount <= (kMaxCueBytes - offsetof(SF_CUES, cue_points)) / sizeof(SF_CUE_POINT)) {
    Bytes cues(offsetof(SF_CUES, cue_points) + std::size_t{cueCount} * sizeof(SF_CUE_POINT));
    if (sf_command(file, SFC_GET_CUE, cues.data(), static_cast<int>(cues.size())) == SF_TRUE)
      meta.cues = std::move(cues);
  }
  SF_INSTRUMENT instrument{};
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) meta.instrument = instrument;
}

AudioReader::~AudioReader() { release(); }

void AudioReader::release() {
  if (file != nullptr) sf_close(file);
  file = nullptr;
  if (ownsFd && source->fd >= 0) ::close(source->fd);
  source->fd = -1;
}

std::int64_t AudioReader::read(double* left, double* right, std::int64_t count) {
  const auto channelCount = static_cast<std::size_t>(info.channels);
  interleaved.resize(static_cast<std::size_t>(count) * channelCount);
  if (ended) return 0;
  if (frameLimit >= 0) count = std::min(count, frameLimit - framesRead);
  sf_count_t got = count > 0 ? sf_readf_double(file, interleaved.data(), count) : 0;
  if (source->failed) {
    throw ToolError(kExitInput, "cannot read input file (" + std::string(std::strerror(source->error)) + ")", path);
  }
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
  if (got < count || (frameLimit >= 0 && framesRead >= frameLimit)) ended = true;
  return got;
}

// Gives 0 until read() has come up short, since before that the remaining frames are merely
// unread.
std::int64_t AudioReader::missingFrames() const {
  return ended && headerFrames > framesRead ? headerFrames - framesRead : 0;
}

std::string AudioReader::headerNote() const {
  if (!ended || !zeroSizeHeader || framesRead == 0) return {};
  return "the header gives the audio's size as 0 (as a writer that was stopped leaves it); read the " +
         std::to_string(framesRead) + " frames that follow it";
}

AudioWriter::AudioWriter(int descriptor, const std::string& target, SampleFormat sampleFormat, int sampleRate,
                         std::int64_t expectedBytes)
    : fd(descriptor), where(target), format(sampleFormat) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = 2;
  rf64 = format.container == Container::kWav && (expectedBytes <= 0 || expectedBytes > kRiffLimit);
  info.format = (rf64 ? SF_FORMAT_RF64 : entry(format.container).writeFormat) | format.subtype;
  // libsndfile closes the descriptor of a file it fails to open, whatever it was told: it gets a
  // copy of its own, so the caller's stays open (and is not closed twice).
  const int copy = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) throw ToolError(kExitOutput, "cannot write output (" + errnoText() + ")", where);
  file = sf_open_fd(copy, SFM_WRITE, &info, SF_TRUE);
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
  std::vector<std::string> dropped = metadata.malformed;
  const bool sameKind = (format.container == Container::kWav && isRiffKind(metadata.sourceKind)) ||
                        (format.container == Container::kAiff && isAiffKind(metadata.sourceKind));
  if (sameKind) {
    // As they are, every field, every cue point and the whole broadcast extension, whether
    // libsndfile has a name for them or not. libsndfile pads the chunks it is given to four
    // bytes, so it gets a placeholder of their size (a multiple of four), which they replace
    // once it has finished the file; the audio never moves.
    rawChunks = metadata.chunks;
    rewriteHeader = !rawChunks.empty();
    if (rewriteHeader) {
      placeholderBytes = ((chunkBytes(rawChunks) + 3) & ~std::uint64_t{3}) + 8;
      Bytes zeros(static_cast<std::size_t>(placeholderBytes), 0);
      SF_CHUNK_INFO info{};
      std::memcpy(info.id, "FLLR", 4);
      info.id_size = 4;
      info.datalen = static_cast<unsigned>(zeros.size());
      info.data = zeros.data();
      if (placeholderBytes > 0xFFFFFFF0 || sf_set_chunk(file, &info) != SF_ERR_NO_ERROR) placeholderBytes = 0;
    }
    return dropped;
  }
  if (format.container == Container::kFlac && metadata.sourceKind == HeaderKind::kFlac) {
    // The input's blocks replace the encoder's own (its tag block among them), even when
    // there are none.
    flacBlocks = metadata.flacBlocks;
    rewriteHeader = true;
    return dropped;
  }
  for (const auto& [id, text] : metadata.strings) {
    if (sf_set_string(file, id, text.c_str()) != 0) dropped.push_back(std::string(stringName(id)) + " tag");
  }
  // libsndfile accepts these for FLAC and then writes nothing of them.
  const bool markers = entry(format.container).holdsMarkers;
  if (metadata.broadcast) {
    Bytes copy = *metadata.broadcast;
    if (!markers || sf_command(file, SFC_SET_BROADCAST_INFO, copy.data(), static_cast<int>(copy.size())) != SF_TRUE)
      dropped.push_back("broadcast extension (bext)");
  }
  if (metadata.cues) {
    Bytes copy = *metadata.cues;
    if (!markers || sf_command(file, SFC_SET_CUE, copy.data(), static_cast<int>(copy.size())) != SF_TRUE)
      dropped.push_back("cue points");
  }
  if (metadata.instrument) {
    SF_INSTRUMENT copy = *metadata.instrument;
    if (!markers || sf_command(file, SFC_SET_INSTRUMENT, &copy, sizeof copy) != SF_TRUE)
      dropped.push_back("instrument chunk");
  }
  dropped.insert(dropped.end(), metadata.unmappedFields.begin(), metadata.unmappedFields.end());
  return dropped;
}

// Covers the case where close() was not reached, for instance after an exception; errors are
// ignored because a destructor should not throw.
AudioWriter::~AudioWriter() {
  if (file != nullptr) sf_close(file);
}

// Takes count interleaved stereo frames, so 2 * count values. libsndfile treats the full range of
// int as full scale, which puts a 16-bit sample in the upper 16 bits. A partial write throws and
// is not added to written.
void AudioWriter::writeInt(const int* frames, std::int64_t count) {
  if (sf_writef_int(file, frames, count) != count) {
    throw ToolError(kExitOutput, std::string("cannot write output (") + sf_strerror(file) + ")", where);
  }
  written += count;
}

// Same contract as writeInt, but full scale is 1.0, libsndfile's default for doubles.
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
  if (rewriteHeader) writeRawMetadata();
}

void AudioWriter::writeRawMetadata() {
  const auto fail = [&] {
    throw ToolError(kExitOutput, std::string("cannot finish output (") + std::strerror(errno) + ")", where);
  };
  Bytes head;
  HeaderScan scan;
  for (bool more = true; more;) {
    const auto wanted = static_cast<std::size_t>(std::max<std::uint64_t>(scan.needed, 4096));
    head.resize(wanted);
    const ssize_t got = pread(fd, head.data(), head.size(), 0);
    if (got < 0) fail();
    head.resize(static_cast<std::size_t>(got));
    scan = scanHeader(head);
    // Until the header is complete or the file ends.
    more = !scan.complete && scan.needed > head.size() && head.size() == wanted;
  }
  if (placeholderBytes > 0 && scan.complete) {
    const bool bigEndian = scan.kind == HeaderKind::kAiff || scan.kind == HeaderKind::kAifc;
    for (const ChunkRef& chunk : scan.chunks) {
      if (chunk.id != "FLLR" || chunk.size != placeholderBytes) continue;
      const Bytes bytes = chunksInPlace(rawChunks, 8 + placeholderBytes, bigEndian);
      if (bytes.empty()) break;
      if (pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(chunk.offset)) !=
          static_cast<ssize_t>(bytes.size()))
        fail();
      return;
    }
  }
  // No placeholder: the chunks go in before the audio, which moves.
  Bytes header;
  if (scan.complete && scan.kind == HeaderKind::kFlac) {
    // The encoder's stream info and seek table (its offsets count from the first frame, which
    // moves with it), then the input's tags, pictures and other blocks.
    std::vector<FlacBlock> blocks;
    for (FlacBlock& block : vastrel::render::flacBlocks(head, scan)) {
      if (block.type == kFlacStreamInfo || block.type == kFlacSeekTable) blocks.push_back(std::move(block));
    }
    blocks.insert(blocks.end(), flacBlocks.begin(), flacBlocks.end());
    header = flacHeader(blocks);
  } else {
    header = withChunks(head, scan, rawChunks);
  }
  if (header.empty())
    throw ToolError(kExitOutput, "cannot finish output (the metadata does not fit its header)", where);
  struct stat st {};
  if (fstat(fd, &st) != 0) fail();
  const auto oldStart = static_cast<off_t>(scan.dataOffset);
  const auto newStart = static_cast<off_t>(header.size());
  const off_t frames = st.st_size - oldStart;
  // The frames move as a block: from the end when they move back, from the front otherwise.
  std::vector<unsigned char> buffer(static_cast<std::size_t>(std::clamp<off_t>(frames, 1, 1 << 20)));
  const auto step = static_cast<off_t>(buffer.size());
  for (off_t done = 0; done < frames; done += step) {
    const off_t n = std::min(step, frames - done);
    const off_t at = newStart > oldStart ? frames - done - n : done;
    if (pread(fd, buffer.data(), static_cast<std::size_t>(n), oldStart + at) != n) fail();
    if (pwrite(fd, buffer.data(), static_cast<std::size_t>(n), newStart + at) != n) fail();
  }
  if (pwrite(fd, header.data(), header.size(), 0) != static_cast<ssize_t>(header.size())) fail();
  if (ftruncate(fd, newStart + frames) != 0) fail();
}

}  // namespace vastrel::render

// Feeds vastrel-render's reading of a user's file with any bytes: the header scan, the repair of
// streamed sizes, the chunks and FLAC blocks taken to the output, and then the whole reader and
// writer on the bytes as a file and as a pipe, the metadata going round through a written file.
// Besides the sanitizers it checks what the code promises: a scan asks only for more than it
// was given, a repaired header scans to the same layout, chunks put into a header are found
// there again, the FLAC blocks rebuild to themselves, no chunk id reaches a message raw, and
// what a written file carries reads back as it went in.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "tools/render/audio_file.h"
#include "tools/render/errors.h"
#include "tools/render/header_scan.h"

namespace {

using namespace vastrel::render;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "render header fuzzer: %s\n", what);
  std::abort();
}

void require(bool condition, const char* what) {
  if (!condition) fail(what);
}

bool chunked(HeaderKind kind) { return kind != HeaderKind::kFlac && kind != HeaderKind::kOther; }

void checkScan(std::span<const unsigned char> bytes, const HeaderScan& scan) {
  require(!scan.complete || scan.dataOffset <= bytes.size() || scan.kind == HeaderKind::kOther,
          "a complete scan points past its bytes");
  require(scan.complete || scan.needed == 0 || scan.needed > bytes.size(), "a scan asks for bytes it has");
  for (const ChunkRef& chunk : scan.chunks) {
    require(chunk.offset + (scan.kind == HeaderKind::kFlac ? 4 : 8) <= bytes.size(), "a chunk header past the bytes");
    for (char c : escapedId(chunk.id)) require(c >= 0x20 && c < 0x7F, "a raw byte in a chunk id");
  }
}

/// The scan of a header grown by the reader's loop: as much as it asks for, no more.
HeaderScan scanAsTheReaderDoes(std::span<const unsigned char> bytes) {
  std::size_t have = std::min<std::size_t>(bytes.size(), 12);
  HeaderScan scan = scanHeader(bytes.first(have));
  while (!scan.complete && scan.needed > have && have < bytes.size()) {
    have = static_cast<std::size_t>(std::min<std::uint64_t>(scan.needed, bytes.size()));
    scan = scanHeader(bytes.first(have));
  }
  checkScan(bytes.first(have), scan);
  return scan;
}

void checkRepairAndInsertion(std::span<const unsigned char> bytes, const HeaderScan& scan) {
  if (!scan.complete || !chunked(scan.kind)) return;
  const Bytes original(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(scan.dataOffset));
  const std::uint64_t audio = bytes.size() - scan.dataOffset;
  for (const std::optional<std::uint64_t>& size : {std::optional<std::uint64_t>(), std::optional(audio)}) {
    Bytes head = original;
    repairHeader(head, scan, size);
    const HeaderScan again = scanHeader(head);
    require(again.complete && again.dataOffset == scan.dataOffset && again.chunks.size() == scan.chunks.size(),
            "a repaired header has another layout");
  }
  const std::vector<RawChunk> chunks = {{"iXML", Bytes{'<', 'x', '/', '>', '!'}}, {"cue ", Bytes(24, 7)}};
  const Bytes grown = withChunks(original, scan, chunks);
  if (grown.empty()) return;
  const HeaderScan again = scanHeader(grown);
  require(again.complete && again.dataOffset == scan.dataOffset + 8 + 6 + 8 + 24,
          "inserted chunks move the audio wrongly");
  require(again.chunks.size() == scan.chunks.size() + 2 && again.chunks[again.chunks.size() - 2].id == "iXML" &&
              again.chunks.back().id == "cue ",
          "inserted chunks are not where they were put");
}

void checkFlac(std::span<const unsigned char> bytes, const HeaderScan& scan) {
  const std::vector<FlacBlock> blocks = flacBlocks(bytes, scan);
  for (const FlacBlock& block : blocks) {
    if (block.type == kFlacVorbisComment) vorbisFieldNames(block.body);
  }
  if (blocks.empty()) return;
  const Bytes rebuilt = flacHeader(blocks);
  const HeaderScan again = scanHeader(rebuilt);
  const std::vector<FlacBlock> back = flacBlocks(rebuilt, again);
  require(back.size() == blocks.size(), "FLAC blocks do not rebuild to themselves");
  for (std::size_t i = 0; i < back.size(); ++i) {
    require(back[i].type == blocks[i].type && back[i].body == blocks[i].body, "a FLAC block changed on rebuilding");
  }
}

/// A file in memory, made once and emptied for each use: making one per input costs more than
/// the rest of the input's work.
int memoryFile(int& fd, std::span<const unsigned char> bytes) {
  if (fd < 0) fd = memfd_create("render-fuzz", MFD_CLOEXEC);
  if (fd < 0) fail("memfd_create");
  if (ftruncate(fd, 0) != 0) fail("ftruncate");
  if (!bytes.empty() && pwrite(fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) fail("write");
  lseek(fd, 0, SEEK_SET);
  return fd;
}

int inputFile = -1;
int outputFile = -1;

/// Reads the whole file (a few seconds of audio at most) and writes it again with its metadata;
/// the metadata of the written file is read back and compared.
void throughReaderAndWriter(const std::string& path) {
  try {
    AudioReader reader(path);
    const int out = memoryFile(outputFile, {});
    SampleFormat format;
    format.container = reader.format().container;
    format.subtype = SF_FORMAT_PCM_16;
    std::vector<std::string> dropped;
    {
      AudioWriter writer(out, "fuzz output", format, reader.sampleRate(), 0);
      dropped = writer.copyMetadata(reader.metadata());
      std::vector<double> left(4096), right(4096);
      std::vector<int> frames(2 * left.size());
      std::int64_t total = 0;
      for (std::int64_t n; total < 200000 && (n = reader.read(left.data(), right.data(), 4096)) > 0; total += n) {
        for (std::int64_t i = 0; i < 2 * n; ++i) {
          const double v = (i % 2 == 0 ? left : right)[static_cast<std::size_t>(i / 2)];
          frames[static_cast<std::size_t>(i)] =
              std::isfinite(v) ? static_cast<int>(std::clamp(v, -1.0, 0.99) * 0x7FFF) * 65536 : 0;
        }
        writer.writeInt(frames.data(), n);
      }
      reader.missingFrames();
      reader.headerNote();
      writer.close();
    }
    for (const std::string& name : dropped) {
      for (char c : name) require(c >= 0x20 && c < 0x7F, "a raw byte in a dropped item's name");
    }
    if (!dropped.empty()) return;
    AudioReader back("/proc/self/fd/" + std::to_string(out));
    const Metadata& sent = reader.metadata();
    const Metadata& came = back.metadata();
    require(came.chunks.size() == sent.chunks.size(), "a chunk was lost on the way through the writer");
    for (std::size_t i = 0; i < sent.chunks.size(); ++i) {
      require(came.chunks[i].id == sent.chunks[i].id && came.chunks[i].body == sent.chunks[i].body,
              "a chunk changed on the way through the writer");
    }
    require(came.flacBlocks.size() == sent.flacBlocks.size(), "a FLAC block was lost on the way through the writer");
  } catch (const ToolError&) {
    // Refusing a file is an answer; only how it is refused is checked (by the sanitizers).
  }
}

void throughPipe(std::span<const unsigned char> bytes) {
  // A fuzzer started without standard input would otherwise get the pipe itself as fd 0.
  if (fcntl(STDIN_FILENO, F_GETFD) < 0 && open("/dev/null", O_RDONLY) != STDIN_FILENO) fail("no standard input");
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) fail("pipe");
  // The inputs are kept smaller than a pipe holds, so the writing end never waits.
  fcntl(ends[1], F_SETPIPE_SZ, 1 << 20);
  if (!bytes.empty() && write(ends[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) fail("write");
  close(ends[1]);
  const int saved = dup(STDIN_FILENO);
  dup2(ends[0], STDIN_FILENO);
  close(ends[0]);
  throughReaderAndWriter("-");
  dup2(saved, STDIN_FILENO);
  close(saved);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const unsigned char> bytes(data, size);
  const HeaderScan whole = scanHeader(bytes);
  checkScan(bytes, whole);
  const HeaderScan grown = scanAsTheReaderDoes(bytes);
  require(grown.complete == whole.complete && grown.dataOffset == whole.dataOffset,
          "a header read in steps scans other than read at once");
  checkRepairAndInsertion(bytes, whole);
  checkFlac(bytes, whole);
  if (whole.complete && chunked(whole.kind)) {
    scanTrailingChunks(bytes.subspan(static_cast<std::size_t>(whole.dataOffset)), whole.dataOffset,
                       whole.kind == HeaderKind::kAiff || whole.kind == HeaderKind::kAifc);
    for (const ChunkRef& chunk : whole.chunks) {
      if (chunk.id == "LIST" && chunk.offset + 8 + chunk.size <= size) {
        infoFieldIds(bytes.subspan(static_cast<std::size_t>(chunk.offset + 8), chunk.size));
      }
    }
  }
  throughReaderAndWriter("/proc/self/fd/" + std::to_string(memoryFile(inputFile, bytes)));
  throughPipe(bytes);
  return 0;
}

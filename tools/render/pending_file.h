#pragma once

#include <string>

namespace render {

/// Removes every unfinished output on SIGINT, SIGTERM, SIGHUP and on a crash (SIGSEGV and the
/// like), then dies of the signal as it would have without the handler. Call once, before the
/// first PendingFile.
void installCleanupHandlers();

/// An output under construction: a hidden temporary file in the target's folder that only
/// becomes the target, by rename, once it is complete. Until then an error, an exception or a
/// signal removes it, so no half-written file ever carries the target's name.
class PendingFile {
public:
  /// Throws ToolError (kExitOutput) when the folder does not take a new file.
  explicit PendingFile(const std::string& target);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  int fd() const { return descriptor; }
  const std::string& target() const { return targetPath; }
  /// Where the content is until commit; readable like any file.
  const std::string& temporaryPath() const { return tempPath; }

  void writeAll(const void* data, std::size_t size);
  /// Syncs, gives the file the permissions a plain create would have and renames it into place.
  void commit();

private:
  void discard();

  std::string targetPath;
  std::string tempPath;
  int descriptor = -1;
  int slot = -1;
};

}  // namespace render

#pragma once

#include <string>
#include <vector>

namespace vastrel::render {

/// Removes every unfinished output on any signal that ends the process and can be caught
/// (interruptions, a closed pipe, a file-size limit, timers, user signals, and the faults of a
/// plug-in that crashes), then dies of the signal as it would have without the handler. Call
/// once, before the first PendingFile.
void installCleanupHandlers();

/// [any] What a caught signal prints on stderr before the process dies (a batch's state: what
/// was finished, what not); replaces the last one. Empty text prints nothing.
void setInterruptNote(const std::string& text);

/// Marks the temporary files of this tool: ".<target name>.vastrel-partial-XXXXXX".
inline constexpr const char* kPartialMarker = ".vastrel-partial-";

/// An output under construction in the target's folder, put in place only once complete. Where
/// the file system allows, it has no name at all until then (O_TMPFILE), so even SIGKILL leaves
/// nothing; otherwise it is a hidden file that carries kPartialMarker and holds a lock for as
/// long as its writer lives, so that a later run into the folder can tell a leftover from a
/// render in progress and remove it.
class PendingFile {
public:
  /// Throws ToolError (kExitOutput) when the folder does not take a new file.
  explicit PendingFile(const std::string& target);
  /// Content for standard output: kept in an unnamed temporary file and copied to standard
  /// output on commit, so a reader of the pipe gets a complete file with a correct header.
  static PendingFile forStandardOutput();
  ~PendingFile();
  PendingFile(PendingFile&& other) noexcept;
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;
  PendingFile& operator=(PendingFile&&) = delete;

  int fd() const { return descriptor; }
  const std::string& target() const { return targetPath; }
  /// A path that reads the content before the commit.
  std::string readablePath() const;

  void writeAll(const void* data, std::size_t size);

  /// Puts all files in place: first everything that can fail slowly (sync, permissions, a
  /// name in the folder), then the renames one after the other with signals held off. A file
  /// that replaces another takes its mode, owner and group; returns what of those could not be
  /// kept, one line per file.
  static std::vector<std::string> commitAll(const std::vector<PendingFile*>& files);

private:
  PendingFile() = default;
  void prepare();
  void keepReplacedFileAttributes();
  void publish();
  void discard();

  std::string targetPath;
  std::string tempPath;  // empty while the file has no name
  int descriptor = -1;
  int slot = -1;
  bool toStdout = false;
  std::vector<std::string> notes;
};

/// Removes the leftovers of killed runs (kPartialMarker files whose lock nobody holds) from
/// `folder`; returns how many.
int removeStalePartials(const std::string& folder);

}  // namespace vastrel::render

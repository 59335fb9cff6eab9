#include "tools/render/pending_file.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "tools/render/errors.h"

namespace render {
namespace {

// The signal handler may only look at plain memory, so the names of the files to remove live in
// fixed buffers rather than in std::string. A few slots suffice: the demo has at most two
// outputs open at once.
constexpr int kMaxPending = 4;
char gPendingPaths[kMaxPending][PATH_MAX];
volatile sig_atomic_t gPendingUsed[kMaxPending];

// Interruptions, and the faults of a plug-in that crashes inside processReplacing: the process
// dies either way, but it takes its temporary files with it.
constexpr int kCleanupSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Re-raised with the default action: a sent signal is delivered as soon as the handler returns,
// a fault recurs when the faulting instruction runs again. Either way the exit status tells the
// truth about what happened.
extern "C" void removePendingAndDie(int signalNumber) {
  for (int i = 0; i < kMaxPending; ++i) {
    if (gPendingUsed[i]) unlink(gPendingPaths[i]);
  }
  signal(signalNumber, SIG_DFL);
  raise(signalNumber);
}

/// Blocks the cleanup signals for its lifetime, so a slot and the file it names appear together.
class SignalGuard {
public:
  SignalGuard() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kCleanupSignals) sigaddset(&set, s);
    sigprocmask(SIG_BLOCK, &set, &saved);
  }
  ~SignalGuard() { sigprocmask(SIG_SETMASK, &saved, nullptr); }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

private:
  sigset_t saved;
};

int claimSlot(const std::string& path) {
  for (int i = 0; i < kMaxPending; ++i) {
    if (!gPendingUsed[i]) {
      std::strncpy(gPendingPaths[i], path.c_str(), PATH_MAX - 1);
      gPendingPaths[i][PATH_MAX - 1] = '\0';
      gPendingUsed[i] = 1;
      return i;
    }
  }
  return -1;
}

mode_t defaultFileMode() {
  const mode_t mask = umask(0);
  umask(mask);
  return static_cast<mode_t>(0666 & ~mask);
}

[[noreturn]] void outputError(const std::string& what, const std::string& where) {
  throw ToolError(kExitOutput, what + " (" + std::strerror(errno) + ")", where);
}

}  // namespace

void installCleanupHandlers() {
  struct sigaction action {};
  action.sa_handler = removePendingAndDie;
  sigemptyset(&action.sa_mask);
  for (int s : kCleanupSignals) sigaddset(&action.sa_mask, s);
  for (int s : kCleanupSignals) sigaction(s, &action, nullptr);
}

PendingFile::PendingFile(const std::string& target) : targetPath(target) {
  const std::filesystem::path full(target);
  const std::filesystem::path folder = full.has_parent_path() ? full.parent_path() : std::filesystem::path(".");
  // Hidden and in the same folder: the final rename stays on one file system and is atomic.
  const std::string hidden = std::string(".").append(full.filename().string()).append(".XXXXXX");
  const std::string pattern = (folder / hidden).string();
  if (pattern.size() >= PATH_MAX) throw ToolError(kExitOutput, "output path too long", target);

  SignalGuard guard;
  std::string name = pattern;
  descriptor = mkostemp(name.data(), O_CLOEXEC);
  if (descriptor < 0) outputError("cannot create output file", target);
  tempPath = name;
  slot = claimSlot(tempPath);
}

PendingFile::~PendingFile() { discard(); }

void PendingFile::discard() {
  SignalGuard guard;
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
  if (!tempPath.empty()) unlink(tempPath.c_str());
  tempPath.clear();
  if (slot >= 0) gPendingUsed[slot] = 0;
  slot = -1;
}

void PendingFile::writeAll(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(descriptor, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) outputError("cannot write output", targetPath);
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

void PendingFile::commit() {
  if (fchmod(descriptor, defaultFileMode()) != 0) outputError("cannot set output permissions", targetPath);
  if (fsync(descriptor) != 0) outputError("cannot write output", targetPath);
  SignalGuard guard;
  if (::close(descriptor) != 0) {
    descriptor = -1;
    outputError("cannot write output", targetPath);
  }
  descriptor = -1;
  if (rename(tempPath.c_str(), targetPath.c_str()) != 0) outputError("cannot rename into place", targetPath);
  tempPath.clear();
  if (slot >= 0) gPendingUsed[slot] = 0;
  slot = -1;
}

}  // namespace render

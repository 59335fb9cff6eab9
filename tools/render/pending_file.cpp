#include "tools/render/pending_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>

#include "tools/render/errors.h"

namespace vastrel::render {
namespace {

// The signal handler may only look at plain memory, so the names of the files to remove live in
// fixed buffers rather than in std::string. Every render of a batch may hold a few names at once.
constexpr int kMaxPending = 512;
char gPendingPaths[kMaxPending][PATH_MAX];
volatile sig_atomic_t gPendingUsed[kMaxPending];
std::mutex gSlotMutex;

// Every signal whose default action ends the process and that a handler can catch: the
// interruptions a user or a system sends, a closed pipe (-o - into `head`), a file-size limit,
// timers and user signals, and the faults of a plug-in that crashes inside processReplacing.
// SIGKILL cannot be caught; the lock on named temporaries covers it.
constexpr int kCleanupSignals[] = {SIGINT,    SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGXFSZ, SIGXCPU, SIGUSR1,
                                   SIGUSR2,   SIGALRM, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSYS,  SIGTRAP,
                                   SIGSTKFLT, SIGSEGV, SIGBUS,    SIGFPE,  SIGILL,  SIGABRT};

void addCleanupSignals(sigset_t& set) {
  for (int s : kCleanupSignals) sigaddset(&set, s);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
}

// What an interrupted batch says before it dies: two buffers, one complete at any moment, so
// the handler never reads one that is being written.
constexpr std::size_t kNoteBytes = 16384;
char gNotes[2][kNoteBytes];
std::size_t gNoteLength[2];
volatile sig_atomic_t gNoteActive = -1;

// Re-raised with the default action: a sent signal is delivered as soon as the handler returns,
// a fault recurs when the faulting instruction runs again. Either way the exit status tells the
// truth about what happened.
extern "C" void removePendingAndDie(int signalNumber) {
  for (int i = 0; i < kMaxPending; ++i) {
    if (gPendingUsed[i]) unlink(gPendingPaths[i]);
  }
  if (const int note = gNoteActive; note >= 0 && signalNumber != SIGPIPE) {
    [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, gNotes[note], gNoteLength[note]);
  }
  signal(signalNumber, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signalNumber);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(signalNumber);
}

/// Blocks the cleanup signals for its lifetime, so a slot and the file it names appear together.
class SignalGuard {
public:
  SignalGuard() {
    sigset_t set;
    sigemptyset(&set);
    addCleanupSignals(set);
    pthread_sigmask(SIG_BLOCK, &set, &saved);
  }
  ~SignalGuard() { pthread_sigmask(SIG_SETMASK, &saved, nullptr); }
  SignalGuard(const SignalGuard&) = delete;
  SignalGuard& operator=(const SignalGuard&) = delete;

private:
  sigset_t saved;
};

int claimSlot(const std::string& path) {
  std::lock_guard<std::mutex> lock(gSlotMutex);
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

void releaseSlot(int& slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> lock(gSlotMutex);
  gPendingUsed[slot] = 0;
  slot = -1;
}

mode_t defaultFileMode() {
  static const mode_t mode = [] {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
  }();
  return mode;
}

[[noreturn]] void outputError(const std::string& what, const std::string& where) {
  throw ToolError(kExitOutput, what + " (" + std::strerror(errno) + ")", where);
}

std::string folderOf(const std::string& target) {
  const std::filesystem::path full(target);
  return full.has_parent_path() ? full.parent_path().string() : std::string(".");
}

std::string partialName(const std::string& target, bool pattern) {
  const std::filesystem::path full(target);
  // The target's name, shortened (at a character's start) where the marker and the random
  // letters would take the temporary name past what a folder entry holds.
  std::string stem = full.filename().string();
  const std::size_t room = NAME_MAX - 1 - std::strlen(kPartialMarker) - 6;
  if (stem.size() > room) {
    std::size_t cut = room;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  std::string name = std::string(".").append(stem).append(kPartialMarker);
  if (pattern) return (std::filesystem::path(folderOf(target)) / (name + "XXXXXX")).string();
  static thread_local std::mt19937_64 random{std::random_device{}()};
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
  return (std::filesystem::path(folderOf(target)) / name).string();
}

/// Unnamed files are what this tool wants; a file system without them (or a test that needs
/// named ones to kill a run in the middle) gets the named kind.
bool unnamedAllowed() {
  const char* forced = std::getenv("VASTREL_RENDER_NAMED_TEMPORARIES");
  return forced == nullptr || *forced == '\0';
}

void cleanFolderOnce(const std::string& folder) {
  static std::mutex mutex;
  static std::set<std::string> done;
  std::error_code error;
  const std::string key = std::filesystem::weakly_canonical(folder, error).string();
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (!done.insert(key).second) return;
  }
  removeStalePartials(folder);
}

}  // namespace

void setInterruptNote(const std::string& text) {
  std::lock_guard<std::mutex> lock(gSlotMutex);
  const int next = gNoteActive == 0 ? 1 : 0;
  const std::size_t length = std::min(text.size(), kNoteBytes);
  std::memcpy(gNotes[next], text.data(), length);
  gNoteLength[next] = length;
  gNoteActive = next;
}

void installCleanupHandlers() {
  struct sigaction action {};
  action.sa_handler = removePendingAndDie;
  sigemptyset(&action.sa_mask);
  addCleanupSignals(action.sa_mask);
  for (int s : kCleanupSignals) sigaction(s, &action, nullptr);
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaction(s, &action, nullptr);
}

int removeStalePartials(const std::string& folder) {
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int removed = 0;
  while (const dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] != '.' || name.find(kPartialMarker) == std::string::npos) continue;
    const std::string path = (std::filesystem::path(folder) / name).string();
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    // A writer holds its lock from the moment the file exists until it is renamed into place,
    // and the kernel drops the lock when the writer dies however it dies.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0) {
      struct stat now {};
      // Still the same file under that name: not replaced between the look and the lock.
      if (lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev &&
          unlink(path.c_str()) == 0) {
        ++removed;
      }
    }
    ::close(fd);
  }
  closedir(dir);
  return removed;
}

PendingFile::PendingFile(const std::string& target) : targetPath(target) {
  const std::string folder = folderOf(target);
  if (partialName(target, true).size() >= PATH_MAX) throw ToolError(kExitOutput, "output path too long", target);
  cleanFolderOnce(folder);
  SignalGuard guard;
  if (unnamedAllowed()) descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, defaultFileMode());
  if (descriptor >= 0) {
    flock(descriptor, LOCK_EX);
    return;
  }
  std::string name = partialName(target, true);
  {
    std::lock_guard<std::mutex> lock(gSlotMutex);
    descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (descriptor >= 0) flock(descriptor, LOCK_EX);
  }
  if (descriptor < 0) outputError("cannot create output file", target);
  tempPath = name;
  slot = claimSlot(tempPath);
}

PendingFile PendingFile::forStandardOutput() {
  PendingFile file;
  file.targetPath.assign(1, '-');
  file.toStdout = true;
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  file.descriptor = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (file.descriptor < 0) {
    std::string name = (std::filesystem::path(folder) / "vastrel-render-stdout.XXXXXX").string();
    SignalGuard guard;
    file.descriptor = mkostemp(name.data(), O_CLOEXEC);
    if (file.descriptor < 0) outputError("cannot create a temporary file for standard output", folder);
    unlink(name.c_str());
  }
  return file;
}

PendingFile::PendingFile(PendingFile&& other) noexcept
    : targetPath(std::move(other.targetPath)),
      tempPath(std::move(other.tempPath)),
      descriptor(other.descriptor),
      slot(other.slot),
      toStdout(other.toStdout) {
  other.descriptor = -1;
  other.slot = -1;
  other.tempPath.clear();
}

PendingFile::~PendingFile() { discard(); }

std::string PendingFile::readablePath() const {
  return tempPath.empty() ? "/proc/self/fd/" + std::to_string(descriptor) : tempPath;
}

void PendingFile::discard() {
  SignalGuard guard;
  if (descriptor >= 0) ::close(descriptor);
  descriptor = -1;
  if (!tempPath.empty()) unlink(tempPath.c_str());
  tempPath.clear();
  releaseSlot(slot);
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

void PendingFile::prepare() {
  if (toStdout) return;
  keepReplacedFileAttributes();
  if (fsync(descriptor) != 0) outputError("cannot write output", targetPath);
  if (!tempPath.empty()) return;
  // An unnamed file gets its hidden name only now, right before the rename; its lock is held.
  const std::string procPath = "/proc/self/fd/" + std::to_string(descriptor);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = partialName(targetPath, false);
    SignalGuard guard;
    if (linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      tempPath = name;
      slot = claimSlot(tempPath);
      return;
    }
    if (errno != EEXIST) outputError("cannot put output in place", targetPath);
  }
  outputError("cannot put output in place", targetPath);
}

void PendingFile::keepReplacedFileAttributes() {
  struct stat old {};
  // A file that is replaced hands on its mode, owner and group, as cp does; a new one gets the
  // mode the umask leaves.
  if (stat(targetPath.c_str(), &old) != 0 || !S_ISREG(old.st_mode)) {
    if (fchmod(descriptor, defaultFileMode()) != 0) outputError("cannot set output permissions", targetPath);
    return;
  }
  struct stat mine {};
  if (fstat(descriptor, &mine) != 0) outputError("cannot set output permissions", targetPath);
  // Owner and group first: a change of owner clears the set-id bits the mode then restores.
  if (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid) {
    if (fchown(descriptor, old.st_uid, old.st_gid) != 0) {
      const int error = errno;
      // Not the owner's to give away: the group alone, where the process belongs to it.
      const bool groupKept = fchown(descriptor, static_cast<uid_t>(-1), old.st_gid) == 0;
      notes.push_back(std::string(groupKept ? "the replaced file's owner" : "the replaced file's owner and group") +
                      " could not be kept (" + std::strerror(error) + "); the new file is this user's");
    }
  }
  if (fchmod(descriptor, old.st_mode & 07777) != 0) outputError("cannot set output permissions", targetPath);
}

void PendingFile::publish() {
  if (toStdout) {
    if (lseek(descriptor, 0, SEEK_SET) != 0) outputError("cannot read back output", "-");
    char buffer[1 << 16];
    for (;;) {
      const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) outputError("cannot read back output", "-");
      if (got == 0) break;
      for (ssize_t done = 0; done < got;) {
        const ssize_t put = ::write(STDOUT_FILENO, buffer + done, static_cast<std::size_t>(got - done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) outputError("cannot write to standard output", "-");
        done += put;
      }
    }
    ::close(descriptor);
    descriptor = -1;
    return;
  }
  if (rename(tempPath.c_str(), targetPath.c_str()) != 0) outputError("cannot rename into place", targetPath);
  tempPath.clear();
  releaseSlot(slot);
  ::close(descriptor);
  descriptor = -1;
}

std::vector<std::string> PendingFile::commitAll(const std::vector<PendingFile*>& files) {
  std::vector<std::string> notes;
  for (PendingFile* file : files) {
    file->prepare();
    for (const std::string& note : file->notes) notes.push_back(file->targetPath + ": " + note);
  }
  {
    SignalGuard guard;
    for (PendingFile* file : files) {
      if (!file->toStdout) file->publish();
    }
  }
  // A pipe may take its time; that copy stays interruptible.
  for (PendingFile* file : files) {
    if (file->toStdout) file->publish();
  }
  return notes;
}

}  // namespace vastrel::render

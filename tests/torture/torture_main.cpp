// The torture program: a table of rows, each a list of units that load the built plug-in through
// its entry point and drive it as real hosts, careless hosts and hostile ones do. Every unit runs
// in a child process with a time limit, so a crash or a hang is that unit's failure and the
// others still run: on Linux a fork, on Windows this program again with --unit NAME.
//
//   torture                  every row
//   torture --row NAME ...   those rows (repeatable)
//   torture --unit ROW/UNIT  one unit, in this process
//   torture --list           the rows and their units
//   torture --seconds S      how long the threads row runs (default 10)
//
// Each row ends with "row NAME: tried N, failed M"; the exit status is 1 when any case failed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "tests/torture/rows.h"
#include "tests/torture/torture.h"

#if defined(_WIN32)
#include <windows.h>

#include <algorithm>
#else
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace vastrel::test::torture {
namespace {

#if defined(VASTREL_SANITIZED)
/// Instrumented code runs several times slower.
constexpr double kLimitScale = 4.0;
#else
constexpr double kLimitScale = 1.0;
#endif

struct Row {
  const char* name;
  std::span<const char* const> units;
  void (*run)(Context&, std::size_t);
  /// Repetitions of each unit on Linux and under wine.
  int linuxCycles;
  int windowsCycles;
  /// Time limit of one unit in seconds, before scaling; the threads row adds its duration.
  double limitSeconds;
  bool addsDuration;
};

const Row kRows[] = {
    {"calls", kCallOrderUnits, callOrders, 100, 50, 60, false},
    {"create-close", kCreateCloseUnits, createClose, 1000, 200, 120, false},
    {"rates", kRateUnits, rates, 1, 1, 60, false},
    {"parameters", kParameterUnits, parameters, 1, 1, 30, false},
    {"texts", kTextUnits, texts, 1, 1, 30, false},
    {"indices", kIndexUnits, indices, 1, 1, 30, false},
    {"editor-cycles", kEditorCycleUnits, editorCycles, 200, 200, 240, false},
    {"editor-misuse", kEditorMisuseUnits, editorMisuse, 100, 100, 120, false},
    {"threads", kThreadUnits, threads, 1, 1, 60, true},
#if defined(VASTREL_CLAP_PATH)
    {"clap-calls", kClapCallUnits, clapCalls, 100, 50, 120, false},
    {"clap-rates", kClapRateUnits, clapRates, 1, 1, 60, false},
    {"clap-values", kClapValueUnits, clapValues, 1, 1, 60, false},
    {"clap-cycles", kClapCycleUnits, clapCycles, 1000, 200, 240, false},
#endif
};

int cyclesOf(const Row& row) {
#if defined(_WIN32)
  return row.windowsCycles;
#else
  return row.linuxCycles;
#endif
}

struct Options {
  std::vector<std::string> rows;
  std::string unit;
  bool list = false;
  double seconds = 10.0;
};

/// What a unit's process said of itself: its last line "@@ tried N failed M".
struct UnitResult {
  bool reported = false;
  int tried = 0;
  int failed = 0;
};

UnitResult parseResult(const std::string& output) {
  UnitResult result;
  const std::size_t at = output.rfind("@@ tried ");
  if (at != std::string::npos &&
      std::sscanf(output.c_str() + at, "@@ tried %d failed %d", &result.tried, &result.failed) == 2) {
    result.reported = true;
  }
  return result;
}

/// Runs the unit here and prints its result line; answers the exit status for a child.
int runUnitHere(const Row& row, std::size_t unit, const Options& options) {
  const std::string name = std::string(row.name) + "/" + row.units[unit];
  Context context(name, cyclesOf(row), options.seconds);
  row.run(context, unit);
  std::printf("@@ tried %d failed %d\n", context.tried(), context.failed());
  std::fflush(stdout);
  std::fflush(stderr);
  return context.failed() == 0 ? 0 : 1;
}

/// Why the child's end counts as a failure, or empty when it exited normally with status 0 or 1.
struct ChildEnd {
  std::string output;
  std::string abnormal;
};

#if defined(_WIN32)

ChildEnd runChild(const Options& options, const std::string& unitName, double limit) {
  ChildEnd end;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
    end.abnormal = "no pipe";
    return end;
  }
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%g", options.seconds);
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --unit " + std::wstring(unitName.begin(), unitName.end()) +
                         L" --seconds " + std::wstring(seconds, seconds + std::strlen(seconds));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = writeEnd;
  PROCESS_INFORMATION process{};
  const BOOL started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
  CloseHandle(writeEnd);
  if (!started) {
    CloseHandle(readEnd);
    end.abnormal = "CreateProcess failed with error " + std::to_string(GetLastError());
    return end;
  }
  // Read while waiting rather than until the end of the pipe: under wine a helper process that
  // the child starts can inherit the pipe and keep it open after the child is gone.
  const auto drain = [&] {
    DWORD waiting = 0;
    while (PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr) && waiting > 0) {
      char chunk[4096];
      DWORD got = 0;
      if (!ReadFile(readEnd, chunk, std::min<DWORD>(waiting, sizeof chunk), &got, nullptr) || got == 0) break;
      end.output.append(chunk, got);
      std::fwrite(chunk, 1, got, stdout);
    }
  };
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit * 1000.0);
  while (WaitForSingleObject(process.hProcess, 10) != WAIT_OBJECT_0) {
    drain();
    if (GetTickCount64() >= deadline) {
      TerminateProcess(process.hProcess, 124);
      WaitForSingleObject(process.hProcess, INFINITE);
      end.abnormal = "did not finish within " + std::to_string(static_cast<int>(limit)) + " s (killed)";
      break;
    }
  }
  drain();
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  if (end.abnormal.empty() && code > 1) {
    char text[64];
    std::snprintf(text, sizeof text, "ended with status 0x%08lx", static_cast<unsigned long>(code));
    end.abnormal = text;
  }
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  CloseHandle(readEnd);
  return end;
}

/// In a unit's process: a crash ends it at once with the exception's code instead of starting
/// a debugger that would wait for a user.
LONG WINAPI reportCrash(EXCEPTION_POINTERS* info) {
  const DWORD code = info->ExceptionRecord->ExceptionCode;
  std::printf("CRASH: exception 0x%08lx at %p\n", static_cast<unsigned long>(code),
              info->ExceptionRecord->ExceptionAddress);
  std::fflush(stdout);
  TerminateProcess(GetCurrentProcess(), code);
  return EXCEPTION_EXECUTE_HANDLER;
}

void prepareUnitProcess() {
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(reportCrash);
}

#else

ChildEnd runChild(const Row& row, std::size_t unit, const Options& options, double limit) {
  ChildEnd end;
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) {
    end.abnormal = "no pipe";
    return end;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    dup2(pipeEnds[1], 1);
    dup2(pipeEnds[1], 2);
    close(pipeEnds[1]);
    // exit, not _exit: the sanitizers report and set the status at exit.
    std::exit(runUnitHere(row, unit, options));
  }
  close(pipeEnds[1]);
  if (child < 0) {
    close(pipeEnds[0]);
    end.abnormal = "fork failed";
    return end;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limit);
  bool killed = false;
  while (true) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      kill(child, SIGKILL);
      killed = true;
      break;
    }
    pollfd readable{pipeEnds[0], POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) continue;
    char chunk[4096];
    const ssize_t got = read(pipeEnds[0], chunk, sizeof chunk);
    if (got <= 0) break;
    end.output.append(chunk, static_cast<std::size_t>(got));
    std::fwrite(chunk, 1, static_cast<std::size_t>(got), stdout);
    std::fflush(stdout);
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (killed) {
    end.abnormal = "did not finish within " + std::to_string(static_cast<int>(limit)) + " s (killed)";
  } else if (WIFSIGNALED(status)) {
    end.abnormal = std::string("crashed with signal ") + std::to_string(WTERMSIG(status)) + " (" +
                   strsignal(WTERMSIG(status)) + ")";
  } else if (WIFEXITED(status) && WEXITSTATUS(status) > 1) {
    end.abnormal = "exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return end;
}

#endif

/// Runs every unit of the row in its own process; prints and answers the row's counts.
UnitResult runRow(const Row& row, const Options& options) {
  UnitResult total;
  const double limit = (row.limitSeconds + (row.addsDuration ? options.seconds : 0.0)) * kLimitScale;
  for (std::size_t unit = 0; unit < row.units.size(); ++unit) {
    const std::string name = std::string(row.name) + "/" + row.units[unit];
    std::printf("unit %s\n", name.c_str());
    std::fflush(stdout);
#if defined(_WIN32)
    const ChildEnd end = runChild(options, name, limit);
#else
    const ChildEnd end = runChild(row, unit, options, limit);
#endif
    UnitResult result = parseResult(end.output);
    if (!end.abnormal.empty()) {
      // The case that was running when it ended is one more, and it failed.
      ++result.tried;
      ++result.failed;
      std::printf("FAIL %s: %s\n", name.c_str(), end.abnormal.c_str());
    } else if (!result.reported) {
      ++result.tried;
      ++result.failed;
      std::printf("FAIL %s: ended without its result line\n", name.c_str());
    }
    total.tried += result.tried;
    total.failed += result.failed;
  }
  std::printf("row %s: tried %d, failed %d\n", row.name, total.tried, total.failed);
  std::fflush(stdout);
  return total;
}

const Row* findRow(const std::string& name) {
  for (const Row& row : kRows) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

int usage() {
  std::fprintf(stderr, "usage: torture [--list] [--row NAME]... [--unit ROW/UNIT] [--seconds S]\n");
  return 2;
}

int run(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    const bool hasValue = i + 1 < argc;
    if (argument == "--list") {
      options.list = true;
    } else if (argument == "--row" && hasValue) {
      options.rows.push_back(argv[++i]);
    } else if (argument == "--unit" && hasValue) {
      options.unit = argv[++i];
    } else if (argument == "--seconds" && hasValue) {
      options.seconds = std::atof(argv[++i]);
    } else {
      return usage();
    }
  }
  // Output goes through a pipe to the parent: unbuffered, so a crash loses nothing printed.
  std::setvbuf(stdout, nullptr, _IONBF, 0);

  if (options.list) {
    for (const Row& row : kRows) {
      std::printf("%s (%d cycles, %g s per unit)\n", row.name, cyclesOf(row), row.limitSeconds * kLimitScale);
      for (const char* unit : row.units) std::printf("  %s/%s\n", row.name, unit);
    }
    return 0;
  }
  if (!options.unit.empty()) {
    const std::size_t slash = options.unit.find('/');
    const Row* row = findRow(options.unit.substr(0, slash));
    if (row == nullptr || slash == std::string::npos) return usage();
    for (std::size_t unit = 0; unit < row->units.size(); ++unit) {
      if (options.unit.substr(slash + 1) != row->units[unit]) continue;
#if defined(_WIN32)
      prepareUnitProcess();
#endif
      return runUnitHere(*row, unit, options);
    }
    return usage();
  }

  std::vector<const Row*> chosen;
  for (const std::string& name : options.rows) {
    const Row* row = findRow(name);
    if (row == nullptr) return usage();
    chosen.push_back(row);
  }
  if (chosen.empty()) {
    for (const Row& row : kRows) chosen.push_back(&row);
  }
  int failedRows = 0;
  std::vector<std::string> lines;
  for (const Row* row : chosen) {
    const UnitResult result = runRow(*row, options);
    failedRows += result.failed > 0 ? 1 : 0;
    lines.push_back(std::string("row ") + row->name + ": tried " + std::to_string(result.tried) + ", failed " +
                    std::to_string(result.failed));
  }
  std::printf("\nsummary\n");
  for (const std::string& line : lines) std::printf("%s\n", line.c_str());
  return failedRows == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vastrel::test::torture

int main(int argc, char** argv) { return vastrel::test::torture::run(argc, argv); }

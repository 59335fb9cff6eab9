#pragma once

#include <stdexcept>
#include <string>
#include <utility>

namespace vastrel::render {

/// Exit codes, one per side that can fail, so scripts can tell a bad command line from a bad
/// file, a bad plug-in binary or a full disk without parsing the message.
enum ExitCode : int {
  kExitOk = 0,
  kExitFailure = 1,
  kExitUsage = 2,
  kExitInput = 3,
  kExitPlugin = 4,
  kExitOutput = 5,
  kExitStrict = 6,      // a warning that --strict turned into a failure
  kExitSomeFailed = 7,  // a batch where some files failed and others were written
};

/// A failure the user can act on. Printed as one line "vastrel-render: <what>: <where>", where
/// <where> is the file, option or value concerned.
class ToolError : public std::runtime_error {
public:
  ToolError(int exitCode, const std::string& what, std::string where)
      : std::runtime_error(what), code(exitCode), place(std::move(where)) {}

  int exitCode() const { return code; }
  const std::string& where() const { return place; }

private:
  int code;
  std::string place;
};

}  // namespace vastrel::render

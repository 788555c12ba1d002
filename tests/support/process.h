// process.h -- runs a program as a child process in a given working
// directory and collects its standard output, standard error and exit
// status. One POSIX and one Windows branch, so the same end-to-end tests
// drive the Linux and the Windows executables.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tolvimark::testing_support {

struct ProcessResult {
  int exitCode = -1;  ///< the exit status; -1 when the child did not exit normally
  std::string out;    ///< everything it wrote to standard output
  std::string err;    ///< everything it wrote to standard error
};

/// A started child process; Wait() collects it.
class ChildProcess {
 public:
  /// Starts `program` with `arguments` (argument 1 first) in `directory`.
  ChildProcess(const std::string& program, const std::vector<std::string>& arguments,
               const std::string& directory);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  /// Waits for the child to end and returns what it wrote and its status.
  ProcessResult Wait();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

/// Starts, waits and returns in one call.
ProcessResult RunChild(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory);

/// The Windows command line for `arguments`, quoted so that the C runtime
/// splits it back into the same arguments.
std::string QuoteWindowsArgument(const std::string& argument);

}  // namespace tolvimark::testing_support

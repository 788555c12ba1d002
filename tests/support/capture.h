// capture.h -- what a piece of code writes to standard output, taken from the
// process's own file descriptor 1, byte for byte.
#pragma once

#include <cstdio>
#include <string>

namespace testing_support {

/// Redirects standard output into a temporary file from construction until
/// Take() or destruction. The sensor writes through the C stream stdout and
/// flushes after every operation, so everything it wrote is in the file.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  /// The bytes written since construction or the last Take(); capturing goes on.
  std::string Take();

 private:
  std::FILE* file_ = nullptr;
  int savedStdout_ = -1;
  int savedMode_ = 0;
  long taken_ = 0;
};

}  // namespace testing_support

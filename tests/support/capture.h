// capture.h -- what a piece of code writes to standard output, taken from the
// process's own file descriptor 1, byte for byte.
#pragma once

#include <cstdio>
#include <string>

namespace tolvimark::testing_support {

class PrinterOutsideCapture;

/// Redirects standard output into a temporary file from construction until
/// destruction. The sensor writes through the C stream stdout and flushes
/// after every operation, so everything it wrote is in the file.
///
/// GoogleTest's own printing never lands there: while a capture is active,
/// every event GoogleTest prints (a failed EXPECT among them) is printed with
/// file descriptor 1 handed back to the real standard output. A failure that
/// quotes a Take() is therefore never taken again by the next one. One
/// capture at a time.
class StdoutCapture {
 public:
  StdoutCapture();
  ~StdoutCapture();
  StdoutCapture(const StdoutCapture&) = delete;
  StdoutCapture& operator=(const StdoutCapture&) = delete;

  /// The bytes written since construction or the last Take(); capturing goes on.
  std::string Take();

 private:
  friend class PrinterOutsideCapture;

  /// Points file descriptor 1 back at the real standard output, and again
  /// at the capture.
  void Suspend();
  void Resume();

  std::FILE* file_ = nullptr;
  int savedStdout_ = -1;
  long taken_ = 0;
};

}  // namespace tolvimark::testing_support

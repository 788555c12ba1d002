// capture.cpp -- standard output redirected into a temporary file.
#include "support/capture.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#define dup _dup
#define dup2 _dup2
#define fileno _fileno
#define close _close
#else
#include <unistd.h>
#endif

namespace testing_support {

StdoutCapture::StdoutCapture() {
  std::fflush(stdout);
  file_ = std::tmpfile();  // binary mode ("wb+")
  EXPECT_NE(file_, nullptr);
  if (file_ == nullptr) return;
  savedStdout_ = dup(fileno(stdout));
  dup2(fileno(file_), fileno(stdout));
#ifdef _WIN32
  // The sensor's process puts standard output into binary mode; so do we.
  savedMode_ = _setmode(_fileno(stdout), _O_BINARY);
#endif
}

StdoutCapture::~StdoutCapture() {
  if (file_ == nullptr) return;
  // What nobody took is passed on: the failure messages of the test itself
  // are written to standard output while it is captured.
  const std::string rest = Take();
#ifdef _WIN32
  _setmode(_fileno(stdout), savedMode_);
#endif
  dup2(savedStdout_, fileno(stdout));
  close(savedStdout_);
  std::fclose(file_);
  std::fwrite(rest.data(), 1, rest.size(), stdout);
  std::fflush(stdout);
}

std::string StdoutCapture::Take() {
  if (file_ == nullptr) return {};
  std::fflush(stdout);
  std::string bytes;
  std::fseek(file_, taken_, SEEK_SET);
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file_)) > 0) bytes.append(buffer, got);
  taken_ += static_cast<long>(bytes.size());
  std::fseek(file_, 0, SEEK_END);
  return bytes;
}

}  // namespace testing_support

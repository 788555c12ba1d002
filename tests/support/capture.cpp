// capture.cpp -- standard output redirected into a temporary file, and
// GoogleTest's printer kept out of it.
#include "support/capture.h"

#include <gtest/gtest.h>

#include <utility>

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

using namespace tolvimark;

namespace tolvimark::testing_support {

namespace {

StdoutCapture* g_active = nullptr;  // the capture that holds file descriptor 1

}  // namespace

// GoogleTest's result printer, called with standard output handed back
// whenever a capture holds it. It takes the place of the default printer.
class PrinterOutsideCapture : public testing::TestEventListener {
 public:
  explicit PrinterOutsideCapture(testing::TestEventListener* printer) : printer_(printer) {}
  ~PrinterOutsideCapture() override { delete printer_; }

  void OnTestProgramStart(const testing::UnitTest& u) override { Print(&Listener::OnTestProgramStart, u); }
  void OnTestIterationStart(const testing::UnitTest& u, int i) override {
    Print(&Listener::OnTestIterationStart, u, i);
  }
  void OnEnvironmentsSetUpStart(const testing::UnitTest& u) override {
    Print(&Listener::OnEnvironmentsSetUpStart, u);
  }
  void OnEnvironmentsSetUpEnd(const testing::UnitTest& u) override { Print(&Listener::OnEnvironmentsSetUpEnd, u); }
  void OnTestSuiteStart(const testing::TestSuite& s) override { Print(&Listener::OnTestSuiteStart, s); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
  void OnTestCaseStart(const testing::TestCase& s) override { Print(&Listener::OnTestCaseStart, s); }
#endif
  void OnTestStart(const testing::TestInfo& t) override { Print(&Listener::OnTestStart, t); }
  void OnTestDisabled(const testing::TestInfo& t) override { Print(&Listener::OnTestDisabled, t); }
  void OnTestPartResult(const testing::TestPartResult& r) override { Print(&Listener::OnTestPartResult, r); }
  void OnTestEnd(const testing::TestInfo& t) override { Print(&Listener::OnTestEnd, t); }
  void OnTestSuiteEnd(const testing::TestSuite& s) override { Print(&Listener::OnTestSuiteEnd, s); }
#ifndef GTEST_REMOVE_LEGACY_TEST_CASEAPI_
  void OnTestCaseEnd(const testing::TestCase& s) override { Print(&Listener::OnTestCaseEnd, s); }
#endif
  void OnEnvironmentsTearDownStart(const testing::UnitTest& u) override {
    Print(&Listener::OnEnvironmentsTearDownStart, u);
  }
  void OnEnvironmentsTearDownEnd(const testing::UnitTest& u) override {
    Print(&Listener::OnEnvironmentsTearDownEnd, u);
  }
  void OnTestIterationEnd(const testing::UnitTest& u, int i) override { Print(&Listener::OnTestIterationEnd, u, i); }
  void OnTestProgramEnd(const testing::UnitTest& u) override { Print(&Listener::OnTestProgramEnd, u); }

 private:
  using Listener = testing::TestEventListener;

  template <typename... Parameters, typename... Arguments>
  void Print(void (Listener::*event)(Parameters...), Arguments&&... arguments) {
    StdoutCapture* const capture = g_active;
    if (capture != nullptr) capture->Suspend();
    (printer_->*event)(std::forward<Arguments>(arguments)...);
    if (capture != nullptr) capture->Resume();
  }

  testing::TestEventListener* printer_;
};

namespace {

// Puts the printer in place once, when the first capture starts: by then
// GoogleTest has read its flags and made the default printer it asks for.
void KeepPrinterOutsideCaptures() {
  static const bool done = [] {
    testing::TestEventListeners& listeners = testing::UnitTest::GetInstance()->listeners();
    if (testing::TestEventListener* printer = listeners.Release(listeners.default_result_printer()))
      listeners.Append(new PrinterOutsideCapture(printer));
    return true;
  }();
  (void)done;
}

}  // namespace

StdoutCapture::StdoutCapture() {
  KeepPrinterOutsideCaptures();
  if (g_active != nullptr) {
    ADD_FAILURE() << "a second StdoutCapture while one is active";
    return;
  }
  std::fflush(stdout);
  file_ = std::tmpfile();  // binary mode ("wb+")
  EXPECT_NE(file_, nullptr);
  if (file_ == nullptr) return;
  savedStdout_ = dup(fileno(stdout));
  Resume();
  g_active = this;
}

StdoutCapture::~StdoutCapture() {
  if (file_ == nullptr) return;
  // What nobody took is dropped: GoogleTest's messages never came here.
  Suspend();
  g_active = nullptr;
  close(savedStdout_);
  std::fclose(file_);
}

void StdoutCapture::Suspend() {
  std::fflush(stdout);  // what the code under test wrote still goes to the capture
  dup2(savedStdout_, fileno(stdout));  // on Windows with its text or binary mode
}

void StdoutCapture::Resume() {
  std::fflush(stdout);
  dup2(fileno(file_), fileno(stdout));
#ifdef _WIN32
  // The sensor's process puts standard output into binary mode; so do we.
  _setmode(_fileno(stdout), _O_BINARY);
#endif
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

}  // namespace tolvimark::testing_support

// capture_test.cpp -- the standard-output capture of the support code keeps
// GoogleTest's own messages out of what it captures.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/capture.h"
#include "support/process.h"
#include "support/sandbox.h"

using namespace tolvimark;

using testing_support::StdoutCapture;

namespace {

// Set in the child of the test below, which fails on purpose.
constexpr const char* kChildVariable = "TOLVIMARK_FAILING_CAPTURE_LOOP";
constexpr int kRounds = 12;

void SetChildVariable(bool on) {
#ifdef _WIN32
  _putenv_s(kChildVariable, on ? "1" : "");
#else
  if (on) setenv(kChildVariable, "1", 1);
  else unsetenv(kChildVariable);
#endif
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

}  // namespace

TEST(StdoutCapture, FailuresInALoopAreNotCapturedAndQuotedAgain) {
  if (std::getenv(kChildVariable) != nullptr) {
    // Every round's EXPECT fails. Were its message captured, the next Take()
    // would quote it, and the message after that both: the capture would
    // double in every round.
    StdoutCapture out;
    std::size_t taken = 0;
    for (int round = 0; round < kRounds; ++round) {
      std::printf("round %d\n", round);
      const std::string got = out.Take();
      taken += got.size();
      EXPECT_EQ(got, "nothing\n");
    }
    std::fprintf(stderr, "taken: %zu bytes\n", taken);
    return;
  }
  SetChildVariable(true);
  testing_support::Sandbox box;
  const testing_support::ProcessResult child = testing_support::RunChild(
      testing_support::ExecutablePath("unit_tests"),
      {"--gtest_filter=StdoutCapture.FailuresInALoopAreNotCapturedAndQuotedAgain"}, box.DirText());
  SetChildVariable(false);
  EXPECT_EQ(child.exitCode, 1) << child.err;
  // The capture took the rounds' lines and nothing else.
  std::size_t lines = 0;
  for (int round = 0; round < kRounds; ++round) lines += ("round " + std::to_string(round) + "\n").size();
  EXPECT_NE(child.err.find("taken: " + std::to_string(lines) + " bytes"), std::string::npos) << child.err;
  // Each round's message on the real standard output, quoting that round's line alone.
  EXPECT_EQ(Count(child.out, "Expected equality of these values:"), static_cast<std::size_t>(kRounds))
      << child.out.substr(0, 4000);
  for (int round = 0; round < kRounds; ++round)
    EXPECT_EQ(Count(child.out, "Which is: \"round " + std::to_string(round) + "\\n\""), 1u) << round;
}

TEST(StdoutCapture, OneAtATime) {
  StdoutCapture out;
  EXPECT_NONFATAL_FAILURE(StdoutCapture second, "a second StdoutCapture while one is active");
  std::printf("still the first\n");
  EXPECT_EQ(out.Take(), "still the first\n");
}

// The tolvimark-sim tool as a script uses it: a real process, its output, its exit code.
// clang-format off
// Snap7's headers first (see simulator.cpp).
#include "snap7_libmain.h"
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "simulator.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kTool = TOLVIMARK_SIM_EXE;

// Runs a shell command; returns its exit code and what it wrote (stderr folded in when asked).
int RunTool(const std::string &command, std::string &output) {
  output.clear();
  FILE *p = popen(command.c_str(), "r");
  if (p == nullptr) return -1;
  char buf[512];
  while (std::fgets(buf, sizeof buf, p) != nullptr) output += buf;
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::uint8_t> ReadCounter(const char *address, int number) {
  S7Object c = Cli_Create();
  std::vector<std::uint8_t> got(2, 0xEE);
  const int rc = Cli_ConnectTo(c, address, 0, 1) == 0 ? Cli_CTRead(c, number, 1, got.data()) : -1;
  Cli_Destroy(c);
  return rc == 0 ? got : std::vector<std::uint8_t>{};
}

}  // namespace

TEST(SimTool, AnnouncesOnceServesTheFileAndEndsWithItsLifetime) {
  const auto t0 = Clock::now();
  FILE *p = popen((kTool + " --address 127.0.0.207 --lifetime-s 2 --counters " TOLVIMARK_LINE3_COUNTERS
                           " --counter 20=0216")
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, "tolvimark-sim listening on 127.0.0.207:102\n");

  const struct {
    int number;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {1, {0x01, 0x42}}, {3, {0x02, 0x99}}, {12, {0x01, 0x2C}}, {20, {0x02, 0x16}}, {4, {0x00, 0x00}}};
  for (const auto &c : cases)
    EXPECT_EQ(ReadCounter("127.0.0.207", c.number), c.bytes) << "counter " << c.number;

  std::string rest;
  while (std::fgets(line, sizeof line, p) != nullptr) rest += line;
  const int status = pclose(p);
  EXPECT_EQ(rest, "") << "exactly one line on standard output";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const auto took = Clock::now() - t0;
  EXPECT_GE(took, 1900ms);
  EXPECT_LE(took, 6s);
}

TEST(SimTool, EndsCleanlyOnSignals) {
  for (const int sig : {SIGTERM, SIGINT}) {
    // The shell prints its pid, then becomes the tool.
    FILE *p =
        popen(("sh -c 'echo $$; exec \"$0\" --address 127.0.0.208 --lifetime-s 60' " + kTool).c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    const pid_t pid = static_cast<pid_t>(std::stol(line));
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    EXPECT_STREQ(line, "tolvimark-sim listening on 127.0.0.208:102\n");
    const auto t0 = Clock::now();
    ASSERT_EQ(kill(pid, sig), 0);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << sig;
    EXPECT_LE(Clock::now() - t0, 5s);
    EXPECT_TRUE(ReadCounter("127.0.0.208", 1).empty()) << "the server is gone";
  }
}

TEST(SimTool, BadOptionsExitTwoWithAMessage) {
  const char *cases[] = {"--bogus",
                         "--address",
                         "--counter 12=12C",
                         "--counter=5",
                         "--fail x",
                         "--fail 70000",
                         "--read-delay-ms -5",
                         "--stop-after 1.5",
                         "--lifetime-s 0",
                         "--counters /nonexistent/file.counters",
                         "stray"};
  for (const char *args : cases) {
    std::string out;
    EXPECT_EQ(RunTool(kTool + " --address 127.0.0.209 " + args + " 2>&1", out), 2) << args;
    EXPECT_EQ(out.rfind("tolvimark-sim: ", 0), 0u) << args << ": " << out;
  }
  std::string out;
  EXPECT_EQ(RunTool(kTool + " --help", out), 0);
  EXPECT_EQ(out.rfind("Usage: tolvimark-sim [options]\n", 0), 0u) << out;
}

TEST(SimTool, AnAddressItCannotBindIsExitOne) {
  tolvimark::sim::Options o;
  o.address = "127.0.0.209";
  tolvimark::sim::Simulator taken(o);
  ASSERT_TRUE(taken.Start()) << taken.Error();
  std::string out;
  EXPECT_EQ(RunTool(kTool + " --address 127.0.0.209 --lifetime-s 5 2>&1", out), 1);
  EXPECT_EQ(out.rfind("tolvimark-sim: cannot listen on 127.0.0.209:102: ", 0), 0u) << out;
}
#endif

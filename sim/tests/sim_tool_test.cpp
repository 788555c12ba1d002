// The tolvimark-sim tool as a script uses it: a real process, its output, its exit code.
// clang-format off
// Snap7's headers first (see simulator.cpp).
#include "snap7_libmain.h"
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "simulator.h"
#include "support/addresses.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tolvimark;

namespace {

using testing_support::Address;
constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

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

// The tool as a child process, its standard input on one pipe, its standard output and error on another.
class Child {
 public:
  explicit Child(std::vector<std::string> args) {
    int in[2], out[2];
    if (pipe(in) != 0) return;
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      dup2(out[1], 2);
      for (const int fd : {in[0], in[1], out[0], out[1]}) close(fd);
      std::vector<char *> argv;
      for (std::string &a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    in_ = fdopen(in[1], "w");
    out_ = fdopen(out[0], "r");
  }
  ~Child() {
    if (pid_ > 0) kill(pid_, SIGKILL);
    Wait();
  }
  void Send(const std::string &line) {
    std::fputs(line.c_str(), in_);
    std::fflush(in_);
  }
  // The next line it wrote, "" once it closed its output.
  std::string Line() {
    char buf[256];
    return std::fgets(buf, sizeof buf, out_) != nullptr ? buf : "";
  }
  void CloseInput() {
    if (FILE *in = std::exchange(in_, nullptr)) std::fclose(in);
  }
  // Ends its input and waits for it; its exit code (-1 if it did not exit).
  int Wait() {
    CloseInput();
    if (FILE *out = std::exchange(out_, nullptr)) std::fclose(out);
    int status = 0;
    if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) return -1;
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  pid_t Pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  FILE *in_ = nullptr;
  FILE *out_ = nullptr;
};

}  // namespace

TEST(SimTool, AnnouncesOnceServesTheFileAndEndsWithItsLifetime) {
  const auto t0 = Clock::now();
  FILE *p = popen((kTool + " --address " + Address(kAddresses, 0) +
                   " --lifetime-s 2 --counters " TOLVIMARK_LINE3_COUNTERS " --counter 20=0216")
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, ("tolvimark-sim listening on " + Address(kAddresses, 0) + ":102\n").c_str());

  const struct {
    int number;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {1, {0x01, 0x42}}, {3, {0x02, 0x99}}, {12, {0x01, 0x2C}}, {20, {0x02, 0x16}}, {4, {0x00, 0x00}}};
  for (const auto &c : cases)
    EXPECT_EQ(ReadCounter(Address(kAddresses, 0).c_str(), c.number), c.bytes) << "counter " << c.number;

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
    FILE *p = popen(
        ("sh -c 'echo $$; exec \"$0\" --address " + Address(kAddresses, 1) + " --lifetime-s 60' " + kTool)
            .c_str(),
        "r");
    ASSERT_NE(p, nullptr);
    char line[256] = {};
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    const pid_t pid = static_cast<pid_t>(std::stol(line));
    ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
    EXPECT_STREQ(line, ("tolvimark-sim listening on " + Address(kAddresses, 1) + ":102\n").c_str());
    const auto t0 = Clock::now();
    ASSERT_EQ(kill(pid, sig), 0);
    const int status = pclose(p);
    ASSERT_TRUE(WIFEXITED(status)) << "signal " << sig;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "signal " << sig;
    EXPECT_LE(Clock::now() - t0, 5s);
    EXPECT_TRUE(ReadCounter(Address(kAddresses, 1).c_str(), 1).empty()) << "the server is gone";
  }
}

TEST(SimTool, BadOptionsExitTwoWithAMessage) {
  const char *cases[] = {"--bogus",
                         "--address",
                         "--counter 12=12C",
                         "--counter=5",
                         "--fail x",
                         "--fail 16777216",
                         "--read-delay-ms -5",
                         "--max-connections 0",
                         "--max-connections 1025",
                         "--stop-after 1.5",
                         "--lifetime-s 0",
                         "--counters /nonexistent/file.counters",
                         "stray"};
  for (const char *args : cases) {
    std::string out;
    EXPECT_EQ(RunTool(kTool + " --address " + Address(kAddresses, 2) + " " + args + " 2>&1", out), 2) << args;
    EXPECT_EQ(out.rfind("tolvimark-sim: ", 0), 0u) << args << ": " << out;
  }
  std::string out;
  EXPECT_EQ(RunTool(kTool + " --help", out), 0);
  EXPECT_EQ(out.rfind("Usage: tolvimark-sim [options]\n", 0), 0u) << out;
}

TEST(SimTool, ServesEveryKindOfValueFromItsFileAndOptions) {
  const std::string file = testing::TempDir() + "tolvimark-sim-tool-values.counters";
  std::ofstream(file, std::ios::binary) << "# every kind\n3=0299\nZ4=0001\nT5=2127\nDB10.4=41AC0000\n"
                                           "DB10=16\nV0=BEEF\nM10=FF\nI1=80\nQ2=01\n";
  FILE *p = popen((kTool + " --address " + Address(kAddresses, 4) + " --lifetime-s 3 --counters " + file +
                   " --data DB10.5=42 --db DB12=4 --timer 6=0010 --counter 4=0002 --fail DB12 --fail T7"
                   " --fail MB3 --fail Z9 --timer 16777215=2127 --counter 16777215=0001")
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, ("tolvimark-sim listening on " + Address(kAddresses, 4) + ":102\n").c_str());

  S7Object c = Cli_Create();
  ASSERT_EQ(Cli_ConnectTo(c, Address(kAddresses, 4).c_str(), 0, 2), 0);
  const struct {
    int area, db, start, amount, wordLen, rc;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {S7AreaCT, 0, 3, 1, S7WLCounter, 0, {0x02, 0x99}},
      {S7AreaCT, 0, 4, 1, S7WLCounter, 0, {0x00, 0x02}},  // the option wins over the file
      {S7AreaCT, 0, 9, 1, S7WLCounter, 0x00C00000, {}},
      {S7AreaCT, 0, 16777215, 1, S7WLCounter, 0, {0x00, 0x01}},  // the highest a read can name
      {S7AreaTM, 0, 5, 2, S7WLTimer, 0, {0x21, 0x27, 0x00, 0x10}},
      {S7AreaTM, 0, 7, 1, S7WLTimer, 0x00C00000, {}},
      {S7AreaTM, 0, 16777215, 1, S7WLTimer, 0, {0x21, 0x27}},
      {S7AreaDB, 10, 4, 4, S7WLByte, 0, {0x41, 0x42, 0x00, 0x00}},
      {S7AreaDB, 10, 15, 1, S7WLByte, 0, {0x00}},
      {S7AreaDB, 10, 16, 1, S7WLByte, 0x00900000, {}},
      {S7AreaDB, 1, 0, 1, S7WLWord, 0, {0xBE, 0xEF}},
      {S7AreaDB, 12, 0, 1, S7WLByte, 0x00C00000, {}},
      {S7AreaDB, 13, 0, 1, S7WLByte, 0x00C00000, {}},
      {S7AreaMK, 0, 10 * 8 + 7, 1, S7WLBit, 0, {0x01}},
      {S7AreaMK, 0, 2, 2, S7WLByte, 0x00C00000, {}},
      {S7AreaPE, 0, 1, 1, S7WLByte, 0, {0x80}},
      {S7AreaPA, 0, 2, 1, S7WLByte, 0, {0x01}},
  };
  for (const auto &k : cases) {
    std::vector<std::uint8_t> got(
        static_cast<std::size_t>(k.amount) * (k.wordLen == S7WLByte || k.wordLen == S7WLBit ? 1 : 2), 0xEE);
    EXPECT_EQ(Cli_ReadArea(c, k.area, k.db, k.start, k.amount, k.wordLen, got.data()), k.rc)
        << "area " << k.area << " db " << k.db << " start " << k.start;
    if (k.rc == 0) {
      EXPECT_EQ(got, k.bytes) << "area " << k.area << " db " << k.db << " start " << k.start;
    }
  }
  Cli_Destroy(c);
  EXPECT_EQ(pclose(p), 0);
}

// --stats prints its line after the run, so a script sees how many requests the run took.
TEST(SimTool, StatsLineCountsTheRequestsOfARunAtAnOfferedPdu) {
  FILE *p = popen((kTool + " --address " + Address(kAddresses, 5) +
                   " --lifetime-s 2 --stats --pdu 240 --single-item-only"
                   " --counter 1=0001")
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, ("tolvimark-sim listening on " + Address(kAddresses, 5) + ":102\n").c_str());

  S7Object c = Cli_Create();
  ASSERT_EQ(Cli_ConnectTo(c, Address(kAddresses, 5).c_str(), 0, 2), 0);
  int requested = 0, negotiated = 0;
  EXPECT_EQ(Cli_GetPduLength(c, requested, negotiated), 0);
  EXPECT_EQ(negotiated, 240);
  std::uint8_t a[2] = {}, b[2] = {};
  TS7DataItem items[2] = {{S7AreaCT, S7WLCounter, 0, 0, 1, 1, a}, {S7AreaCT, S7WLCounter, 0, 0, 2, 1, b}};
  EXPECT_EQ(Cli_ReadMultiVars(c, items, 2), 0x01400000);
  EXPECT_EQ(Cli_CTRead(c, 1, 1, a), 0);
  EXPECT_EQ(Cli_CTRead(c, 1, 1, a), 0);
  Cli_Destroy(c);

  std::string rest;
  while (std::fgets(line, sizeof line, p) != nullptr) rest += line;
  EXPECT_EQ(rest, "tolvimark-sim answered 3 read requests, 4 items\n");
  EXPECT_EQ(pclose(p), 0);
}

TEST(SimTool, ListensOnItsPortAndKeepsItsPassword) {
  FILE *p = popen((kTool + " --address " + Address(kAddresses, 6) +
                   " --port 10102 --password s3cret --lifetime-s 2 --counter 1=0142")
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, ("tolvimark-sim listening on " + Address(kAddresses, 6) + ":10102\n").c_str());
  S7Object c = Cli_Create();
  std::uint16_t port = 10102;
  Cli_SetParam(c, p_u16_RemotePort, &port);
  ASSERT_EQ(Cli_ConnectTo(c, Address(kAddresses, 6).c_str(), 0, 2), 0);
  std::uint8_t got[2] = {};
  EXPECT_EQ(Cli_CTRead(c, 1, 1, got), 0x02300000) << "protected";
  EXPECT_EQ(Cli_SetSessionPassword(c, const_cast<char *>("s3cret")), 0);
  EXPECT_EQ(Cli_CTRead(c, 1, 1, got), 0);
  EXPECT_EQ(got[0], 0x01);
  EXPECT_EQ(got[1], 0x42);
  Cli_Destroy(c);
  EXPECT_EQ(pclose(p), 0);
}

TEST(SimTool, BadValuesAndFailuresExitTwoWithAMessage) {
  const char *cases[] = {"--data DB10.4=4",
                         "--data X1=00",
                         "--data M256=00",
                         "--db DB0=4",
                         "--db DB1=0",
                         "--timer 5=12",
                         "--timer T5=1234",
                         "--fail DB0",
                         "--fail M256",
                         "--fail T16777216",
                         "--stats=1",
                         "--single-item-only=yes",
                         "--pdu 239",
                         "--pdu 961",
                         "--pdu x",
                         "--port 0",
                         "--port 65536",
                         "--password",
                         "--password 123456789",
                         "--password=",
                         "--state halt",
                         "--control-stdin=yes",
                         "--cycle-ms 12,2",
                         "--connections pg=70000",
                         "--diag 4302=2024-02-30T00:00:00",
                         "--order-number 123456789012345678901",
                         "--firmware V3.2",
                         "--refuse-szl 12345",
                         "--short-szl 001C",
                         "--clock-offset 1.2345",
                         "--clock-offset 315360001"};
  for (const char *args : cases) {
    std::string out;
    EXPECT_EQ(RunTool(kTool + " --address " + Address(kAddresses, 2) + " " + args + " 2>&1", out), 2) << args;
    EXPECT_EQ(out.rfind("tolvimark-sim: ", 0), 0u) << args << ": " << out;
  }
  // One past the highest number a read can name: the message says how far they go.
  for (const char *args : {"--timer 16777216=2127", "--counter 16777216=0001", "--fail T16777216"}) {
    std::string out;
    EXPECT_EQ(RunTool(kTool + " --address " + Address(kAddresses, 2) + " " + args + " 2>&1", out), 2) << args;
    EXPECT_NE(out.find("must be 0 to 16777215"), std::string::npos) << args << ": " << out;
  }
}

// The README's table of options and --help name the same options with the same values, in the same order.
TEST(SimTool, ReadmeAndHelpListTheSameOptions) {
  std::string help;
  ASSERT_EQ(RunTool(kTool + " --help", help), 0);
  std::vector<std::string> fromHelp, fromReadme;
  std::istringstream helpLines(help);
  for (std::string line; std::getline(helpLines, line);) {
    if (line.rfind("  --", 0) != 0) continue;
    const std::size_t end = line.find("  ", 2);  // name and value end where two spaces begin
    fromHelp.push_back(line.substr(2, end == std::string::npos ? std::string::npos : end - 2));
  }
  std::ifstream readme(TOLVIMARK_README);
  bool inSection = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == "## The PLC simulator";
    if (inSection && line.rfind("| `--", 0) == 0) fromReadme.push_back(line.substr(3, line.find('`', 3) - 3));
  }
  EXPECT_FALSE(fromHelp.empty());
  EXPECT_EQ(fromReadme, fromHelp);
}

TEST(SimTool, ServesTheHealthItsOptionsSetAndSwitchesTheStateFromStandardInput) {
  Child tool({kTool,
              "--address",
              Address(kAddresses, 8),
              "--lifetime-s",
              "30",
              "--control-stdin",
              "--state",
              "stop",
              "--cycle-ms",
              "5,40",
              "--connections",
              "s7=2,free=7",
              "--diag",
              "4302=2024-05-17T08:30:00.250",
              "--order-number",
              "6ES7 214-1AG40-0XB0",
              "--firmware",
              "V4.5.0",
              "--refuse-szl",
              "0x0132",
              "--short-szl",
              "01A0"});
  ASSERT_EQ(tool.Line(), "tolvimark-sim listening on " + Address(kAddresses, 8) + ":102\n");
  S7Object c = Cli_Create();
  ASSERT_EQ(Cli_ConnectTo(c, Address(kAddresses, 8).c_str(), 0, 2), 0);
  const auto list = [c](int id, int index, int &size) {
    static TS7SZL szl;
    size = static_cast<int>(sizeof szl);
    const int rc = Cli_ReadSZL(c, id, index, &szl, size);
    return rc == 0 ? std::vector<std::uint8_t>(szl.Data, szl.Data + size - 4) : std::vector<std::uint8_t>{};
  };
  int size = 0;
  EXPECT_EQ(list(0x0222, 1, size).at(11), 40);
  EXPECT_EQ(list(0x0132, 1, size), std::vector<std::uint8_t>{}) << "refused";
  EXPECT_EQ(list(0x01A0, 1, size).size(), 2u) << "cut short";
  EXPECT_EQ(list(0x00A0, 0, size),
            (std::vector<std::uint8_t>{0x43, 0x02, 0,    0,    0,    0,    0,    0,    0,    0,
                                       0,    0,    0x24, 0x05, 0x17, 0x08, 0x30, 0x00, 0x25, 0x06}));
  TS7OrderCode code{};
  ASSERT_EQ(Cli_GetOrderCode(c, &code), 0);
  EXPECT_STREQ(code.Code, "6ES7 214-1AG40-0XB0 ");
  EXPECT_EQ(code.V1, 4);

  // Each line switches the state at once and is confirmed; a bad one changes nothing.
  const struct {
    const char *line;
    const char *answer;
    int plcStatus;
  } steps[] = {
      {nullptr, nullptr, 0x04},
      {"run\n", "tolvimark-sim state run\n", 0x08},
      {" STOP \r\n", "tolvimark-sim state stop\n", 0x04},
      {"halt\n",
       "tolvimark-sim: --control-stdin: bad operating state \"halt\": expected run, stop or startup\n", 0x04},
      {"startup\n", "tolvimark-sim state startup\n", 0x04},
      {"Run\n", "tolvimark-sim state run\n", 0x08}};
  for (const auto &s : steps) {
    if (s.line != nullptr) {
      tool.Send(s.line);
      EXPECT_EQ(tool.Line(), s.answer);
    }
    int status = -1;
    EXPECT_EQ(Cli_GetPlcStatus(c, status), 0);
    EXPECT_EQ(status, s.plcStatus) << (s.line ? s.line : "at start");
  }
  // Without further input it serves on until it is told to end.
  tool.CloseInput();
  int status = -1;
  EXPECT_EQ(Cli_GetPlcStatus(c, status), 0);
  EXPECT_EQ(status, 0x08);
  Cli_Destroy(c);
  ASSERT_EQ(kill(tool.Pid(), SIGTERM), 0);
  EXPECT_EQ(tool.Wait(), 0);
}

// The example file of every kind of entry loads and is served.
TEST(SimTool, ServesTheExampleFileOfEveryKind) {
  FILE *p = popen((kTool + " --address " + Address(kAddresses, 7) +
                   " --lifetime-s 2 --counters " TOLVIMARK_AREAS_COUNTERS)
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, ("tolvimark-sim listening on " + Address(kAddresses, 7) + ":102\n").c_str());
  S7Object c = Cli_Create();
  ASSERT_EQ(Cli_ConnectTo(c, Address(kAddresses, 7).c_str(), 0, 2), 0);
  std::uint8_t real[4] = {}, timer[2] = {};
  EXPECT_EQ(Cli_DBRead(c, 10, 0, 4, real), 0);
  EXPECT_EQ(real[0], 0x41);
  EXPECT_EQ(real[1], 0xAC);
  EXPECT_EQ(Cli_TMRead(c, 5, 1, timer), 0);
  EXPECT_EQ(timer[0], 0x21);
  EXPECT_EQ(Cli_DBRead(c, 10, 63, 2, real), 0x00900000) << "DB10 has 64 bytes";
  Cli_Destroy(c);
  EXPECT_EQ(pclose(p), 0);
}

TEST(SimTool, AnAddressItCannotBindIsExitOne) {
  tolvimark::sim::Options o;
  o.address = Address(kAddresses, 3);
  tolvimark::sim::Simulator taken(o);
  ASSERT_TRUE(taken.Start()) << taken.Error();
  std::string out;
  EXPECT_EQ(RunTool(kTool + " --address " + Address(kAddresses, 3) + " --lifetime-s 5 2>&1", out), 1);
  EXPECT_EQ(out.rfind("tolvimark-sim: cannot listen on " + Address(kAddresses, 3) + ":102: ", 0), 0u) << out;
}
#endif

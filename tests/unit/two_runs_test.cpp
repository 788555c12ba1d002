// two_runs_test.cpp -- two runs side by side in one process, each in a
// thread of its own against a simulated PLC of its own: each writes the same
// document, trace and exit status as its executable does as a process. The
// sanitizer run builds this test with ThreadSanitizer (tools/sanitize.sh):
// the PLCs are tolvimark-sim processes there, as on every POSIX build, so
// that the runs are all this process does.
#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "output/sink.h"
#include "run/run.h"
#include "simulator.h"
#include "support/addresses.h"
#include "support/plc.h"
#include "support/sandbox.h"

using namespace tolvimark;

namespace sim = tolvimark::sim;
using testing_support::Address;
using testing_support::Sandbox;

namespace {

constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

#ifndef _WIN32
// A PLC whose every answer waits a little, so that the two runs overlap: a
// tolvimark-sim process, listening once it is made, ended with the object.
class SlowPlc {
 public:
  explicit SlowPlc(const std::string& address) {
    std::vector<std::string> arguments{testing_support::ExecutablePath("tolvimark-sim"), "--address", address,
                                       "--lifetime-s", "120", "--timer", "5=2127", "--data", "DB10.0=41AC0000FFFE",
                                       "--fail", "Z4", "--read-delay-ms", "15"};
    for (int n = 1; n <= 8; ++n) {
      char counter[16];
      std::snprintf(counter, sizeof counter, "%d=00%02X", n, n * 3);
      arguments.insert(arguments.end(), {"--counter", counter});
    }
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      std::vector<char*> argv;
      for (std::string& argument : arguments) argv.push_back(argument.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    announcement_ = fdopen(out[0], "r");
    char line[128] = {};
    if (announcement_ != nullptr && std::fgets(line, sizeof line, announcement_) != nullptr) listening_ = line;
    EXPECT_EQ(listening_, "tolvimark-sim listening on " + address + ":102\n");
  }
  ~SlowPlc() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (announcement_ != nullptr) std::fclose(announcement_);
  }
  SlowPlc(const SlowPlc&) = delete;
  SlowPlc& operator=(const SlowPlc&) = delete;

 private:
  pid_t pid_ = -1;
  FILE* announcement_ = nullptr;
  std::string listening_;
};
#else
// A PLC whose every answer waits a little, so that the two runs overlap.
class SlowPlc {
 public:
  explicit SlowPlc(const std::string& address) : plc_(Options(address)) { EXPECT_TRUE(plc_.Start()) << plc_.Error(); }

 private:
  static sim::Options Options(const std::string& address) {
    sim::Options options = testing_support::PlcAt(address);
    for (int n = 1; n <= 8; ++n) options.counters[n] = {0x00, static_cast<std::uint8_t>(n * 3)};
    options.timers[5] = {0x21, 0x27};
    options.dataBlocks[10] = {0x41, 0xAC, 0x00, 0x00, 0xFF, 0xFE};
    options.failing = {4};
    options.readDelayMs = 15;
    return options;
  }
  sim::Simulator plc_;
};
#endif

std::string Profile(const std::string& address, const std::string& request) {
  std::string profile = "IP-Addr....: " + address +
                        "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-1500\r\nSPS-Profile: Line3\r\n"
                        "Description: Line 3\r\nSPS-Request: " +
                        request + "\r\n";
  for (int n = 1; n <= 8; ++n) profile += "* Z" + std::to_string(n) + ":Counter " + std::to_string(n) + ";pcs\r\n";
  return profile +
         "* T5:Pause\r\n* DB10.DBD0:Oven;\xb0"
         "C;Real;Warn=~:20\r\n* DB10.DBW4:Level;Int;Crit=0:\r\n* CPU.State:CPU\r\n* CPU.Identity:CPU\r\n";
}

// The trace's messages, the PLC clock's time set aside: the runs read it at
// different moments.
std::vector<std::string> Messages(const Sandbox& box) {
  std::vector<std::string> messages = testing_support::TraceMessages(box);
  for (std::string& message : messages) {
    if (message.starts_with("PDU Date/Time: ")) message = "PDU Date/Time: (the PLC's)";
  }
  return messages;
}

// One of the two runs: where it runs, how it is asked, what it wrote.
struct Side {
  const char* executable;
  OutputDialect dialect;
  bool profileGiven;  // the profile's text handed over rather than read from its file
  Sandbox box;
  StringSink out;
  StringSink errors;
  int status = -1;
};

}  // namespace

TEST(TwoRuns, SideBySideInOneProcessWriteWhatTwoProcessesWrite) {
  const SlowPlc plcA(Address(kAddresses, 0));
  const SlowPlc plcB(Address(kAddresses, 1));
  Side sides[] = {{"tolvimark", OutputDialect::Xml, false, {}, {}, {}},
                  {"tolvimark-nagios", OutputDialect::Nagios, true, {}, {}, {}}};
  sides[0].box.Write("Line3.prf", Profile(Address(kAddresses, 0), "Single"));
  sides[1].box.Write("Line3.prf", Profile(Address(kAddresses, 1), "Combined"));
  const std::vector<std::string> arguments{"Line3.prf", "Slct=All", "Profiler.Prf"};

  std::vector<std::thread> threads;
  for (Side& side : sides) {
    RunRequest request{side.dialect, arguments, side.box.DirText(), std::nullopt};
    if (side.profileGiven) request.profileText = side.box.Read("Line3.prf");
    threads.emplace_back([&side, request] { side.status = ::Run(request, side.out, side.errors).exitStatus; });
  }
  for (std::thread& thread : threads) thread.join();

  for (Side& side : sides) {
    const std::vector<std::string> trace = Messages(side.box);
    const testing_support::ProcessResult process = RunSensorIn(side.box, side.executable, arguments);
    EXPECT_EQ(side.out.Text(), process.out) << side.executable;
    EXPECT_EQ(side.errors.Text(), process.err) << side.executable;
    EXPECT_EQ(side.status, process.exitCode) << side.executable;
    EXPECT_EQ(trace, Messages(side.box)) << side.executable;
    // The items were read, the failed counter among them.
    EXPECT_NE(side.out.Text().find("Item not available"), std::string::npos) << side.executable;
    EXPECT_NE(side.out.Text().find("21.5"), std::string::npos) << side.executable;
  }
  EXPECT_EQ(sides[1].status, 2) << "Nagios: the level in its critical range";
  EXPECT_NE(sides[1].out.Text().find("CPU.Identity:CPU = 6ES7 315-2EH14-0AB0 V3.2.6\n"), std::string::npos);
}

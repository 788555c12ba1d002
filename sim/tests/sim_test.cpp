// The simulator as a real Snap7 client sees it, over loopback.
// clang-format off
// Snap7's headers first (see simulator.cpp).
#include "snap7_libmain.h"
// clang-format on

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "sim_formats.h"
#include "simulator.h"
#include "support/addresses.h"

using namespace tolvimark;

namespace sim = tolvimark::sim;
using namespace std::chrono_literals;

namespace {

using testing_support::Address;
constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

constexpr int kItemNotAvailable = 0x00C00000;

// A Snap7 client that is destroyed with the test.
struct Client {
  S7Object c = Cli_Create();
  ~Client() { Cli_Destroy(c); }
  int Connect(const std::string &address) { return Cli_ConnectTo(c, address.c_str(), 0, 1); }
  int Read(int start, int amount, std::vector<std::uint8_t> &out) {
    out.assign(2 * static_cast<std::size_t>(amount), 0xEE);
    return Cli_CTRead(c, start, amount, out.data());
  }
};

std::string Text(int code) {
  char text[256] = {};
  Cli_ErrorText(code, text, sizeof text);
  return text;
}

sim::Options At(const std::string &address) {
  sim::Options o;
  o.address = address;
  o.lifetimeMs = 60000;  // a hung test still ends
  return o;
}

}  // namespace

TEST(Simulator, ServesExactBytesPerCounterWithoutOverlap) {
  sim::Options o = At(Address(kAddresses, 0));
  o.counters = {{0, {0x12, 0x34}}, {1, {0x01, 0x02}},  {2, {0x03, 0x04}},
                {3, {0x02, 0x99}}, {12, {0x01, 0x2C}}, {2047, {0xFF, 0xFE}}};
  sim::Simulator s(o);
  ASSERT_TRUE(s.Start()) << s.Error();
  ASSERT_TRUE(s.Listening());

  Client cl;
  ASSERT_EQ(cl.Connect(Address(kAddresses, 0)), 0);
  std::vector<std::uint8_t> got;
  const struct {
    int number;
    std::vector<std::uint8_t> bytes;
  } cases[] = {{0, {0x12, 0x34}}, {1, {0x01, 0x02}},  {2, {0x03, 0x04}},    {3, {0x02, 0x99}},
               {4, {0x00, 0x00}}, {12, {0x01, 0x2C}}, {2047, {0xFF, 0xFE}}, {13, {0x00, 0x00}}};
  for (const auto &c : cases) {
    ASSERT_EQ(cl.Read(c.number, 1, got), 0) << "counter " << c.number;
    EXPECT_EQ(got, c.bytes) << "counter " << c.number;
  }
  // One request for several neighbours: two bytes each, in order.
  ASSERT_EQ(cl.Read(0, 5, got), 0);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x12, 0x34, 0x01, 0x02, 0x03, 0x04, 0x02, 0x99, 0x00, 0x00}));
  EXPECT_EQ(s.ReadCount(), 9);
}

TEST(Simulator, FailingCounterIsItemNotAvailableAndConnectionLives) {
  sim::Options o = At(Address(kAddresses, 1));
  o.counters = {{5, {0x00, 0x07}}, {6, {0x00, 0x08}}};
  o.failing = {6};
  sim::Simulator s(o);
  ASSERT_TRUE(s.Start()) << s.Error();
  Client cl;
  ASSERT_EQ(cl.Connect(Address(kAddresses, 1)), 0);
  std::vector<std::uint8_t> got;
  EXPECT_EQ(cl.Read(6, 1, got), kItemNotAvailable) << Text(cl.Read(6, 1, got));
  EXPECT_EQ(cl.Read(5, 2, got), kItemNotAvailable);  // a range holding it fails as a whole
  ASSERT_EQ(cl.Read(5, 1, got), 0);
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x00, 0x07}));
}

// Port scanners and monitors' "is port 102 open" checks connect and hang up
// at once. The worker serving such a connection ends while the listener is
// still announcing it; the simulator must come through many of them and
// serve the next client as before.
TEST(Simulator, ClientsThatHangUpAtOnceLeaveItServing) {
  sim::Options o = At(Address(kAddresses, 7));
  o.counters = {{1, {0x12, 0x34}}};
  sim::Simulator s(o);
  ASSERT_TRUE(s.Start()) << s.Error();

  // A client behind the probes: it is accepted after every probe before it,
  // reads, and leaves; then the server must let go of every client.
  const auto servesAndCloses = [&s]() -> testing::AssertionResult {
    Client cl;
    int timeoutMs = 30000;  // the listener may still be working through the probes
    Cli_SetParam(cl.c, p_i32_RecvTimeout, &timeoutMs);
    if (const int rc = cl.Connect(Address(kAddresses, 7)); rc != 0)
      return testing::AssertionFailure() << "connect: " << Text(rc);
    std::vector<std::uint8_t> got;
    if (const int rc = cl.Read(1, 1, got); rc != 0)
      return testing::AssertionFailure() << "read: " << Text(rc);
    if (got != std::vector<std::uint8_t>{0x12, 0x34}) return testing::AssertionFailure() << "wrong value";
    Cli_Disconnect(cl.c);
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (s.Clients() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    if (s.Clients() != 0) return testing::AssertionFailure() << s.Clients() << " clients still held";
    return testing::AssertionSuccess();
  };

  // Many at once, so the listener is often interrupted right after a worker
  // started. Snap7's server holds at most 1024 clients at a time and refuses
  // the rest, so the probes come in rounds of 800, each after the server has
  // let go of the last. The sanitizer build, which sees the fault, is native;
  // under Wine, where a thread costs far more, one small round is enough.
#ifdef _WIN32
  constexpr int kRounds = 1, kPerThread = 25;
#else
  constexpr int kRounds = 4, kPerThread = 50;
#endif
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int> connected{0};
    std::vector<std::thread> probers;
    for (int t = 0; t < 16; ++t) {
      probers.emplace_back([&connected] {
        for (int i = 0; i < kPerThread; ++i) {
          TMsgSocket probe;
          std::snprintf(probe.RemoteAddress, sizeof probe.RemoteAddress, "%s",
                        Address(kAddresses, 7).c_str());
          probe.RemotePort = 102;
          if (probe.SckConnect() == 0) ++connected;
          probe.ForceClose();
        }
      });
    }
    for (auto &t : probers) t.join();
    // On a loaded machine the kernel's accept queue may overflow and a few
    // connects time out; that is not the simulator's doing.
    EXPECT_GT(connected.load(), 0) << "round " << round;
    ASSERT_TRUE(servesAndCloses()) << "round " << round;
  }
}

TEST(Simulator, AcceptsTsapPairsAsWellAsRackAndSlot) {
  sim::Options o = At(Address(kAddresses, 2));
  o.counters = {{1, {0xAB, 0xCD}}};
  sim::Simulator s(o);
  ASSERT_TRUE(s.Start()) << s.Error();
  const struct {
    std::uint16_t local, remote;
  } pairs[] = {{0x0100, 0x0200}, {0x0200, 0x0300}, {0x1000, 0x0301}, {0x4D57, 0x4D57}};
  for (const auto &p : pairs) {
    Client cl;
    ASSERT_EQ(Cli_SetConnectionParams(cl.c, Address(kAddresses, 2).c_str(), p.local, p.remote), 0);
    ASSERT_EQ(Cli_Connect(cl.c), 0) << std::hex << p.local << "/" << p.remote;
    std::vector<std::uint8_t> got;
    ASSERT_EQ(cl.Read(1, 1, got), 0);
    EXPECT_EQ(got, (std::vector<std::uint8_t>{0xAB, 0xCD}));
    tm clock{};
    EXPECT_EQ(Cli_GetPlcDateTime(cl.c, clock), 0);
  }
}

TEST(Simulator, StopAfterKAnswersKReadsThenDropsEveryClient) {
  sim::Options o = At(Address(kAddresses, 3));
  o.counters = {{1, {0x00, 0x01}}};
  o.stopAfterReads = 3;
  sim::Simulator s(o);
  ASSERT_TRUE(s.Start()) << s.Error();
  Client reader, idle;
  int timeoutMs = 1000;
  Cli_SetParam(reader.c, p_i32_RecvTimeout, &timeoutMs);
  ASSERT_EQ(reader.Connect(Address(kAddresses, 3)), 0);
  ASSERT_EQ(idle.Connect(Address(kAddresses, 3)), 0);
  std::vector<std::uint8_t> got;
  for (int i = 0; i < 3; ++i) ASSERT_EQ(reader.Read(1, 1, got), 0) << "read " << i + 1;

  // The 4th read gets no answer at all (not an error answer): the client's receive times out.
  const int dropped = reader.Read(1, 1, got);
  EXPECT_NE(dropped, 0);
  EXPECT_NE(dropped, kItemNotAvailable) << Text(dropped);
  EXPECT_TRUE(s.Gone());
  EXPECT_EQ(s.ReadCount(), 3);
  EXPECT_NE(idle.Read(1, 1, got), 0) << "an idle client is dropped too";

  // Nobody listens any more.
  for (int i = 0; i < 100 && s.Listening(); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(s.Listening());
  Client late;
  EXPECT_NE(late.Connect(Address(kAddresses, 3)), 0);
}

TEST(Simulator, ListensOnlyAfterTheListenDelay) {
  sim::Options o = At(Address(kAddresses, 4));
  o.listenAfterMs = 1500;
  sim::Simulator s(o);
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(s.Start());
  EXPECT_FALSE(s.Listening());
  {
    Client early;
    EXPECT_NE(early.Connect(Address(kAddresses, 4)), 0);
  }
  ASSERT_TRUE(s.WaitListening(10s)) << s.Error();
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 1400ms);
  Client cl;
  EXPECT_EQ(cl.Connect(Address(kAddresses, 4)), 0);
}

TEST(Simulator, ReadDelayAndLifetime) {
  sim::Options o = At(Address(kAddresses, 5));
  o.readDelayMs = 300;
  o.lifetimeMs = 1500;
  sim::Simulator s(o);
  ASSERT_TRUE(s.Start()) << s.Error();
  Client cl;
  ASSERT_EQ(cl.Connect(Address(kAddresses, 5)), 0);
  std::vector<std::uint8_t> got;
  const auto t0 = std::chrono::steady_clock::now();
  ASSERT_EQ(cl.Read(1, 1, got), 0);
  EXPECT_GE(std::chrono::steady_clock::now() - t0, 290ms);

  ASSERT_TRUE(s.WaitStopped(10s));
  EXPECT_FALSE(s.Listening());
  Client late;
  EXPECT_NE(late.Connect(Address(kAddresses, 5)), 0);
}

TEST(Simulator, StartFailsWhenTheAddressIsTaken) {
  sim::Simulator first(At(Address(kAddresses, 6)));
  ASSERT_TRUE(first.Start()) << first.Error();
  sim::Simulator second(At(Address(kAddresses, 6)));
  EXPECT_FALSE(second.Start());
  EXPECT_FALSE(second.Error().empty());
  sim::Simulator bogus(At("not-an-address"));
  EXPECT_FALSE(bogus.Start());
}

TEST(CounterValues, ParsesEntries) {
  const struct {
    const char *entry;
    int number;
    sim::CounterBytes bytes;
  } good[] = {{"12=012C", 12, {0x01, 0x2C}},       {"0=0000", 0, {0, 0}},
              {"65535=ffFF", 65535, {0xFF, 0xFF}}, {"16777215=0001", 16777215, {0x00, 0x01}},
              {"0000012=012C", 12, {0x01, 0x2C}},  {"3=0299", 3, {0x02, 0x99}}};
  for (const auto &c : good) {
    int number = -1;
    sim::CounterBytes bytes{0xEE, 0xEE};
    ASSERT_EQ(sim::ParseCounter(c.entry, number, bytes), std::nullopt) << c.entry;
    EXPECT_EQ(number, c.number) << c.entry;
    EXPECT_EQ(bytes, c.bytes) << c.entry;
  }
  for (const char *entry : {"12=12C", "12=012C0", "12=01ZC", "=012C", "x=012C", "-1=0000", "16777216=0000",
                            "99999999999999999999=0000", "12", "12 =012C", "12=+12C", ""}) {
    int number = -1;
    sim::CounterBytes bytes{0xEE, 0xEE};
    const auto err = sim::ParseCounter(entry, number, bytes);
    ASSERT_TRUE(err) << '"' << entry << '"';
    EXPECT_NE(err->find(std::string("\"") + entry + "\""), std::string::npos) << *err;
    EXPECT_EQ(number, -1) << entry;
  }
}

TEST(CounterValues, LoadsFileAndNamesTheBadLine) {
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("tolvimark-sim-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char *name, const char *text) {
    const auto p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << text;
    return p;
  };

  std::map<int, sim::CounterBytes> counters{{99, {0x09, 0x09}}};
  const auto good = write("good.counters", "# line 3\n\n1=0010\r\n  2=0020  \n\t# indented comment\n20=0215");
  ASSERT_EQ(sim::LoadCounterFile(good, counters), std::nullopt);
  EXPECT_EQ(counters, (std::map<int, sim::CounterBytes>{
                          {1, {0x00, 0x10}}, {2, {0x00, 0x20}}, {20, {0x02, 0x15}}, {99, {0x09, 0x09}}}));

  const auto bad = write("bad.counters", "1=0010\n# fine\n2=002\n");
  auto err = sim::LoadCounterFile(bad, counters);
  ASSERT_TRUE(err);
  EXPECT_NE(err->find(bad + ":3: "), std::string::npos) << *err;
  const auto twice = write("twice.counters", "1=0010\n1=0011\n");
  err = sim::LoadCounterFile(twice, counters);
  ASSERT_TRUE(err);
  EXPECT_NE(err->find(twice + ":2: "), std::string::npos) << *err;
  EXPECT_TRUE(sim::LoadCounterFile((dir / "missing").string(), counters));
  std::filesystem::remove_all(dir);
}

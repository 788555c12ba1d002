// The slow PLC (readDelayMs) with several clients at once, as real Snap7
// clients see it over loopback: each request waits its own delay, side by
// side with the other clients' requests, not one after another.
// clang-format off
// Snap7's headers first (see simulator.cpp).
#include "snap7_libmain.h"
// clang-format on

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "simulator.h"
#include "support/addresses.h"

using namespace tolvimark;

namespace sim = tolvimark::sim;

namespace {

using testing_support::Address;
constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

// A Snap7 client whose receive timeout outlasts the delays of every client
// together, so that answers given one after another would still arrive and
// the simulator's count, not a timeout, tells the two apart.
struct Client {
  S7Object c = Cli_Create();
  Client() {
    int timeout = 30000;
    Cli_SetParam(c, p_i32_RecvTimeout, &timeout);
  }
  ~Client() { Cli_Destroy(c); }
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;
};

std::string Text(int code) {
  char text[256] = {};
  Cli_ErrorText(code, text, sizeof text);
  return text;
}

}  // namespace

TEST(SlowPlc, ClientsReadingAtOnceWaitSideBySide) {
#ifdef _WIN32
  // Under Wine, three Snap7 clients reading at once from a server in the
  // same process hung once until the test's time ran out, and passed alone;
  // the simulator's code is the same on both platforms and is held here on
  // the native run.
  GTEST_SKIP() << "native only";
#endif
  constexpr int kClients = 3;
  sim::Options o;
  o.address = Address(kAddresses, 0);
  o.lifetimeMs = 60000;  // a hung test still ends
  o.readDelayMs = 1500;
  // Counter 10 + i holds 01 i: each client must get its own answer.
  for (int i = 0; i < kClients; ++i) o.counters[10 + i] = {0x01, static_cast<std::uint8_t>(i)};
  sim::Simulator s(o);
  ASSERT_TRUE(s.Start()) << s.Error();

  std::vector<std::unique_ptr<Client>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::make_unique<Client>());
    ASSERT_EQ(Cli_ConnectTo(clients.back()->c, o.address.c_str(), 0, 1), 0) << "client " << i;
  }
  std::vector<int> results(kClients, -1);
  std::vector<std::vector<std::uint8_t>> got(kClients, std::vector<std::uint8_t>(2, 0xEE));
  std::latch ready(kClients);
  std::vector<std::thread> readers;
  for (int i = 0; i < kClients; ++i) {
    readers.emplace_back([&, i] {
      ready.arrive_and_wait();
      results[i] = Cli_CTRead(clients[i]->c, 10 + i, 1, got[i].data());
    });
  }
  for (std::thread &reader : readers) reader.join();

  for (int i = 0; i < kClients; ++i) {
    EXPECT_EQ(results[i], 0) << "client " << i << ": " << Text(results[i]);
    EXPECT_EQ(got[i], (std::vector<std::uint8_t>{0x01, static_cast<std::uint8_t>(i)})) << "client " << i;
  }
  EXPECT_EQ(s.RequestCount(), kClients);
  EXPECT_EQ(s.ReadDelaysAtOnce(), kClients) << "every client's delay ran while the others' did";
}

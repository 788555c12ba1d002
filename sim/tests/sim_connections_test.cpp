// The connection limit (maxConnections) and the count of connections held at
// once, as real Snap7 clients see them over loopback.
// clang-format off
// Snap7's headers first (see simulator.cpp).
#include "snap7_libmain.h"
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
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

struct Client {
  S7Object c = Cli_Create();
  ~Client() { Cli_Destroy(c); }
  Client() = default;
  Client(const Client &) = delete;
  Client &operator=(const Client &) = delete;
  int Connect(const std::string &address) { return Cli_ConnectTo(c, address.c_str(), 0, 1); }
  // Counter 1, as a client that is served sees it.
  std::vector<std::uint8_t> Counter() {
    std::vector<std::uint8_t> bytes(2, 0xEE);
    if (Cli_CTRead(c, 1, 1, bytes.data()) != 0) bytes.clear();
    return bytes;
  }
};

sim::Options LimitedTo(int connections, const std::string &address) {
  sim::Options o;
  o.address = address;
  o.lifetimeMs = 60000;  // a hung test still ends
  o.maxConnections = connections;
  o.counters[1] = {0x01, 0x42};
  return o;
}

const std::vector<std::uint8_t> kCounter1{0x01, 0x42};

}  // namespace

// Two resources: a third client is refused while two hold theirs, the two
// keep being served, and as soon as one hangs up the next is let in.
TEST(ConnectionLimit, OneBeyondIsRefusedUntilAClientHangsUp) {
  sim::Simulator s(LimitedTo(2, Address(kAddresses, 0)));
  ASSERT_TRUE(s.Start()) << s.Error();
  auto first = std::make_unique<Client>();
  Client second, third;
  ASSERT_EQ(first->Connect(Address(kAddresses, 0)), 0);
  ASSERT_EQ(second.Connect(Address(kAddresses, 0)), 0);
  EXPECT_NE(third.Connect(Address(kAddresses, 0)), 0) << "a third connection while two are held";
  EXPECT_EQ(first->Counter(), kCounter1);
  EXPECT_EQ(second.Counter(), kCounter1);

  first.reset();  // hangs up; its worker may still be ending
  Client fourth;
  EXPECT_EQ(fourth.Connect(Address(kAddresses, 0)), 0) << "a client that hung up no longer counts";
  EXPECT_EQ(fourth.Counter(), kCounter1);
  EXPECT_NE(third.Connect(Address(kAddresses, 0)), 0) << "the two places are taken again";
  EXPECT_EQ(s.MostConnectionsAtOnce(), 2) << "refused connections are not counted";
}

// One client after another never counts as two, however quickly the next
// comes, with a limit of one or none; clients held at once count each.
TEST(ConnectionLimit, CountsTheConnectionsHeldAtOnce) {
  for (const int limit : {1, 0}) {
    SCOPED_TRACE("limit " + std::to_string(limit));
    sim::Simulator s(LimitedTo(limit, Address(kAddresses, 1)));
    ASSERT_TRUE(s.Start()) << s.Error();
    for (int i = 0; i < 10; ++i) {
      Client client;
      ASSERT_EQ(client.Connect(Address(kAddresses, 1)), 0) << "client " << i;
      EXPECT_EQ(client.Counter(), kCounter1) << "client " << i;
    }
    EXPECT_EQ(s.MostConnectionsAtOnce(), 1);
    if (limit == 0) {
      std::vector<std::unique_ptr<Client>> held;
      for (int i = 0; i < 3; ++i) {
        held.push_back(std::make_unique<Client>());
        ASSERT_EQ(held.back()->Connect(Address(kAddresses, 1)), 0);
      }
      EXPECT_EQ(s.MostConnectionsAtOnce(), 3);
    }
  }
}

// A client that gave up waiting for a slow PLC and hung up leaves its place
// at once, while the server's worker still sits out the read delay.
TEST(ConnectionLimit, AClientThatHungUpMidRequestLeavesItsPlace) {
  sim::Options o = LimitedTo(1, Address(kAddresses, 2));
  // The impatient client's read would be answered only after this delay; its
  // place must come free long before, as soon as the simulator sees it go.
  o.readDelayMs = 5000;
  sim::Simulator s(o);
  ASSERT_TRUE(s.Start()) << s.Error();
  {
    Client impatient;
    int timeout = 100;
    Cli_SetParam(impatient.c, p_i32_RecvTimeout, &timeout);
    ASSERT_EQ(impatient.Connect(Address(kAddresses, 2)), 0);
    EXPECT_TRUE(impatient.Counter().empty()) << "answered before its receive timeout";
  }
  // Seeing the hang-up takes the simulator a moment: on a busy machine the
  // first tries may still meet the old connection.
  Client next;
  int connected = -1;
  for (int attempt = 0; attempt < 50 && connected != 0; ++attempt) {
    connected = next.Connect(Address(kAddresses, 2));
    if (connected != 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(connected, 0);
  EXPECT_EQ(s.MostConnectionsAtOnce(), 1);
}

TEST(ConnectionLimit, OutOfRangeDoesNotStart) {
  for (const int limit : {-1, sim::kMaxConnections + 1}) {
    sim::Simulator s(LimitedTo(limit, Address(kAddresses, 3)));
    EXPECT_FALSE(s.Start()) << limit;
    EXPECT_EQ(s.Error(), "the connection limit must be 1 to 1024 (0: none)") << limit;
  }
}

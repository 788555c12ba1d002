// Read Var requests as the simulator answers them, seen through raw bytes and
// through Snap7's client; request counts, single-item-only, PDU length, port
// and password. Over loopback.
// clang-format off
// Snap7's headers first (see simulator.cpp).
#include "snap7_libmain.h"
// clang-format on

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "raw_client.h"
#include "simulator.h"
#include "support/addresses.h"

using namespace tolvimark;

namespace sim = tolvimark::sim;

namespace {

using testing_support::Address;
constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

constexpr int kItemNotAvailable = 0x00C00000;
constexpr int kAddressOutOfRange = 0x00900000;
constexpr int kSizeOverPdu = 0x00700000;
constexpr int kFunctionNotAvailable = 0x01400000;
constexpr int kFunctionRefused = 0x02300000;  // what Snap7's client makes of 0x03, access denied
constexpr int kInvalidPassword = 0x01E00000;

using Bytes = std::vector<std::uint8_t>;

sim::Options At(const std::string &address) {
  sim::Options o;
  o.address = address;
  o.lifetimeMs = 60000;  // a hung test still ends
  return o;
}

// Bytes 0..n-1 of a data block hold 0, 1, 2, ...
std::vector<std::uint8_t> Counting(int n) {
  Bytes b(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return b;
}

using tolvimark::simtest::RawClient;

// A Read Var request: sequence 0x0102, items of (transport size, count, DB, area, address in bits).
struct RawItem {
  std::uint8_t transport;
  int count, db;
  std::uint8_t area;
  int address;
};
Bytes ReadVar(const std::vector<RawItem> &items) {
  const std::size_t parLen = 2 + 12 * items.size();
  Bytes r = {0x32,
             0x01,
             0x00,
             0x00,
             0x01,
             0x02,
             static_cast<std::uint8_t>(parLen >> 8),
             static_cast<std::uint8_t>(parLen),
             0x00,
             0x00,
             0x04,
             static_cast<std::uint8_t>(items.size())};
  for (const RawItem &i : items) {
    const Bytes item = {0x12,
                        0x0A,
                        0x10,
                        i.transport,
                        static_cast<std::uint8_t>(i.count >> 8),
                        static_cast<std::uint8_t>(i.count),
                        static_cast<std::uint8_t>(i.db >> 8),
                        static_cast<std::uint8_t>(i.db),
                        i.area,
                        static_cast<std::uint8_t>(i.address >> 16),
                        static_cast<std::uint8_t>(i.address >> 8),
                        static_cast<std::uint8_t>(i.address)};
    r.insert(r.end(), item.begin(), item.end());
  }
  return r;
}

// The answer's header: ack data, sequence 0x0102, parameter length 2, data length, error.
Bytes AnswerHead(int dataLen, int error, int items) {
  return {0x32,
          0x03,
          0x00,
          0x00,
          0x01,
          0x02,
          0x00,
          0x02,
          static_cast<std::uint8_t>(dataLen >> 8),
          static_cast<std::uint8_t>(dataLen),
          static_cast<std::uint8_t>(error >> 8),
          static_cast<std::uint8_t>(error),
          0x04,
          static_cast<std::uint8_t>(items)};
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

struct Client {
  S7Object c = Cli_Create();
  ~Client() { Cli_Destroy(c); }
};

}  // namespace

TEST(SimReadVar, FailedItemsCarryNoDataAndTheItemsAfterThemReadRight) {
  sim::Options o = At(Address(kAddresses, 0));
  o.dataBlocks[10] = {0x41, 0xAC, 0x00, 0x00, 0x12, 0x34, 0x56};
  o.counters = {{3, {0x02, 0x99}}};
  o.dataBlocks[12] = Bytes(16, 0xFF);
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  RawClient raw;
  ASSERT_TRUE(raw.Connect(Address(kAddresses, 0).c_str(), 480));
  // A first answer full of FF, so that a fill byte left as the buffer held it shows.
  ASSERT_EQ(raw.Exchange(ReadVar({{S7WLByte, 16, 12, S7AreaDB, 0}})).size(), 14u + 4 + 16);
  const Bytes answer = raw.Exchange(ReadVar({{S7WLByte, 3, 10, S7AreaDB, 0},      // odd: a fill byte follows
                                             {S7WLByte, 2, 99, S7AreaDB, 0},      // no such block
                                             {S7WLByte, 2, 10, S7AreaDB, 6 * 8},  // runs past the end
                                             {S7WLWord, 1, 10, S7AreaDB, 4 * 8},
                                             {S7WLCounter, 1, 0, S7AreaCT, 3}}));
  EXPECT_EQ(answer, Cat({AnswerHead(4 + 3 + 1 + 4 + 4 + 4 + 2 + 4 + 2, 0, 5),
                         {0xFF, 0x04, 0x00, 0x18, 0x41, 0xAC, 0x00, 0x00},
                         {0x0A, 0x00, 0x00, 0x00},
                         {0x05, 0x00, 0x00, 0x00},
                         {0xFF, 0x04, 0x00, 0x10, 0x12, 0x34},
                         {0xFF, 0x09, 0x00, 0x02, 0x02, 0x99}}));
}

TEST(SimReadVar, EveryItemOfALongRequestIsAnswered) {
  sim::Options o = At(Address(kAddresses, 1));
  for (int i = 0; i < 40; ++i) o.counters[i] = {static_cast<std::uint8_t>(i), 0xC0};
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  RawClient raw;
  ASSERT_TRUE(raw.Connect(Address(kAddresses, 1).c_str(), 960));
  for (const int n : {21, 30, 40}) {
    std::vector<RawItem> items;
    Bytes expected = AnswerHead(6 * n, 0, n);
    for (int i = 0; i < n; ++i) {
      items.push_back({S7WLCounter, 1, 0, S7AreaCT, n - 1 - i});  // backwards, so that order counts
      const Bytes item = {0xFF, 0x09, 0x00, 0x02, static_cast<std::uint8_t>(n - 1 - i), 0xC0};
      expected.insert(expected.end(), item.begin(), item.end());
    }
    EXPECT_EQ(raw.Exchange(ReadVar(items)), expected) << n << " items";
  }
  EXPECT_EQ(plc.RequestCount(), 3);
  EXPECT_EQ(plc.ReadCount(), 21 + 30 + 40);
  // An item count the parameters do not hold is an error in the telegram, answered as a whole.
  Bytes lying = ReadVar({{S7WLCounter, 1, 0, S7AreaCT, 0}});
  lying[11] = 2;
  EXPECT_EQ(raw.Exchange(lying), AnswerHead(0, 0x8104, 0));
}

// The reply of a PDU of 240 holds 12 bytes of header, 2 of parameters and 4 before each item's data.
TEST(SimReadVar, AReplyThatWouldNotFitThePduIsRefusedAsAWhole) {
  sim::Options o = At(Address(kAddresses, 2));
  o.dataBlocks[10] = Counting(250);
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  RawClient raw;
  ASSERT_TRUE(raw.Connect(Address(kAddresses, 2).c_str(), 240));
  const struct {
    int first, second;  // bytes of two items
    bool fits;
  } cases[] = {{110, 108, true}, {110, 109, false}, {109, 109, false}, {222, 0, true}, {223, 0, false}};
  for (const auto &c : cases) {
    std::vector<RawItem> items = {{S7WLByte, c.first, 10, S7AreaDB, 0}};
    if (c.second > 0) items.push_back({S7WLByte, c.second, 10, S7AreaDB, 0});
    const Bytes answer = raw.Exchange(ReadVar(items));
    if (c.fits) {
      const std::size_t size = 14 + 4 + c.first + (c.second > 0 ? 4 + c.second : 0);
      EXPECT_EQ(answer.size(), size) << c.first << "+" << c.second;
      EXPECT_LE(answer.size(), 240u);
      EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 14),
                Bytes(AnswerHead(static_cast<int>(size) - 14, 0, static_cast<int>(items.size()))));
    } else {
      EXPECT_EQ(answer, AnswerHead(0, 0x8500, 0)) << c.first << "+" << c.second;
    }
  }

  // Snap7's client sees the refusal as a whole; the connection serves on.
  Client cl;
  int asked = 240;
  Cli_SetParam(cl.c, p_i32_PDURequest, &asked);
  ASSERT_EQ(Cli_ConnectTo(cl.c, Address(kAddresses, 2).c_str(), 0, 2), 0);
  Bytes a(110), b(109);
  TS7DataItem items[2] = {{S7AreaDB, S7WLByte, 0, 10, 0, 110, a.data()},
                          {S7AreaDB, S7WLByte, 0, 10, 0, 109, b.data()}};
  EXPECT_EQ(Cli_ReadMultiVars(cl.c, items, 2), kSizeOverPdu);
  items[1].Amount = 108;
  ASSERT_EQ(Cli_ReadMultiVars(cl.c, items, 2), 0);
  EXPECT_EQ(items[0].Result, 0);
  EXPECT_EQ(items[1].Result, 0);
  b.resize(108);
  EXPECT_EQ(a, Counting(110));
  EXPECT_EQ(b, Counting(108));
}

TEST(SimReadVar, SnapClientReadsEveryItemAroundAFailedOne) {
  sim::Options o = At(Address(kAddresses, 3));
  o.dataBlocks[10] = {0x41, 0xAC, 0x00, 0x00, 0x12};
  o.merkers[10] = 0x04;
  o.counters = {{3, {0x02, 0x99}}};
  o.timers = {{5, {0x21, 0x27}}};
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  Client cl;
  ASSERT_EQ(Cli_ConnectTo(cl.c, Address(kAddresses, 3).c_str(), 0, 2), 0);
  Bytes db(5, 0xEE), missing(2, 0xEE), past(2, 0xEE), bit(1, 0xEE), counter(2, 0xEE), timer(2, 0xEE);
  TS7DataItem items[] = {{S7AreaDB, S7WLByte, 0, 10, 0, 5, db.data()},
                         {S7AreaDB, S7WLByte, 0, 99, 0, 2, missing.data()},
                         {S7AreaDB, S7WLByte, 0, 10, 4, 2, past.data()},
                         {S7AreaMK, S7WLBit, 0, 0, 10 * 8 + 2, 1, bit.data()},
                         {S7AreaCT, S7WLCounter, 0, 0, 3, 1, counter.data()},
                         {S7AreaTM, S7WLTimer, 0, 0, 5, 1, timer.data()}};
  ASSERT_EQ(Cli_ReadMultiVars(cl.c, items, 6), 0);
  const int results[] = {0, kItemNotAvailable, kAddressOutOfRange, 0, 0, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(items[i].Result, results[i]) << "item " << i;
  EXPECT_EQ(db, (Bytes{0x41, 0xAC, 0x00, 0x00, 0x12}));
  EXPECT_EQ(bit, (Bytes{0x01}));
  EXPECT_EQ(counter, (Bytes{0x02, 0x99}));
  EXPECT_EQ(timer, (Bytes{0x21, 0x27}));
  EXPECT_EQ(plc.RequestCount(), 1);
  EXPECT_EQ(plc.ReadCount(), 6);
}

TEST(SimReadVar, CountsRequestsAndTheirItems) {
  sim::Options o = At(Address(kAddresses, 4));
  o.pduLength = 240;
  o.dataBlocks[10] = Counting(250);
  o.dataBlocks[11] = Bytes(500, 0x5A);
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  Client cl;
  ASSERT_EQ(Cli_ConnectTo(cl.c, Address(kAddresses, 4).c_str(), 0, 2), 0);
  Bytes buf(500);
  ASSERT_EQ(Cli_CTRead(cl.c, 1, 1, buf.data()), 0);
  EXPECT_EQ(plc.RequestCount(), 1);
  EXPECT_EQ(plc.ReadCount(), 1);
  ASSERT_EQ(Cli_DBRead(cl.c, 99, 0, 1, buf.data()), kItemNotAvailable);  // failed ones count too
  EXPECT_EQ(plc.RequestCount(), 2);
  EXPECT_EQ(plc.ReadCount(), 2);
  TS7DataItem items[3] = {{S7AreaDB, S7WLByte, 0, 10, 0, 1, buf.data()},
                          {S7AreaDB, S7WLByte, 0, 10, 1, 1, buf.data() + 1},
                          {S7AreaDB, S7WLByte, 0, 10, 2, 1, buf.data() + 2}};
  ASSERT_EQ(Cli_ReadMultiVars(cl.c, items, 3), 0);
  EXPECT_EQ(plc.RequestCount(), 3);
  EXPECT_EQ(plc.ReadCount(), 5);
  // 500 bytes at a PDU of 240 take three requests of at most 222 bytes each.
  ASSERT_EQ(Cli_DBRead(cl.c, 11, 0, 500, buf.data()), 0);
  EXPECT_EQ(buf, Bytes(500, 0x5A));
  EXPECT_EQ(plc.RequestCount(), 6);
  EXPECT_EQ(plc.ReadCount(), 8);
}

TEST(SimSingleItemOnly, RefusesMultiItemRequestsAsAWholeAndServesSingleReadsAfter) {
  sim::Options o = At(Address(kAddresses, 5));
  o.singleItemOnly = true;
  o.counters = {{1, {0x00, 0x11}}, {2, {0x00, 0x22}}};
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  Client cl;
  ASSERT_EQ(Cli_ConnectTo(cl.c, Address(kAddresses, 5).c_str(), 0, 2), 0);
  Bytes a(2, 0xEE), b(2, 0xEE);
  TS7DataItem items[2] = {{S7AreaCT, S7WLCounter, 0, 0, 1, 1, a.data()},
                          {S7AreaCT, S7WLCounter, 0, 0, 2, 1, b.data()}};
  const int rc = Cli_ReadMultiVars(cl.c, items, 2);
  EXPECT_EQ(rc, kFunctionNotAvailable);
  EXPECT_EQ(rc & 0x000FFFFF, 0) << "a CPU's answer, not a connection error";
  EXPECT_EQ(a, Bytes(2, 0xEE));
  // The same connection reads on: single items, alone or in a request of one.
  ASSERT_EQ(Cli_CTRead(cl.c, 2, 1, b.data()), 0);
  EXPECT_EQ(b, (Bytes{0x00, 0x22}));
  ASSERT_EQ(Cli_ReadMultiVars(cl.c, items, 1), 0);
  EXPECT_EQ(items[0].Result, 0);
  EXPECT_EQ(a, (Bytes{0x00, 0x11}));
  EXPECT_EQ(plc.RequestCount(), 3);
}

TEST(SimPduLength, NegotiatesAtMostTheLengthItOffers) {
  const struct {
    int offer, asked, negotiated;
  } cases[] = {{240, 480, 240}, {240, 240, 240}, {480, 240, 240}, {480, 960, 480},
               {960, 960, 960}, {0, 960, 960},   {0, 480, 480}};
  int n = 0;
  for (const auto &c : cases) {
    const std::string address = Address(kAddresses, 9 + n++);  // a fresh PLC each time
    sim::Options o = At(address);
    o.pduLength = c.offer;
    sim::Simulator plc(o);
    ASSERT_TRUE(plc.Start()) << plc.Error();
    Client cl;
    int asked = c.asked;
    Cli_SetParam(cl.c, p_i32_PDURequest, &asked);
    ASSERT_EQ(Cli_ConnectTo(cl.c, address.c_str(), 0, 2), 0);
    int requested = 0, negotiated = 0;
    ASSERT_EQ(Cli_GetPduLength(cl.c, requested, negotiated), 0);
    EXPECT_EQ(negotiated, c.negotiated) << "offer " << c.offer << ", asked " << c.asked;
  }
  for (const int bad : {239, 961, -1}) {
    sim::Options o = At(Address(kAddresses, 6));
    o.pduLength = bad;
    sim::Simulator plc(o);
    EXPECT_FALSE(plc.Start()) << bad;
    EXPECT_FALSE(plc.Error().empty());
  }
}

TEST(SimPort, ListensOnTheGivenPortOnly) {
  sim::Options o = At(Address(kAddresses, 7));
  o.port = 10102;
  o.counters = {{1, {0x12, 0x34}}};
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  EXPECT_EQ(plc.Endpoint(), Address(kAddresses, 7) + ":10102");
  Client cl;
  std::uint16_t port = 10102;
  Cli_SetParam(cl.c, p_u16_RemotePort, &port);
  ASSERT_EQ(Cli_ConnectTo(cl.c, Address(kAddresses, 7).c_str(), 0, 2), 0);
  Bytes got(2);
  ASSERT_EQ(Cli_CTRead(cl.c, 1, 1, got.data()), 0);
  EXPECT_EQ(got, (Bytes{0x12, 0x34}));
  Client on102;
  EXPECT_NE(Cli_ConnectTo(on102.c, Address(kAddresses, 7).c_str(), 0, 2), 0);
  EXPECT_EQ(sim::Simulator(At(Address(kAddresses, 7))).Endpoint(), Address(kAddresses, 7) + ":102");
}

TEST(SimPassword, ReadsNeedTheSessionPasswordOnEachConnection) {
  sim::Options o = At(Address(kAddresses, 8));
  o.password = "Line3";
  o.counters = {{1, {0x12, 0x34}}};
  o.dataBlocks[1] = {0xAB};
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  // Each connection's reads: one counter alone, then a counter and a DB byte in one request.
  const auto reads = [](Client &cl, int expected) {
    Bytes c(2, 0xEE), d(1, 0xEE);
    EXPECT_EQ(Cli_CTRead(cl.c, 1, 1, c.data()), expected);
    TS7DataItem items[2] = {{S7AreaCT, S7WLCounter, 0, 0, 1, 1, c.data()},
                            {S7AreaDB, S7WLByte, 0, 1, 0, 1, d.data()}};
    EXPECT_EQ(Cli_ReadMultiVars(cl.c, items, 2), 0);
    EXPECT_EQ(items[0].Result, expected);
    EXPECT_EQ(items[1].Result, expected);
    if (expected == 0) {
      EXPECT_EQ(c, (Bytes{0x12, 0x34}));
      EXPECT_EQ(d, (Bytes{0xAB}));
    }
  };
  const struct {
    const char *password;  // nullptr: none sent
    int setRc, readRc;
  } cases[] = {{nullptr, 0, kFunctionRefused},
               {"line3", kInvalidPassword, kFunctionRefused},
               {"Line", kInvalidPassword, kFunctionRefused},
               {"Line3x", kInvalidPassword, kFunctionRefused},
               {"Line3", 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.password ? c.password : "(no password)");
    Client cl;
    ASSERT_EQ(Cli_ConnectTo(cl.c, Address(kAddresses, 8).c_str(), 0, 2), 0);
    if (c.password != nullptr) {
      EXPECT_EQ(Cli_SetSessionPassword(cl.c, const_cast<char *>(c.password)), c.setRc);
    }
    reads(cl, c.readRc);
  }
  // Per connection: one that has sent it reads beside one that has not; a cleared or wrong one protects
  // again.
  Client in, out;
  ASSERT_EQ(Cli_ConnectTo(in.c, Address(kAddresses, 8).c_str(), 0, 2), 0);
  ASSERT_EQ(Cli_ConnectTo(out.c, Address(kAddresses, 8).c_str(), 0, 2), 0);
  ASSERT_EQ(Cli_SetSessionPassword(in.c, const_cast<char *>("Line3")), 0);
  reads(in, 0);
  reads(out, kFunctionRefused);
  ASSERT_EQ(Cli_ClearSessionPassword(in.c), 0);
  reads(in, kFunctionRefused);
  ASSERT_EQ(Cli_SetSessionPassword(in.c, const_cast<char *>("Line3")), 0);
  ASSERT_EQ(Cli_SetSessionPassword(in.c, const_cast<char *>("wrong")), kInvalidPassword);
  reads(in, kFunctionRefused);
}

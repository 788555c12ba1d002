// The CPU's health as Snap7's client reads it from the simulator (Cli_ReadSZL,
// Cli_GetPlcStatus, Cli_GetOrderCode), the replies byte by byte, and the entries
// that set it up. Over loopback (127.0.0.112-118).
// clang-format off
// Snap7's headers first (see simulator.cpp).
#include "snap7_libmain.h"
// clang-format on

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "raw_client.h"
#include "sim_formats.h"
#include "simulator.h"

using namespace tolvimark;

namespace sim = tolvimark::sim;

namespace {

constexpr int kItemNotAvailable = 0x00C00000;

using Bytes = std::vector<std::uint8_t>;

sim::Options At(const char *address) {
  sim::Options o;
  o.address = address;
  o.lifetimeMs = 60000;  // a hung test still ends
  return o;
}

Bytes Text(const std::string &s) { return Bytes(s.begin(), s.end()); }

struct Client {
  S7Object c = Cli_Create();
  ~Client() { Cli_Destroy(c); }
};

// One list as Cli_ReadSZL returns it: its header and the record bytes behind it.
struct List {
  int rc = -1;
  int length = 0, count = 0;  // LENTHDR, N_DR
  Bytes records;
};

List ReadList(S7Object c, int id, int index) {
  auto szl = std::make_unique<TS7SZL>();
  int size = static_cast<int>(sizeof(TS7SZL));
  List list;
  list.rc = Cli_ReadSZL(c, id, index, szl.get(), size);
  if (list.rc == 0 && size >= 4) {
    list.length = szl->Header.LENTHDR;
    list.count = szl->Header.N_DR;
    list.records.assign(szl->Data, szl->Data + size - 4);
  }
  return list;
}

// Record bytes expected from `offset` on.
struct Expect {
  std::size_t offset;
  Bytes bytes;
};

struct ListCase {
  const char *what;
  int id, index;
  int length, count;
  std::size_t bytes;  // record bytes in the reply
  std::vector<Expect> at;
};

void CheckLists(S7Object c, const std::vector<ListCase> &cases) {
  for (const ListCase &k : cases) {
    SCOPED_TRACE(k.what);
    const List list = ReadList(c, k.id, k.index);
    ASSERT_EQ(list.rc, 0);
    EXPECT_EQ(list.length, k.length);
    EXPECT_EQ(list.count, k.count);
    ASSERT_EQ(list.records.size(), k.bytes);
    for (const Expect &a : k.at) {
      ASSERT_LE(a.offset + a.bytes.size(), list.records.size()) << "record byte " << a.offset;
      EXPECT_EQ(Bytes(list.records.begin() + static_cast<long>(a.offset),
                      list.records.begin() + static_cast<long>(a.offset + a.bytes.size())),
                a.bytes)
          << "record byte " << a.offset;
    }
  }
}

// A DATE_AND_TIME's eight bytes: BCD digits, the weekday (1 = Sunday) in the last nibble.
const Bytes kFriday2024 = {0x24, 0x05, 0x17, 0x08, 0x30, 0x00, 0x25, 0x06};    // 2024-05-17 08:30:00.250
const Bytes kSaturday2089 = {0x89, 0x12, 0x31, 0x23, 0x59, 0x59, 0x99, 0x97};  // 2089-12-31 23:59:59.999

}  // namespace

TEST(SimStatusLists, EachListHoldsWhatTheOptionsSet) {
  sim::Options o = At("127.0.0.112");
  o.cpu.cycleMinMs = 3;
  o.cpu.cycleMaxMs = 17;
  o.cpu.connections = {2, 1, 3, 4, 9};
  o.cpu.diagnostics = {{0x4302, {2024, 5, 17, 8, 30, 0, 250}}, {0x1381, {2089, 12, 31, 23, 59, 59, 999}}};
  o.cpu.orderNumber = "6ES7 317-2EK14-0AB0";
  o.cpu.firmware = {3, 3, 12};
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  Client cl;
  ASSERT_EQ(Cli_ConnectTo(cl.c, "127.0.0.112", 0, 2), 0);
  const Bytes mlfb = Text("6ES7 317-2EK14-0AB0 ");
  CheckLists(
      cl.c,
      {
          {"operating state", 0x0424, 0, 20, 1, 20, {{0, {0x43, 0x02, 0xFF, 0x08}}}},
          {"OB1", 0x0222, 1, 28, 1, 28, {{0, {0x11, 0x03, 0x01, 0x01}}, {8, {0x00, 0x03, 0x00, 0x11}}}},
          {"connections",
           0x0132,
           1,
           40,
           1,
           40,
           {{0, {0x00, 0x01}}, {6, {0x00, 0x02, 0x00, 0x01}}, {12, {0x00, 0x03, 0x00, 0x09}}, {35, {4}}}},
          {"identity",
           0x0011,
           0,
           28,
           3,
           84,
           {{0, {0x00, 0x01}},
            {2, mlfb},
            {28, {0x00, 0x06}},
            {30, mlfb},
            {56, {0x00, 0x07}},
            {58, Text(std::string(20, ' '))},
            {80, {'V', 3, 3, 12}}}},
          {"firmware record", 0x0111, 7, 28, 1, 28, {{0, {0x00, 0x07}}, {24, {'V', 3, 3, 12}}}},
          {"newest diagnostic entry", 0x01A0, 1, 20, 1, 20, {{0, {0x43, 0x02}}, {12, kFriday2024}}},
          {"whole diagnostic buffer",
           0x00A0,
           0,
           20,
           2,
           40,
           {{0, {0x43, 0x02}}, {12, kFriday2024}, {20, {0x13, 0x81}}, {32, kSaturday2089}}},
          {"more entries than it holds", 0x01A0, 5, 20, 2, 40, {{20, {0x13, 0x81}}}},
      });
  // Snap7's own order-code call takes the first record's number and the version from the list's end.
  TS7OrderCode code{};
  ASSERT_EQ(Cli_GetOrderCode(cl.c, &code), 0);
  EXPECT_STREQ(code.Code, "6ES7 317-2EK14-0AB0 ");
  EXPECT_EQ((Bytes{code.V1, code.V2, code.V3}), (Bytes{3, 3, 12}));
}

TEST(SimStatusLists, ByDefaultAnS7300InRunWithAnEmptyDiagnosticBuffer) {
  sim::Simulator plc(At("127.0.0.113"));
  ASSERT_TRUE(plc.Start()) << plc.Error();
  Client cl;
  ASSERT_EQ(Cli_ConnectTo(cl.c, "127.0.0.113", 0, 2), 0);
  CheckLists(
      cl.c, {
                {"operating state", 0x0424, 0, 20, 1, 20, {{3, {0x08}}}},
                {"OB1", 0x0222, 1, 28, 1, 28, {{8, {0x00, 0x02, 0x00, 0x0C}}}},
                {"connections",
                 0x0132,
                 1,
                 40,
                 1,
                 40,
                 {{6, {0x00, 0x01, 0x00, 0x00}}, {12, {0x00, 0x00, 0x00, 0x0E}}, {35, {0}}}},
                {"identity", 0x0011, 0, 28, 3, 84, {{2, Text("6ES7 315-2EH14-0AB0 ")}, {80, {'V', 3, 2, 6}}}},
                {"newest diagnostic entry", 0x01A0, 1, 20, 0, 0, {}},
                {"whole diagnostic buffer", 0x00A0, 0, 20, 0, 0, {}},
            });
  int status = -1;
  ASSERT_EQ(Cli_GetPlcStatus(cl.c, status), 0);
  EXPECT_EQ(status, S7CpuStatusRun);
}

TEST(SimStatusLists, TheStateSwitchesWhileItRunsForEveryConnection) {
  sim::Options o = At("127.0.0.114");
  o.cpu.state = sim::CpuState::kStop;
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  Client first, second;
  ASSERT_EQ(Cli_ConnectTo(first.c, "127.0.0.114", 0, 2), 0);
  ASSERT_EQ(Cli_ConnectTo(second.c, "127.0.0.114", 0, 2), 0);
  const struct {
    std::optional<sim::CpuState> set;  // nothing: as it started
    int plcStatus;                     // what Cli_GetPlcStatus makes of it
    Bytes record;                      // record bytes 0..3: event ID, FF, the state
  } steps[] = {
      {std::nullopt, S7CpuStatusStop, {0x43, 0x04, 0xFF, 0x04}},
      {sim::CpuState::kRun, S7CpuStatusRun, {0x43, 0x02, 0xFF, 0x08}},
      {sim::CpuState::kStartup, S7CpuStatusStop, {0x43, 0x01, 0xFF, 0x05}},  // Snap7: anything else is STOP
      {sim::CpuState::kStop, S7CpuStatusStop, {0x43, 0x04, 0xFF, 0x04}},
      {sim::CpuState::kRun, S7CpuStatusRun, {0x43, 0x02, 0xFF, 0x08}},
  };
  int n = 0;
  for (const auto &s : steps) {
    SCOPED_TRACE("step " + std::to_string(n++));
    if (s.set) plc.SetOperatingState(*s.set);
    EXPECT_EQ(plc.OperatingState(), s.set.value_or(sim::CpuState::kStop));
    for (S7Object c : {first.c, second.c}) {
      int status = -1;
      ASSERT_EQ(Cli_GetPlcStatus(c, status), 0);
      EXPECT_EQ(status, s.plcStatus);
      const List list = ReadList(c, 0x0424, 0);
      ASSERT_EQ(list.records.size(), 20u);
      EXPECT_EQ(Bytes(list.records.begin(), list.records.begin() + 4), s.record);
      // When the state was entered: BCD digits, then the weekday 1..7.
      for (std::size_t i = 12; i < 19; ++i)
        EXPECT_TRUE((list.records[i] >> 4) <= 9 && (list.records[i] & 0x0F) <= 9);
      EXPECT_TRUE((list.records[19] >> 4) <= 9 && (list.records[19] & 0x0F) >= 1 &&
                  (list.records[19] & 0x0F) <= 7);
    }
  }
}

TEST(SimStatusLists, ARefusedListIsItemNotAvailableAndTheConnectionServesOn) {
  sim::Options o = At("127.0.0.115");
  o.cpu.refusedLists = {0x0132, 0x0424, 0x001C};
  o.counters = {{1, {0x12, 0x34}}};
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  Client cl;
  ASSERT_EQ(Cli_ConnectTo(cl.c, "127.0.0.115", 0, 2), 0);
  EXPECT_EQ(ReadList(cl.c, 0x0132, 1).rc, kItemNotAvailable);
  EXPECT_EQ(ReadList(cl.c, 0x0132, 4).rc, kItemNotAvailable) << "every index";
  int status = -1;
  EXPECT_EQ(Cli_GetPlcStatus(cl.c, status), kItemNotAvailable);
  EXPECT_EQ(status, 0);
  TS7CpuInfo info{};
  EXPECT_EQ(Cli_GetCpuInfo(cl.c, &info), kItemNotAvailable) << "one of Snap7's own lists";
  EXPECT_EQ(ReadList(cl.c, 0x0222, 1).rc, 0);
  std::uint8_t counter[2] = {};
  ASSERT_EQ(Cli_CTRead(cl.c, 1, 1, counter), 0);
  EXPECT_EQ(counter[0], 0x12);
}

// The replies as they go over the wire: the userdata head, the error field, then the data.
TEST(SimStatusLists, RepliesByteByByte) {
  sim::Options o = At("127.0.0.116");
  o.cpu.refusedLists = {0x0424};
  o.cpu.connections = {2, 1, 3, 4, 9};
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  tolvimark::simtest::RawClient raw;
  ASSERT_TRUE(raw.Connect("127.0.0.116", 240));
  const auto request = [](int id, int index) {
    Bytes r = {0x32, 0x07, 0x00, 0x00, 0x05, 0x00, 0x00, 0x08, 0x00, 0x08, 0x00,
               0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00, 0xFF, 0x09, 0x00, 0x04};
    for (const int word : {id, index})
      r.insert(r.end(), {static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)});
    return r;
  };
  const Bytes head = {0x00, 0x01, 0x12, 0x08, 0x12, 0x84, 0x01, 0x00, 0x00, 0x00};
  Bytes refused = {0x32, 0x07, 0x00, 0x00, 0x05, 0x00, 0x00, 0x0C, 0x00, 0x04};
  refused.insert(refused.end(), head.begin(), head.end());
  refused.insert(refused.end(), {0xD4, 0x01, 0x0A, 0x00, 0x00, 0x00});
  EXPECT_EQ(raw.Exchange(request(0x0424, 0)), refused);

  Bytes served = {0x32, 0x07, 0x00, 0x00, 0x05, 0x00, 0x00, 0x0C, 0x00, 0x34};
  served.insert(served.end(), head.begin(), head.end());
  served.insert(served.end(),
                {0x00, 0x00, 0xFF, 0x09, 0x00, 0x30, 0x01, 0x32, 0x00, 0x01, 0x00, 0x28, 0x00, 0x01});
  const Bytes record = {0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x00, 0x03,
                        0x00, 0x09, 0x00, 0x00, 0x00, 0x14, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x03};
  served.insert(served.end(), record.begin(), record.end());
  EXPECT_EQ(raw.Exchange(request(0x0132, 1)), served);
}

TEST(SimStatusLists, AShortReplyEndsAfterSixBytesOfTheList) {
  sim::Options o = At("127.0.0.117");
  o.cpu.shortLists = {0x0222, 0x0424, 0x01A0};
  o.cpu.diagnostics = {{0x4302, {2024, 5, 17, 8, 30, 0, 250}}};
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  Client cl;
  ASSERT_EQ(Cli_ConnectTo(cl.c, "127.0.0.117", 0, 2), 0);
  // The header still counts the whole record; only its first word came.
  CheckLists(cl.c, {
                       {"OB1", 0x0222, 1, 28, 1, 2, {{0, {0x11, 0x03}}}},
                       {"operating state", 0x0424, 0, 20, 1, 2, {{0, {0x43, 0x02}}}},
                       {"newest diagnostic entry", 0x01A0, 1, 20, 1, 2, {{0, {0x43, 0x02}}}},
                       {"a list not cut", 0x0132, 1, 40, 1, 40, {}},
                   });
}

TEST(SimStatusLists, StartRefusesValuesNoListCanHold) {
  const struct {
    const char *what;
    void (*set)(sim::CpuStatus &);
  } cases[] = {
      {"shortest above longest",
       [](sim::CpuStatus &c) {
         c.cycleMinMs = 13;
         c.cycleMaxMs = 12;
       }},
      {"cycle above 65535", [](sim::CpuStatus &c) { c.cycleMaxMs = 65536; }},
      {"S7 basic above 255", [](sim::CpuStatus &c) { c.connections.basic = 256; }},
      {"eleven entries",
       [](sim::CpuStatus &c) {
         c.diagnostics.resize(11, {0x4302, {2024, 1, 1, 0, 0, 0, 0}});
       }},
      {"February 30th",
       [](sim::CpuStatus &c) {
         c.diagnostics = {{0x4302, {2024, 2, 30, 0, 0, 0, 0}}};
       }},
      {"21 characters", [](sim::CpuStatus &c) { c.orderNumber = std::string(21, 'X'); }},
      {"no order number", [](sim::CpuStatus &c) { c.orderNumber.clear(); }},
      {"a list Snap7 serves cut short", [](sim::CpuStatus &c) { c.shortLists = {0x001C}; }},
  };
  for (const auto &k : cases) {
    sim::Options o = At("127.0.0.118");
    k.set(o.cpu);
    sim::Simulator plc(o);
    EXPECT_FALSE(plc.Start()) << k.what;
    EXPECT_FALSE(plc.Error().empty()) << k.what;
  }
}

TEST(SimHealthEntries, GoodEntriesSetTheirValues) {
  using Apply = std::optional<std::string> (*)(std::string_view, sim::Options &);
  const struct {
    Apply apply;
    const char *entry;
    bool (*holds)(const sim::CpuStatus &);
  } cases[] = {
      {sim::ApplyState, "STOP", [](const sim::CpuStatus &c) { return c.state == sim::CpuState::kStop; }},
      {sim::ApplyState, "Startup",
       [](const sim::CpuStatus &c) { return c.state == sim::CpuState::kStartup; }},
      {sim::ApplyCycle, "0,65535",
       [](const sim::CpuStatus &c) { return c.cycleMinMs == 0 && c.cycleMaxMs == 65535; }},
      {sim::ApplyConnections, "OP=3,basic=255,free=0",
       [](const sim::CpuStatus &c) {
         return c.connections == sim::Connections{1, 3, 0, 255, 0};
       }},
      {sim::ApplyDiagnostic, "43Ff=2024-02-29T23:59:59.999",
       [](const sim::CpuStatus &c) {
         return c.diagnostics == std::vector<sim::DiagnosticEntry>{{0x43FF, {2024, 2, 29, 23, 59, 59, 999}}};
       }},
      {sim::ApplyDiagnostic, "1=1990-01-01 00:00:00",
       [](const sim::CpuStatus &c) { return c.diagnostics.at(0).time == sim::DateTime{}; }},
      {sim::ApplyOrderNumber, "6ES7 214-1AG40-0XB0",
       [](const sim::CpuStatus &c) { return c.orderNumber.size() == 19; }},
      {sim::ApplyFirmware, "V4.5.0",
       [](const sim::CpuStatus &c) {
         return c.firmware == std::array<std::uint8_t, 3>{4, 5, 0};
       }},
      {sim::ApplyFirmware, "255.0.1",
       [](const sim::CpuStatus &c) {
         return c.firmware == std::array<std::uint8_t, 3>{255, 0, 1};
       }},
      {sim::ApplyRefusedList, "0x0132",
       [](const sim::CpuStatus &c) { return c.refusedLists == std::set<int>{0x132}; }},
      {sim::ApplyRefusedList, "W#16#1c",
       [](const sim::CpuStatus &c) { return c.refusedLists == std::set<int>{0x1C}; }},
      {sim::ApplyShortList, "01a0",
       [](const sim::CpuStatus &c) { return c.shortLists == std::set<int>{0x1A0}; }},
  };
  for (const auto &k : cases) {
    sim::Options o;
    ASSERT_EQ(k.apply(k.entry, o), std::nullopt) << k.entry;
    EXPECT_TRUE(k.holds(o.cpu)) << k.entry;
  }
}

TEST(SimHealthEntries, BadEntriesNameThemselvesAndChangeNothing) {
  using Apply = std::optional<std::string> (*)(std::string_view, sim::Options &);
  const struct {
    Apply apply;
    const char *entry;
  } cases[] = {
      {sim::ApplyState, "halt"},
      {sim::ApplyState, "runs"},
      {sim::ApplyCycle, "12,2"},
      {sim::ApplyCycle, "2"},
      {sim::ApplyCycle, "2,12,3"},
      {sim::ApplyCycle, "2,65536"},
      {sim::ApplyCycle, "-1,2"},
      {sim::ApplyConnections, "pg=65536"},
      {sim::ApplyConnections, "s7=1,basic=256"},
      {sim::ApplyConnections, "pgs=1"},
      {sim::ApplyConnections, "pg"},
      {sim::ApplyConnections, "pg=1,"},
      {sim::ApplyConnections, ""},
      {sim::ApplyDiagnostic, "4302=2023-02-29T00:00:00"},
      {sim::ApplyDiagnostic, "43021=2024-01-01T00:00:00"},
      {sim::ApplyDiagnostic, "4302=1989-12-31T23:59:59"},
      {sim::ApplyDiagnostic, "4302=2090-01-01T00:00:00"},
      {sim::ApplyDiagnostic, "4302=2024-01-01T24:00:00"},
      {sim::ApplyDiagnostic, "4302=2024-01-01T00:00:00.5"},
      {sim::ApplyDiagnostic, "4302=2024-1-01T00:00:00"},
      {sim::ApplyDiagnostic, "4302"},
      {sim::ApplyDiagnostic, "=2024-01-01T00:00:00"},
      {sim::ApplyOrderNumber, ""},
      {sim::ApplyOrderNumber, "6ES7 315-2EH14-0AB0XY"},
      {sim::ApplyOrderNumber, "6ES7\t315"},
      {sim::ApplyFirmware, "V3.2"},
      {sim::ApplyFirmware, "V256.0.0"},
      {sim::ApplyFirmware, "V3.2.6.1"},
      {sim::ApplyFirmware, "V3..6"},
      {sim::ApplyRefusedList, "12345"},
      {sim::ApplyRefusedList, "0x"},
      {sim::ApplyRefusedList, "xyz"},
      {sim::ApplyShortList, "001C"},
  };
  for (const auto &k : cases) {
    sim::Options o;
    const auto err = k.apply(k.entry, o);
    ASSERT_TRUE(err) << '"' << k.entry << '"';
    EXPECT_NE(err->find(std::string("\"") + k.entry + "\""), std::string::npos) << *err;
    const sim::CpuStatus fresh;
    EXPECT_TRUE(o.cpu.state == fresh.state && o.cpu.cycleMinMs == fresh.cycleMinMs &&
                o.cpu.cycleMaxMs == fresh.cycleMaxMs && o.cpu.connections == fresh.connections &&
                o.cpu.diagnostics.empty() && o.cpu.orderNumber == fresh.orderNumber &&
                o.cpu.firmware == fresh.firmware && o.cpu.refusedLists.empty() && o.cpu.shortLists.empty())
        << k.entry;
  }
  // The buffer holds ten entries; the eleventh is refused.
  sim::Options o;
  for (int i = 0; i < sim::kMaxDiagnostics; ++i)
    ASSERT_EQ(sim::ApplyDiagnostic("4302=2024-01-01T00:00:00", o), std::nullopt);
  EXPECT_TRUE(sim::ApplyDiagnostic("4302=2024-01-01T00:00:00", o));
  EXPECT_EQ(o.cpu.diagnostics.size(), 10u);
}

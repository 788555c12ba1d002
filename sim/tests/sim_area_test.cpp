// Every area and size as a real Snap7 client reads them from the simulator, over
// loopback, and the value and failure entries that set them up.
// clang-format off
// Snap7's headers first (see simulator.cpp).
#include "snap7_libmain.h"
// clang-format on

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "sim_formats.h"
#include "simulator.h"
#include "support/addresses.h"

using namespace tolvimark;

namespace sim = tolvimark::sim;

namespace {

using testing_support::Address;
constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

constexpr int kItemNotAvailable = 0x00C00000;
constexpr int kAddressOutOfRange = 0x00900000;

using Bytes = std::vector<std::uint8_t>;

struct ReadCase {
  const char *what;
  int area, db, start, amount, wordLen;
  int rc;
  Bytes bytes;  // checked only when rc is 0
};

// A PLC holding a little of everything, and one client connected to it.
class SimAreas : public testing::Test {
 protected:
  static sim::Options Plc(const char *address) {
    sim::Options o;
    o.address = address;
    o.lifetimeMs = 60000;
    o.dataBlocks[1] = {0x11, 0x22, 0x33, 0x44};  // a LOGO!'s V memory
    o.dataBlocks[10] = {0x41, 0xAC, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78};
    o.dataBlocks[11] = {0x01, 0x02, 0x03, 0x04};
    o.dataBlocks[20] = {0x01, 0x02};
    o.dataBlocks[65535] = {0xFE, 0xFF};
    o.merkers[10] = 0xA5;
    o.merkers[255] = 0x7F;
    o.inputs[0] = 0x81;
    o.inputs[127] = 0x01;
    o.outputs[0] = 0x42;
    o.timers = {{5, {0x21, 0x27}}, {65535, {0x30, 0x01}}};
    o.failingTimers = {7};
    o.failingBlocks = {20};
    o.failingBytes = {{sim::Area::kDataBlock, 11, 2}, {sim::Area::kMerkers, 0, 20}};
    return o;
  }
  // Starts the PLC at an address of the test's own (ctest runs the tests side by side) and connects.
  void Serve(const char *address) {
    plc_ = std::make_unique<sim::Simulator>(Plc(address));
    ASSERT_TRUE(plc_->Start()) << plc_->Error();
    ASSERT_EQ(Cli_ConnectTo(client_, address, 0, 2), 0);
  }
  void TearDown() override { Cli_Destroy(client_); }

 public:
  // One Cli_ReadArea; `out` gets the bytes read (as many as the elements take).
  int Read(int area, int db, int start, int amount, int wordLen, Bytes &out) {
    const int size = wordLen == S7WLWord || wordLen == S7WLTimer ? 2 : wordLen == S7WLDWord ? 4 : 1;
    out.assign(static_cast<std::size_t>(amount * size), 0xEE);
    return Cli_ReadArea(client_, area, db, start, amount, wordLen, out.data());
  }

  // Reads each case and checks its result code, and its bytes when it succeeds.
  void Check(const std::vector<ReadCase> &cases) {
    for (const ReadCase &c : cases) {
      Bytes got;
      EXPECT_EQ(Read(c.area, c.db, c.start, c.amount, c.wordLen, got), c.rc) << c.what;
      if (c.rc == 0) {
        EXPECT_EQ(got, c.bytes) << c.what;
      }
    }
  }

 protected:
  std::unique_ptr<sim::Simulator> plc_;
  S7Object client_ = Cli_Create();
};

}  // namespace

TEST_F(SimAreas, BytesWordsAndDwordsOfEveryByteArea) {
  ASSERT_NO_FATAL_FAILURE(Serve(Address(kAddresses, 0).c_str()));
  const std::vector<ReadCase> cases = {
      {"DB10.DBD0", S7AreaDB, 10, 0, 1, S7WLDWord, 0, {0x41, 0xAC, 0x00, 0x00}},
      {"DB10.DBW4", S7AreaDB, 10, 4, 1, S7WLWord, 0, {0x12, 0x34}},
      {"DB10 all 8 bytes", S7AreaDB, 10, 0, 8, S7WLByte, 0, {0x41, 0xAC, 0x00, 0x00, 0x12, 0x34, 0x56, 0x78}},
      {"DB10 last two bytes", S7AreaDB, 10, 6, 2, S7WLByte, 0, {0x56, 0x78}},
      {"V0..3 is DB1", S7AreaDB, 1, 0, 4, S7WLByte, 0, {0x11, 0x22, 0x33, 0x44}},
      {"DB65535", S7AreaDB, 65535, 0, 1, S7WLWord, 0, {0xFE, 0xFF}},
      {"MB10", S7AreaMK, 0, 10, 1, S7WLByte, 0, {0xA5}},
      {"MW254, the last word", S7AreaMK, 0, 254, 1, S7WLWord, 0, {0x00, 0x7F}},
      {"EB0", S7AreaPE, 0, 0, 1, S7WLByte, 0, {0x81}},
      {"EB127, the last", S7AreaPE, 0, 127, 1, S7WLByte, 0, {0x01}},
      {"AB0", S7AreaPA, 0, 0, 1, S7WLByte, 0, {0x42}},
      {"AD124, the last dword", S7AreaPA, 0, 124, 1, S7WLDWord, 0, {0, 0, 0, 0}},
  };
  Check(cases);
}

TEST_F(SimAreas, ReadsPastTheEndAreOutOfRange) {
  ASSERT_NO_FATAL_FAILURE(Serve(Address(kAddresses, 1).c_str()));
  const std::vector<ReadCase> cases = {
      {"DB10 bytes 7..8", S7AreaDB, 10, 7, 2, S7WLByte, kAddressOutOfRange, {}},
      {"DB10 byte 8", S7AreaDB, 10, 8, 1, S7WLByte, kAddressOutOfRange, {}},
      {"DB10.DBD6", S7AreaDB, 10, 6, 1, S7WLDWord, kAddressOutOfRange, {}},
      {"MB256", S7AreaMK, 0, 256, 1, S7WLByte, kAddressOutOfRange, {}},
      {"MW255", S7AreaMK, 0, 255, 1, S7WLWord, kAddressOutOfRange, {}},
      {"EB128", S7AreaPE, 0, 128, 1, S7WLByte, kAddressOutOfRange, {}},
      {"AD125", S7AreaPA, 0, 125, 1, S7WLDWord, kAddressOutOfRange, {}},
  };
  Check(cases);
}

TEST_F(SimAreas, MissingAndFailingBlocksAndBytesAreItemNotAvailable) {
  ASSERT_NO_FATAL_FAILURE(Serve(Address(kAddresses, 2).c_str()));
  const std::vector<ReadCase> cases = {
      {"DB99 does not exist", S7AreaDB, 99, 0, 1, S7WLByte, kItemNotAvailable, {}},
      {"DB0 does not exist", S7AreaDB, 0, 0, 1, S7WLByte, kItemNotAvailable, {}},
      {"DB20 fails", S7AreaDB, 20, 0, 1, S7WLByte, kItemNotAvailable, {}},
      {"DB11.2 fails", S7AreaDB, 11, 2, 1, S7WLByte, kItemNotAvailable, {}},
      {"DB11.1..2 touches it", S7AreaDB, 11, 1, 2, S7WLByte, kItemNotAvailable, {}},
      {"DB11.DBD0 touches it", S7AreaDB, 11, 0, 1, S7WLDWord, kItemNotAvailable, {}},
      {"DB11.1 beside it", S7AreaDB, 11, 1, 1, S7WLByte, 0, {0x02}},
      {"DB11.3 beside it", S7AreaDB, 11, 3, 1, S7WLByte, 0, {0x04}},
      {"MB20 fails", S7AreaMK, 0, 20, 1, S7WLByte, kItemNotAvailable, {}},
      {"MW19 touches it", S7AreaMK, 0, 19, 1, S7WLWord, kItemNotAvailable, {}},
      {"MB21 beside it", S7AreaMK, 0, 21, 1, S7WLByte, 0, {0x00}},
  };
  Check(cases);
}

TEST_F(SimAreas, BitReadsPickTheBitOfTheByte) {
  ASSERT_NO_FATAL_FAILURE(Serve(Address(kAddresses, 3).c_str()));
  // DB10.DBB4 = 0x12 = 0001 0010, DBB7 = 0x78 = 0111 1000, MB10 = 0xA5 = 1010 0101, EB0 = 0x81.
  const std::vector<ReadCase> cases = {
      {"DB10.DBX4.0", S7AreaDB, 10, 4 * 8 + 0, 1, S7WLBit, 0, {0}},
      {"DB10.DBX4.1", S7AreaDB, 10, 4 * 8 + 1, 1, S7WLBit, 0, {1}},
      {"DB10.DBX4.4", S7AreaDB, 10, 4 * 8 + 4, 1, S7WLBit, 0, {1}},
      {"DB10.DBX7.6", S7AreaDB, 10, 7 * 8 + 6, 1, S7WLBit, 0, {1}},
      {"DB10.DBX7.7", S7AreaDB, 10, 7 * 8 + 7, 1, S7WLBit, 0, {0}},
      {"DB10.DBX8.0", S7AreaDB, 10, 8 * 8, 1, S7WLBit, kAddressOutOfRange, {}},
      {"M10.0", S7AreaMK, 0, 10 * 8 + 0, 1, S7WLBit, 0, {1}},
      {"M10.1", S7AreaMK, 0, 10 * 8 + 1, 1, S7WLBit, 0, {0}},
      {"M10.7", S7AreaMK, 0, 10 * 8 + 7, 1, S7WLBit, 0, {1}},
      {"M20.3 fails", S7AreaMK, 0, 20 * 8 + 3, 1, S7WLBit, kItemNotAvailable, {}},
      {"E0.7", S7AreaPE, 0, 7, 1, S7WLBit, 0, {1}},
      {"E0.6", S7AreaPE, 0, 6, 1, S7WLBit, 0, {0}},
      {"A0.6", S7AreaPA, 0, 6, 1, S7WLBit, 0, {1}},
      {"A127.7, the last", S7AreaPA, 0, 127 * 8 + 7, 1, S7WLBit, 0, {0}},
      {"A128.0", S7AreaPA, 0, 128 * 8, 1, S7WLBit, kAddressOutOfRange, {}},
      {"DB99.DBX0.0", S7AreaDB, 99, 0, 1, S7WLBit, kItemNotAvailable, {}},
  };
  Check(cases);
}

TEST_F(SimAreas, TimersAsTwoBytesEach) {
  ASSERT_NO_FATAL_FAILURE(Serve(Address(kAddresses, 4).c_str()));
  const struct {
    int start, amount, rc;
    Bytes bytes;
  } cases[] = {{5, 1, 0, {0x21, 0x27}},
               {6, 1, 0, {0x00, 0x00}},
               {4, 3, 0, {0x00, 0x00, 0x21, 0x27, 0x00, 0x00}},
               {65535, 1, 0, {0x30, 0x01}},
               {70000, 1, 0, {0x00, 0x00}},  // timers, like counters, have no end
               {7, 1, kItemNotAvailable, {}},
               {6, 2, kItemNotAvailable, {}}};
  for (const auto &c : cases) {
    Bytes got(2 * static_cast<std::size_t>(c.amount), 0xEE);
    EXPECT_EQ(Cli_TMRead(client_, c.start, c.amount, got.data()), c.rc) << "T" << c.start;
    if (c.rc == 0) {
      EXPECT_EQ(got, c.bytes) << "T" << c.start;
    }
  }
  // The same bytes through Cli_ReadArea with the timer word length, as the sensor reads them.
  Bytes got;
  ASSERT_EQ(Read(S7AreaTM, 0, 5, 1, S7WLTimer, got), 0);
  EXPECT_EQ(got, (Bytes{0x21, 0x27}));
  // Counters sit beside timers of the same number without sharing them.
  EXPECT_EQ(Cli_CTRead(client_, 5, 1, got.data()), 0);
  EXPECT_EQ(got, (Bytes{0x00, 0x00}));
}

// ---------------------------------------------------------------------------
// Value and failure entries

TEST(SimValues, DataBlocksGrowToTheirHighestByteUnlessDeclaredLonger) {
  sim::Options o;
  ASSERT_EQ(sim::ApplyData("DB10.4=41AC0000", o), std::nullopt);
  EXPECT_EQ(o.dataBlocks[10], (Bytes{0, 0, 0, 0, 0x41, 0xAC, 0x00, 0x00}));
  ASSERT_EQ(sim::ApplyData("db10.1=ff", o), std::nullopt);  // letters in either case; inside: no growth
  EXPECT_EQ(o.dataBlocks[10], (Bytes{0, 0xFF, 0, 0, 0x41, 0xAC, 0x00, 0x00}));
  ASSERT_EQ(sim::ApplyBlock("DB10=12", o), std::nullopt);
  EXPECT_EQ(o.dataBlocks[10].size(), 12u);
  EXPECT_EQ(o.dataBlocks[10][4], 0x41) << "declaring keeps the bytes";
  ASSERT_EQ(sim::ApplyBlock("DB10=3", o), std::nullopt);
  EXPECT_EQ(o.dataBlocks[10].size(), 12u) << "a shorter declaration cuts nothing";
  ASSERT_EQ(sim::ApplyData("DB10.12=01", o), std::nullopt);
  EXPECT_EQ(o.dataBlocks[10].size(), 13u);
  ASSERT_EQ(sim::ApplyBlock("DB7=64", o), std::nullopt);
  EXPECT_EQ(o.dataBlocks[7], Bytes(64, 0));
  ASSERT_EQ(sim::ApplyData("DB1.65534=AB", o), std::nullopt);
  EXPECT_EQ(o.dataBlocks[1].size(), 65535u);
}

TEST(SimValues, EveryAddressFormSetsItsArea) {
  const struct {
    const char *entry;
    sim::Area area;
    int block, offset;
    Bytes bytes;
  } cases[] = {
      {"V4=0102", sim::Area::kDataBlock, 1, 4, {1, 2}},  {"VB7=03", sim::Area::kDataBlock, 1, 7, {3}},
      {"DB3.0=04", sim::Area::kDataBlock, 3, 0, {4}},    {"M10=FF", sim::Area::kMerkers, 0, 10, {0xFF}},
      {"MB255=05", sim::Area::kMerkers, 0, 255, {5}},    {"E0=06", sim::Area::kInputs, 0, 0, {6}},
      {"I126=0708", sim::Area::kInputs, 0, 126, {7, 8}}, {"IB1=09", sim::Area::kInputs, 0, 1, {9}},
      {"A0=0A", sim::Area::kOutputs, 0, 0, {0x0A}},      {"Q127=0B", sim::Area::kOutputs, 0, 127, {0x0B}},
      {"QB2=0C", sim::Area::kOutputs, 0, 2, {0x0C}},     {"AB3=0D", sim::Area::kOutputs, 0, 3, {0x0D}}};
  for (const auto &c : cases) {
    sim::Options o;
    ASSERT_EQ(sim::ApplyData(c.entry, o), std::nullopt) << c.entry;
    const std::uint8_t *image = c.area == sim::Area::kMerkers  ? o.merkers.data()
                                : c.area == sim::Area::kInputs ? o.inputs.data()
                                : c.area == sim::Area::kOutputs
                                    ? o.outputs.data()
                                    : (o.dataBlocks.count(c.block) ? o.dataBlocks[c.block].data() : nullptr);
    ASSERT_NE(image, nullptr) << c.entry;
    EXPECT_EQ(Bytes(image + c.offset, image + c.offset + c.bytes.size()), c.bytes) << c.entry;
    if (c.area != sim::Area::kDataBlock) {
      EXPECT_TRUE(o.dataBlocks.empty()) << c.entry;
    }
  }
}

TEST(SimValues, BadEntriesNameThemselvesAndChangeNothing) {
  const struct {
    std::optional<std::string> (*apply)(std::string_view, sim::Options &);
    const char *entry;
  } cases[] = {
      {sim::ApplyData, "DB10.4=4"},     {sim::ApplyData, "DB10.4="},
      {sim::ApplyData, "DB10.4=0G"},    {sim::ApplyData, "DB10=00"},
      {sim::ApplyData, "DB0.0=00"},     {sim::ApplyData, "DB65536.0=00"},
      {sim::ApplyData, "DB1.65535=00"}, {sim::ApplyData, "DB1.65534=0000"},
      {sim::ApplyData, "M256=00"},      {sim::ApplyData, "M255=0000"},
      {sim::ApplyData, "E128=00"},      {sim::ApplyData, "Q127=0000"},
      {sim::ApplyData, "X1=00"},        {sim::ApplyData, "M-1=00"},
      {sim::ApplyData, "M 1=00"},       {sim::ApplyData, "M1"},
      {sim::ApplyData, "=00"},          {sim::ApplyBlock, "DB10=0"},
      {sim::ApplyBlock, "DB10=65536"},  {sim::ApplyBlock, "DB0=4"},
      {sim::ApplyBlock, "DB10.0=4"},    {sim::ApplyBlock, "M10=4"},
      {sim::ApplyBlock, "DB10"},        {sim::ApplyTimer, "5=212"},
      {sim::ApplyTimer, "T5=2127"},     {sim::ApplyTimer, "16777216=0000"},
      {sim::ApplyValue, "Z5=029"},      {sim::ApplyValue, "T16777216=0000"},
      {sim::ApplyValue, "DB10=x"},      {sim::ApplyValue, "DB10.4=1"},
      {sim::ApplyValue, "5"},           {sim::ApplyFailure, "16777216"},
      {sim::ApplyFailure, "T16777216"}, {sim::ApplyFailure, "DB0"},
      {sim::ApplyFailure, "M256"},      {sim::ApplyFailure, "X5"},
      {sim::ApplyFailure, ""},          {sim::ApplyFailure, "DB10.70000"},
  };
  for (const auto &c : cases) {
    sim::Options o;
    const auto err = c.apply(c.entry, o);
    ASSERT_TRUE(err) << c.entry;
    EXPECT_NE(err->find(std::string("\"") + c.entry + "\""), std::string::npos) << *err;
    EXPECT_TRUE(o.dataBlocks.empty() && o.timers.empty() && o.counters.empty() && o.failing.empty() &&
                o.failingTimers.empty() && o.failingBlocks.empty() && o.failingBytes.empty() &&
                o.merkers == decltype(o.merkers){} && o.inputs == decltype(o.inputs){} &&
                o.outputs == decltype(o.outputs){})
        << c.entry;
  }
}

TEST(SimValues, FailuresByCounterTimerBlockAndByte) {
  sim::Options o;
  for (const char *what :
       {"6", "Z7", "C8", "T5", "t9", "DB10", "DB10.4", "V3", "MB10", "M11", "E0", "I1", "A2", "QB3"})
    ASSERT_EQ(sim::ApplyFailure(what, o), std::nullopt) << what;
  EXPECT_EQ(o.failing, (std::set<int>{6, 7, 8}));
  EXPECT_EQ(o.failingTimers, (std::set<int>{5, 9}));
  EXPECT_EQ(o.failingBlocks, (std::set<int>{10}));
  using A = sim::Area;
  EXPECT_EQ(o.failingBytes, (std::set<sim::ByteAddress>{{A::kDataBlock, 10, 4},
                                                        {A::kDataBlock, 1, 3},
                                                        {A::kMerkers, 0, 10},
                                                        {A::kMerkers, 0, 11},
                                                        {A::kInputs, 0, 0},
                                                        {A::kInputs, 0, 1},
                                                        {A::kOutputs, 0, 2},
                                                        {A::kOutputs, 0, 3}}));
}

TEST(SimValues, AValueFileHoldsEveryKindAndNamesTheBadLine) {
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("tolvimark-sim-values-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  const auto write = [&](const char *name, const char *text) {
    const auto p = (dir / name).string();
    std::ofstream(p, std::ios::binary) << text;
    return p;
  };

  sim::Options o;
  o.counters = {{99, {0x09, 0x09}}};
  const auto good = write("good.counters",
                          "# old lines and new ones\n1=0010\r\nZ5=0299\nC6=0300\nT5=2127\n\n"
                          "  DB10.4=41AC0000  \nDB10=16\nDB11.0=01\nV2=BEEF\nM10=FF\nE1=80\nQ0=01\n");
  ASSERT_EQ(sim::LoadValueFile(good, o), std::nullopt);
  EXPECT_EQ(o.counters, (std::map<int, sim::CounterBytes>{
                            {1, {0x00, 0x10}}, {5, {0x02, 0x99}}, {6, {0x03, 0x00}}, {99, {0x09, 0x09}}}));
  EXPECT_EQ(o.timers, (std::map<int, sim::CounterBytes>{{5, {0x21, 0x27}}}));
  Bytes db10(16, 0);
  db10[4] = 0x41;
  db10[5] = 0xAC;
  EXPECT_EQ(o.dataBlocks[10], db10);
  EXPECT_EQ(o.dataBlocks[11], (Bytes{0x01}));
  EXPECT_EQ(o.dataBlocks[1], (Bytes{0x00, 0x00, 0xBE, 0xEF}));
  EXPECT_EQ(o.merkers[10], 0xFF);
  EXPECT_EQ(o.inputs[1], 0x80);
  EXPECT_EQ(o.outputs[0], 0x01);

  const struct {
    const char *text;
    int line;
  } bad[] = {
      {"1=0010\n# fine\nDB10.4=4\n", 3}, {"Z5=0001\n5=0002\n", 2}, {"T5=0001\nT5=0002\n", 2}, {"X1=00\n", 1}};
  for (const auto &c : bad) {
    sim::Options before;
    before.counters = {{1, {0xAA, 0xBB}}};
    sim::Options after = before;
    const auto path = write("bad.counters", c.text);
    const auto err = sim::LoadValueFile(path, after);
    ASSERT_TRUE(err) << c.text;
    EXPECT_NE(err->find(path + ":" + std::to_string(c.line) + ": "), std::string::npos) << *err;
    EXPECT_EQ(after.counters, before.counters) << "nothing of a bad file is applied";
    EXPECT_TRUE(after.dataBlocks.empty());
  }
  EXPECT_TRUE(sim::LoadValueFile((dir / "missing").string(), o));
  std::filesystem::remove_all(dir);
}

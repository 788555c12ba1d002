// plc_test.cpp -- connecting and reading counters with the real Snap7 client
// against the simulator over loopback.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#ifdef _WIN32
#include <windows.h>
#endif

#include "model/profile_header.h"
#include "core/trace.h"
#include "output/document_writer.h"
#include "output/sink.h"
#include "platform/platform.h"
#include "plc/connect.h"
#include "plc/plc_clock.h"
#include "plc/read_items.h"
#include "plc/snap7_connection.h"
#include "profile/profile.h"
#include "simulator.h"
#include "support/addresses.h"
#include "support/hostile_peer.h"
#include "support/plc.h"
#include "support/sandbox.h"
#include "support/silent_peer.h"

using namespace tolvimark;

namespace sim = tolvimark::sim;
using testing_support::Address;
using testing_support::CrLf;
using testing_support::PlcAt;
using testing_support::Sandbox;

namespace {

// Each PlcTest case takes its own index from this block, 0 to 11, so a simulator left listening by
// one case cannot answer another. Indexes 3, 4 and 10 must stay without a listener, since their
// cases expect a refusal.
constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

sim::Options At(const std::string& address) { return PlcAt(address); }

// A traced run with a client of its own, connecting to `address`.
class PlcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.rack = 0;
    settings_.slot = 2;
    ASSERT_TRUE(trace_.OpenFile(box_.DirText() + std::string(platform::kPathSeparator) + "Profiler.Trc"));
    client_ = std::make_unique<Snap7Connection>();
  }
  void TearDown() override {
    client_.reset();
    trace_.Close();
  }

  std::vector<std::string> TraceMessages() const { return testing_support::TraceMessages(box_); }

  // Uses whichever report is current, so UseDialect has to come before this call for a test to see
  // its dialect.
  bool Connect() { return ConnectPlc(*client_, settings_, *report_); }
  // Reads the item of one profile line.
  void Read(std::string_view line) { ReadItem(*client_, ParseItemLine(line), *report_); }

  // Members are built in this order and destroyed in reverse. The sandbox therefore exists before
  // the trace is opened in it and outlives the trace.
  Sandbox box_;
  Trace trace_;
  ConnectionSettings settings_;
  // The readings go to a writer of the dialect the test names.
  void UseDialect(OutputDialect dialect) {
    // The report is built on the writer it is given, so a new writer needs a new report at once.
    // Replacing only the writer would leave the report pointing at a destroyed one.
    writer_ = MakeWriter(dialect, out_, "Line3.prf");
    report_ = std::make_unique<PlcReport>(PlcReport{trace_, *writer_});
  }

  StringSink out_;
  std::unique_ptr<DocumentWriter> writer_ = MakeWriter(OutputDialect::Xml, out_, "Line3.prf");
  std::unique_ptr<PlcReport> report_ = std::make_unique<PlcReport>(PlcReport{trace_, *writer_});
  std::unique_ptr<Snap7Connection> client_;
};

}  // namespace

// Plain text must be exactly four characters long: "123" and "10000" both give 0. After a `$` a
// fifth digit is tolerated, so "$FFFFF" gives 65535. A character that is no hex digit counts as 0,
// which makes "12G4" 0x1204, or 4612.
TEST(ParseHexWord, FourHexCharactersLeniently) {
  const struct {
    const char* text;
    int value;
  } cases[] = {
      {"1000", 4096}, {"00ff", 255},   {"$03E8", 1000}, {"12G4", 4612}, {"123", 0},
      {"10000", 0},   {"FFFF", 65535}, {"", 0},         {"$12", 0},     {"$FFFFF", 65535},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseHexWord(c.text), c.value) << c.text;
}

TEST(ConnectableAddress, OnlyAnAddressThatReachesSnap7Whole) {
  const struct {
    std::string text;
    std::optional<std::string> address;
  } cases[] = {
      {"192.168.0.10", "192.168.0.10"},
      {"255.255.255.255", "255.255.255.255"},  // 15 characters, as many as Snap7 keeps
      {"192.168.0.10  \t", "192.168.0.10"},    // blanks at the end are passed over
      {std::string("192.168.0.10\0", 13), "192.168.0.10"},
      {"0192.168.000.010", std::nullopt},  // 16 characters
      {std::string("127.0.0.1\0junk", 14), std::nullopt},
      {"127.0.0.1 junk", std::nullopt},
      {"127.0.0.1\tjunk", std::nullopt},
      {" 127.0.0.1", std::nullopt},
      {"127.0.0.1\x7fjunk", std::nullopt},
      {"192.168.1.010", std::nullopt},  // octal to Snap7: 192.168.1.8
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectableAddress(c.text), c.address) << c.text;
}

// The four hex digits are the two before and the two after the third character: "20.01" becomes
// 0x2001, or 8193. Text too short for that gives 0 and raises no error.
TEST(TsapValue, SkipsTheDot) {
  EXPECT_EQ(TsapValue("10.00"), 4096);
  EXPECT_EQ(TsapValue("20.01"), 8193);
  EXPECT_EQ(TsapValue("02x00"), 0x0200);  // the third character is skipped, whatever it is
  EXPECT_EQ(TsapValue("10.0"), 0);        // too short
}

// One client connects four times in a row to the same simulator, once for each type code. A code
// without a name, here 0, still connects and is traced as unknown.
TEST_F(PlcTest, ConnectsTheS7WayWithEveryConnectionType) {
  sim::Simulator plc(At(Address(kAddresses, 0)));
  ASSERT_TRUE(plc.Start()) << plc.Error();
  settings_.address = Address(kAddresses, 0);
  // Differs from the fixture's slot 2, so the traced "Slot=1" proves that the setting is what was
  // used.
  settings_.slot = 1;
  const struct {
    std::uint16_t code;
    const char* label;
  } cases[] = {{1, "PG"}, {2, "OP"}, {3, "S7 Basic"}, {0, "unknown (0)"}};
  for (const auto& c : cases) {
    settings_.connectionTypeCode = c.code;
    ASSERT_TRUE(Connect()) << c.label;
    // Ends the connection so that the next pass makes a new one with its own type code.
    client_->Disconnect();
  }
  const std::vector<std::string> trace = TraceMessages();
  // Four connections with four messages each. The assertion also guards the indexing below, which
  // reaches trace[15].
  ASSERT_EQ(trace.size(), 16u);
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(trace[i * 4], std::string("SPS Connection-Type: ") + cases[i].label);
    EXPECT_EQ(trace[i * 4 + 1], "SPS Connected: " + Address(kAddresses, 0) + " Rack=0, Slot=1");
    EXPECT_EQ(trace[i * 4 + 2], "PDU Requested = 480");
    // Only the start is compared, as the negotiated size is the outcome of the exchange with the
    // peer.
    EXPECT_TRUE(trace[i * 4 + 3].starts_with("PDU Negotiated = ")) << trace[i * 4 + 3];
  }
  // A successful connection leaves its marks in the trace alone and adds nothing to the output
  // document.
  EXPECT_EQ(out_.Take(), "");
}

// The LOGO! way traces three messages where the S7 way traces four: there is no connection type
// line, and the TSAPs stand in place of rack and slot.
TEST_F(PlcTest, ConnectsTheLogoWayByTsaps) {
  sim::Simulator plc(At(Address(kAddresses, 1)));
  ASSERT_TRUE(plc.Start()) << plc.Error();
  settings_.address = Address(kAddresses, 1);
  settings_.kind = PlcKind::Logo;
  settings_.localTsap = "10.00";
  settings_.remoteTsap = "20.01";
  ASSERT_TRUE(Connect());
  const std::vector<std::string> trace = TraceMessages();
  ASSERT_EQ(trace.size(), 3u);
  EXPECT_EQ(trace[0], "SPS Connected: " + Address(kAddresses, 1) + ", LTsap=10.00, RTsap=20.01");
  EXPECT_EQ(trace[1], "PDU Requested = 480");
}

// The first attempt meets a closed port and the second, after the pause, finds the simulator
// listening. The delay of 1000 ms must stay well under the two-second pause, or the retry would
// fail as well.
TEST_F(PlcTest, RetriesOnceAfterTwoSeconds) {
  sim::Options options = At(Address(kAddresses, 2));
  options.listenAfterMs = 1000;  // listening by the time of the retry
  sim::Simulator plc(options);
  ASSERT_TRUE(plc.Start());
  ProfileHeader header;
  header.ipAddress = Address(kAddresses, 2);
  header.rackText = "0";
  header.slotText = "2";
  header.plcType = "LOGO! ";  // not exactly LOGO!: the S7 way
  // Replaces all the settings, including the fixture's rack and slot. The header sets no
  // connection type, so the "PG" traced below is the header's own default.
  settings_ = *CheckProfile(header);
  ASSERT_TRUE(Connect());
  const std::vector<std::string> trace = TraceMessages();
  ASSERT_GE(trace.size(), 3u);
  EXPECT_EQ(trace[0], "SPS Connection-Type: PG");
  EXPECT_EQ(trace[1], "SPS Connection failed - Retry");
  EXPECT_EQ(trace[2], "SPS Connected: " + Address(kAddresses, 2) + " Rack=0, Slot=2");
  EXPECT_EQ(out_.Take(), "") << "no error record";
}

// The S7 way tries twice, yet only one error record reaches the output, after the second failure.
// The first failure shows in the trace alone.
TEST_F(PlcTest, RefusedConnectionIsReported) {
  settings_.address = Address(kAddresses, 3);  // nothing listens here
  EXPECT_FALSE(Connect());
  EXPECT_EQ(out_.Take(),
            CrLf({"<Error>1</Error>", "<Text>Unit Connection: SPS TCP : Connection refused</Text>", ""}));
  EXPECT_EQ(TraceMessages(),
            (std::vector<std::string>{"SPS Connection-Type: PG", "SPS Connection failed - Retry",
                                      "SPS Unit Connection --> SPS TCP : Connection refused"}));
}

// The counterpart of the S7 case above: one attempt, one message, and neither a connection type
// nor a retry line.
TEST_F(PlcTest, RefusedLogoConnectionIsNotRetried) {
  settings_.address = Address(kAddresses, 4);
  settings_.kind = PlcKind::Logo;
  EXPECT_FALSE(Connect());
  EXPECT_EQ(TraceMessages(),
            (std::vector<std::string>{"SPS Unit Connection --> SPS TCP : Connection refused"}));
}

// Without Bcd the two bytes are one big-endian number: 01 2C is 1 * 256 + 44 = 300. With Bcd as
// the last field, in either case, the lower three digits count and the top one is dropped, so 42
// 15 gives 215. "1/min;Hz" does not end in Bcd and stays whole as the unit.
TEST_F(PlcTest, DecodesTheWorkedExamples) {
  // Item line, bytes the PLC holds, and the channel that results.
  const struct {
    const char* item;
    sim::CounterBytes bytes;
    std::vector<std::string> channel;
  } cases[] = {
      {"* Z12:Pieces;pcs",
       {0x01, 0x2C},
       {"Message.Z12_Pieces: Z12:Pieces (pcs)", "Statistic.Z12_Pieces: 300", ""}},
      {"* Z3:Good parts;pcs;Bcd",
       {0x02, 0x99},
       {"Message.Z3_Good_parts: Z3:Good parts (pcs)", "Statistic.Z3_Good_parts: 299", ""}},
      {"* Z3:Good parts;Bcd",
       {0x02, 0x99},
       {"Message.Z3_Good_parts: Z3:Good parts (Bcd)", "Statistic.Z3_Good_parts: 299", ""}},
      {"* Z7:Rejects",
       {0x00, 0x0A},
       {"Message.Z7_Rejects: Z7:Rejects (Value)", "Statistic.Z7_Rejects: 10", ""}},
      {"* Z7:Rejects;", {0x00, 0x0A}, {"Message.Z7_Rejects: Z7:Rejects (#)", "Statistic.Z7_Rejects: 10", ""}},
      {"* Z8:Cycles;1/min;Hz",
       {0xFF, 0xFF},
       {"Message.Z8_Cycles: Z8:Cycles (1/min;Hz)", "Statistic.Z8_Cycles: 65535", ""}},
      {"* Z9:Lot;Bcd", {0x42, 0x15}, {"Message.Z9_Lot: Z9:Lot (Bcd)", "Statistic.Z9_Lot: 215", ""}},
      {"* Z007:Press;BCD",
       {0x00, 0x07},
       {"Message.Z007_Press: Z007:Press (BCD)", "Statistic.Z007_Press: 7", ""}},
      {"* Z0:Zero", {0x00, 0x01}, {"Message.Z0_Zero: Z0:Zero (Value)", "Statistic.Z0_Zero: 1", ""}},
  };
  for (const auto& c : cases) {
    sim::Options options = At(Address(kAddresses, 5));
    // Skips "* Z"; stoi then stops at the colon and reads decimal, so "007:Press" sets counter 7.
    const int number = std::stoi(std::string(c.item).substr(3));
    options.counters[number] = c.bytes;
    // A new simulator on the same address for each case, holding just that case's counter. It is
    // gone at the end of the pass, which frees the address for the next.
    sim::Simulator plc(options);
    ASSERT_TRUE(plc.Start()) << plc.Error();
    settings_.address = Address(kAddresses, 5);
    UseDialect(OutputDialect::MessageStatistic);
    ASSERT_TRUE(Connect());
    // Empties the sink, so that the comparison below sees only what the read writes.
    out_.Take();
    Read(c.item);
    EXPECT_EQ(out_.Take(), CrLf(c.channel)) << c.item;
    client_->Disconnect();
  }
}

// The connection accounts for messages 0 to 3. A read adds two: the request's parameters before
// it, then the bytes that came back.
TEST_F(PlcTest, TracesEachReadAndItsBytes) {
  sim::Options options = At(Address(kAddresses, 6));
  options.counters[12] = {0x01, 0x2C};
  sim::Simulator plc(options);
  ASSERT_TRUE(plc.Start());
  settings_.address = Address(kAddresses, 6);
  ASSERT_TRUE(Connect());
  Read("* Z12:Pieces;pcs");
  const std::vector<std::string> trace = TraceMessages();
  ASSERT_EQ(trace.size(), 6u);
  EXPECT_EQ(trace[4], "Set Start=12, Items=1, Size=2");
  EXPECT_EQ(trace[5], "DMP 01 2C  .. .. .. .. .. .. .. .. .. .. .. ..");
}

// The error takes the failed counter's place in the output, and the third read still succeeds over
// the same connection.
TEST_F(PlcTest, FailedReadInTheMiddleLeavesTheOthers) {
  sim::Options options = At(Address(kAddresses, 7));
  options.counters = {{1, {0x00, 0x01}}, {2, {0x00, 0x02}}, {3, {0x00, 0x03}}};
  // Counter 2 holds a value as well, so the error comes from this setting and not from a counter
  // that is absent.
  options.failing = {2};
  sim::Simulator plc(options);
  ASSERT_TRUE(plc.Start());
  settings_.address = Address(kAddresses, 7);
  UseDialect(OutputDialect::ConText);
  ASSERT_TRUE(Connect());
  for (const char* item : {"* Z1:A", "* Z2:B", "* Z3:C"}) Read(item);
  EXPECT_EQ(out_.Take(),
            CrLf({"ConText.Z1_A 1, <Z1:A (Value)>", "# Error: Z-Read: SPS CPU : Item not available",
                  "ConText.Z3_C 3, <Z3:C (Value)>"}));
}

TEST_F(PlcTest, InvalidBcdReadingIsAnErrorNotAStaleValue) {
  sim::Options options = At(Address(kAddresses, 8));
  // In 0A F5 the digits that count are A, F and 5, and two of them are beyond 9. Z1 is read first
  // and gives 123, the value that would show up if an old result were reused for Z3.
  options.counters = {{1, {0x01, 0x23}}, {3, {0x0A, 0xF5}}};
  sim::Simulator plc(options);
  ASSERT_TRUE(plc.Start());
  settings_.address = Address(kAddresses, 8);
  UseDialect(OutputDialect::ConText);
  ASSERT_TRUE(Connect());
  Read("* Z1:Lot;Bcd");
  Read("* Z3:Good parts;pcs;Bcd");
  EXPECT_EQ(out_.Take(), CrLf({"ConText.Z1_Lot 123, <Z1:Lot (Bcd)>",
                               "# Error: Z3:Good parts: BCD value invalid (0A F5)"}));
  EXPECT_EQ(TraceMessages().back(), "SPS Z3:Good parts: BCD value invalid (0A F5)");
}

TEST_F(PlcTest, CounterNumbersTheProtocolCannotCarryAreRefused) {
  sim::Options options = At(Address(kAddresses, 9));
  // Counter 48 exists so that a number cut to 24 bits would find a value: 16777264 is 0x1000030,
  // whose low 24 bits are 0x30, or 48. 0xFFFFFF is the highest number that fits.
  options.counters = {{48, {0x00, 0x30}}, {0xFFFFFF, {0x00, 0x07}}};
  sim::Simulator plc(options);
  ASSERT_TRUE(plc.Start());
  settings_.address = Address(kAddresses, 9);
  UseDialect(OutputDialect::ConText);
  ASSERT_TRUE(Connect());
  // Beyond 32 bits too: 2^31 + 48 and 2^32 + 48 would wrap to 48 as well.
  const char* items[] = {
      "* Z16777264:Wraps to 48",    "* Z16777216:One past",          "* Z-1:Negative",
      "* Z$FFFFFFFF:Minus one",     "* Z2147483696:2^31 + 48",       "* Z4294967344:2^32 + 48",
      "* Z99999999999999999999:20", "* Z0x100000030:Nine hex digits"};
  for (const char* item : items) Read(item);
  const std::string refused = "# Error: Z-Read: SPS CLI : invalid param(s) supplied";
  EXPECT_EQ(out_.Take(), CrLf(std::vector<std::string>(std::size(items), refused)));
  // The refusals happen on the client's side; a wrapped number sent to the simulator would have
  // raised this count.
  EXPECT_EQ(plc.ReadCount(), 0) << "nothing was sent";
  // The trace shows each number as converted, one beyond 32 bits as written.
  std::vector<std::string> starts;
  // Keeps only the lines that show a read's parameters and passes over those of the connection and
  // the errors.
  for (const std::string& message : TraceMessages()) {
    if (message.starts_with("Set ")) starts.push_back(message);
  }
  EXPECT_EQ(starts, (std::vector<std::string>{
                        "Set Start=16777264, Items=1, Size=2", "Set Start=16777216, Items=1, Size=2",
                        "Set Start=-1, Items=1, Size=2", "Set Start=-1, Items=1, Size=2",
                        "Set Start=2147483696, Items=1, Size=2", "Set Start=4294967344, Items=1, Size=2",
                        "Set Start=99999999999999999999, Items=1, Size=2",
                        "Set Start=0x100000030, Items=1, Size=2"}));
  // The limit itself is still read, and over the same connection, so the refusals before it did no
  // harm to the link.
  Read("* Z16777215:Last");
  EXPECT_EQ(out_.Take(), CrLf({"ConText.Z16777215_Last 7, <Z16777215:Last (Value)>"}));
}

// Here the text up to the colon is no number at all, or there is no colon, and the exception
// leaves through Read. A number that is merely too large, as in the test above, becomes an error
// record instead. The client is never connected: the conversion fails before that matters.
TEST_F(PlcTest, CounterNumberThatIsNoNumberIsNotCaught) {
  for (const char* line :
       {"* Z12 Oven", "* Z1", "* Z12x:Letters", "* Z1 2:Blank", "* Z99999999999 :Blank after"})
    EXPECT_THROW(Read(line), ConversionError) << line;
}

#ifdef _WIN32
TEST_F(PlcTest, RetryLetsPendingWindowMessagesThrough) {
  // A message waiting in the thread's queue when the retry pause ends is
  // dispatched before the second attempt.
  MSG message;
  PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);  // makes sure the thread has a queue
  // PostThreadMessageA fails for a thread without a message queue, hence the peek before it.
  ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), WM_APP + 7, 0, 0));
  settings_.address = Address(kAddresses, 10);  // nothing listens: the retry is taken
  EXPECT_FALSE(Connect());
  // Looks for this one message number only; finding none means the pause has taken it out of the
  // queue.
  EXPECT_FALSE(PeekMessageA(&message, nullptr, WM_APP + 7, WM_APP + 7, PM_NOREMOVE));
  EXPECT_EQ(TraceMessages()[1], "SPS Connection failed - Retry");
}
#endif

TEST_F(PlcTest, TimeoutBoundsAConnectThatIsNeverAnswered) {
  // Snap7's own bound on the TCP connect is 750 ms; the profile's timeout
  // replaces it, lower and higher (the Windows build's patched connect too).
  // A busy machine only makes a wait longer: the higher bound is checked from
  // below, the lowest one the profile may give against Snap7's own, with more
  // than half a second to spare. Either way one attempt fails with the record
  // of a peer that never answered.
  const struct {
    std::int32_t timeoutMs;
    double atLeast;
    double below;
  } cases[] = {{100, 0.0, 0.75}, {1500, 1.4, 1e9}};
  testing_support::FullListener listener(Address(kAddresses, 11));
  ASSERT_TRUE(listener.Listening());
  settings_.address = Address(kAddresses, 11);
  settings_.kind = PlcKind::Logo;  // one attempt, no retry pause
  for (const auto& c : cases) {
    settings_.timeoutMs = c.timeoutMs;
    Snap7Connection client;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ConnectPlc(client, settings_, *report_));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, c.atLeast) << c.timeoutMs;
    EXPECT_LT(seconds, c.below) << c.timeoutMs;
    EXPECT_EQ(out_.Take(),
              CrLf({"<Error>1</Error>", "<Text>Unit Connection: SPS TCP : Unreachable peer</Text>", ""}));
  }
  EXPECT_EQ(TraceMessages(), (std::vector<std::string>(2, "SPS Unit Connection --> SPS TCP : Unreachable peer")));
}

namespace {

// The readings of a run as lines: "<name> <value>[ <text>]" for a channel,
// "<name> = <text>" for a text, an error record's text.
class ReadingLines final : public ReadingSink {
 public:
  void Channel(const ChannelReading& r) override {
    lines.push_back(r.item->name + " " + FormatValue(r.value) + (r.text.empty() ? "" : " " + r.text));
  }
  void Text(const TextReading& r) override { lines.push_back(r.item->name + " = " + r.text); }
  void Error(const ErrorRecord& r) override { lines.push_back(r.Text()); }
  void Abort(std::string_view message) override { lines.emplace_back(message); }

  std::vector<std::string> lines;
};

void Put(std::vector<std::uint8_t>& block, std::size_t at, std::initializer_list<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
}

}  // namespace

TEST_F(PlcTest, LongTextsReadWholeInPiecesCombinedAndOneByOne) {
  // At a PDU of 240 a reply carries 221 bytes: the STRING[254] at byte 2
  // crosses a request's end among small values, the WSTRING[16382] at byte
  // 300 takes 149 pieces (split inside its UTF-16 units, and after it a byte
  // that joins its last piece). Snap7 splits the reads of one item per
  // request itself.
  std::vector<std::uint8_t> block(33069, 0);
  Put(block, 0, {0x12, 0x34});
  Put(block, 2, {254, 254});
  std::string recipe;
  for (std::size_t i = 0; i < 31; ++i) {
    Put(block, 4 + 8 * i, {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0x80, ' '});  // Windows-1252
    recipe += "Gr\u00FC\u00DFe \u20AC ";
  }
  Put(block, 252, {'G', 'r', 0xFC, 0xDF, 'e', '!'});
  recipe += "Gr\u00FC\u00DFe!";
  Put(block, 258, {0xAB, 0xCD});
  Put(block, 260, {0x07, 0xE8, 5, 17, 6, 8, 30, 0, 0x0E, 0xE6, 0xB2, 0x80});  // DTL 2024-05-17T08:30:00.250
  Put(block, 300, {0x3F, 0xFE, 0x3F, 0xFE});
  const std::uint16_t units[] = {'G', 'r', 0xFC, 0xDF, 'e', ' ', 0xD83D, 0xDE00, ' '};
  std::string text;
  for (std::size_t i = 0; i < 16382; ++i) {
    const std::uint16_t unit = units[i % std::size(units)];
    Put(block, 304 + 2 * i, {static_cast<std::uint8_t>(unit >> 8), static_cast<std::uint8_t>(unit)});
  }
  for (std::size_t i = 0; i < 16382 / std::size(units); ++i) text += "Gr\u00FC\u00DFe \U0001F600 ";
  text += "Gr";
  Put(block, 33068, {0x7E});

  std::vector<Item> items;
  for (const char* line :
       {"* DB20.DBW0:Before", "* DB20.DBB2:Recipe;;String", "* DB20.DBW258:Between",
        "* DB20.DBB260:Batch end;;DTL", "* DB20.DBB300:Long;;WString[16382]", "* DB20.DBB33068:After",
        "* DB20.DBB32840:Cut;;String", "* DB20.DBB2097144:Last;;LReal", "* DB20.DBB2097145:Past;;LReal"})
    items.push_back(ParseItemLine(line));
  const PlcClock clock{{2024, 5, 17, 9, 30, 0}, 250, std::nullopt};
  // DBW258 fails: the range it shares with the STRING's last piece and the
  // DTL fails as a whole, and each of them is read again, the STRING whole.
  // The STRING at 32840 runs past the block in its second piece: it has that
  // piece's code. The last byte the protocol addresses is asked for, one
  // more is not.
  const std::vector<std::string> expected = {"DB20.DBW0:Before 4660",
                                             "DB20.DBB2:Recipe = " + recipe,
                                             "DB20.DBW258-Read: SPS CPU : Item not available",
                                             "DB20.DBB260:Batch end 3600.000 2024-05-17T08:30:00.250",
                                             "DB20.DBB300:Long = " + text,
                                             "DB20.DBB33068:After 126",
                                             "DB20.DBB32840-Read: SPS CPU : Address out of range",
                                             "DB20.DBB2097144-Read: SPS CPU : Address out of range",
                                             "DB20.DBB2097145-Read: SPS CLI : invalid param(s) supplied"};
  // A PLC that takes one item per request refuses the first request of
  // several after first pieces of both STRINGs came alone: each is read
  // again whole.
  for (const bool singleItemOnly : {false, true}) {
    sim::Options options = At(Address(kAddresses, 12));
    options.pduLength = 240;
    options.singleItemOnly = singleItemOnly;
    options.dataBlocks[20] = block;
    options.failingBytes = {{sim::Area::kDataBlock, 20, 258}};
    sim::Simulator plc(options);
    ASSERT_TRUE(plc.Start()) << plc.Error();
    settings_.address = Address(kAddresses, 12);
    ASSERT_TRUE(Connect());
    for (const RequestMode mode : {RequestMode::Combined, RequestMode::Single}) {
      ReadingLines readings;
      ReadItems(*client_, items, mode, clock, PlcReport{trace_, readings});
      EXPECT_EQ(readings.lines, expected)
          << static_cast<int>(mode) << (singleItemOnly ? ", one item per request" : "");
    }
    client_->Disconnect();
  }
  // Each item traced once a run, the whole WSTRING in one line; a combined
  // request refused by the second PLC alone.
  std::vector<std::string> sets;
  int refused = 0;
  for (const std::string& message : TraceMessages()) {
    if (message.starts_with("Set DB20.DBB300")) sets.push_back(message);
    if (message.starts_with("DMP 3F FE 3F FE 00 47 00 72")) {
      EXPECT_EQ(message.size(), 4 + 3 * 32768u);
    }
    if (message.starts_with("SPS Combined read refused")) ++refused;
  }
  EXPECT_EQ(sets, std::vector<std::string>(4, "Set DB20.DBB300, Items=1, Size=32768"));
  EXPECT_EQ(refused, 1);
}

TEST_F(PlcTest, TheRunsClockKeepsItsMilliseconds) {
  // For the ages of the stamps the PLC holds: 08:30:15.253.
  testing_support::HostilePeer peer(Address(kAddresses, 13), [](const testing_support::PeerRequest& request) {
    using Kind = testing_support::PeerRequest::Kind;
    if (request.kind == Kind::Negotiation)
      return testing_support::PeerReply{testing_support::NegotiationReply(request)};
    return testing_support::PeerReply{
        testing_support::ClockReply(request, "\x26\x05\x17\x08\x30\x15\x25\x31")};
  });
  ASSERT_TRUE(peer.Listening());
  ASSERT_TRUE(client_->ConnectByRackAndSlot(Address(kAddresses, 13), 0, 2).Ok());
  const std::optional<PlcClock> clock = ReadClock(*client_, *report_);
  ASSERT_TRUE(clock);
  EXPECT_EQ(clock->time, (DateTime{2026, 5, 17, 8, 30, 15}));
  EXPECT_EQ(clock->milliseconds, 253);
}

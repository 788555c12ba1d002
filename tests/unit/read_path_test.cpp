// read_path_test.cpp -- whole runs on a scripted PLC connection, in-process:
// the requests the read path makes, what it does with every kind of
// failure, the health reads, the clock, and the run's summary.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "output/sink.h"
#include "run/run.h"
#include "support/scripted_plc.h"

using namespace tolvimark;

using testing_support::Bytes;
using testing_support::Failed;
using testing_support::PlcScript;
using testing_support::ScriptedConnector;

namespace {

// Builds a profile for the scripted S7-1500: the connection lines first, then extra header lines,
// then the items. Both arguments go in as they are, so each line in them must bring its own \r\n
// or it runs into the next one.
std::string Profile(const std::string& items, const std::string& extra = {}) {
  return "IP-Addr....: 10.0.0.1\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: S7-1500\r\n"
         "SPS-Profile: Line3\r\nDescription: Line 3\r\n" +
         extra + items;
}

// What a test can look at after a run: the written document, the trace text, and the result with
// its summary and exit status. The text of the error sink is not kept.
struct Outcome {
  std::string document;
  std::string trace;
  RunResult result;
};

// One run of the profile in the JSON dialect, on the scripted PLC.
Outcome RunOn(PlcScript& script, const std::string& profile, OutputDialect dialect = OutputDialect::Json) {
  RunRequest request;
  request.dialect = dialect;
  request.arguments = {"Line3.prf", "Slct=All"};
  request.profileText = profile;
  Outcome outcome;
  // The trace goes straight into the outcome, so outcome must be declared before Run is called and
  // stay in place until it returns.
  request.traceText = &outcome.trace;
  StringSink out;
  StringSink errors;
  // The script goes in by reference and the run records its calls there, so a test can inspect
  // script.calls and script.connections afterwards. Calls add up when one script serves two runs.
  outcome.result = Run(request, out, errors, ScriptedConnector(script));
  outcome.document = out.Take();
  return outcome;
}

// The calls that read the PLC's memory, in order.
std::vector<std::string> Reads(const PlcScript& script) {
  std::vector<std::string> reads;
  // Keeps Read, ReadCombined and ReadStatusList calls; Prepare, Connect and Disconnect fall out by
  // their prefix. ReadClock shares the prefix and is excluded by name, so the expected lists need
  // not mention the clock.
  std::copy_if(script.calls.begin(), script.calls.end(), std::back_inserter(reads),
               [](const std::string& call) { return call.starts_with("Read") && call != "ReadClock"; });
  return reads;
}

// Comparing names instead of enum values lets a failed expectation print which kinds came instead.
std::vector<std::string> Names(const std::vector<ErrorKind>& kinds) {
  std::vector<std::string> names;
  for (const ErrorKind kind : kinds) names.emplace_back(ErrorKindName(kind));
  return names;
}

// Finds the message as the tail of a trace line: a space must stand before it and the line must
// end right after it. A message cut short at its end therefore does not match, while whatever the
// trace puts before the space is left open.
bool Traced(const Outcome& outcome, const std::string& message) {
  return outcome.trace.find(" " + message + "\r\n") != std::string::npos;
}

// A PLC with counters 1 and 2 at 300 and 7, DB10 from byte 0 holding 0x1234
// and the REAL 1.5, merker byte 4 with bit 1 set.
PlcScript Line3Plc() {
  PlcScript script;
  // A counter takes two bytes, so counter 1 starts at byte 2: 0x012C is 300, and 0x0007 after it
  // is counter 2. Bytes takes the size, the offset of the data, and the data.
  script.memory[{PlcArea::Counters, 0}] = Bytes(32, 2, {0x01, 0x2C, 0x00, 0x07});
  // Big-endian, as the PLC stores it: bytes 0 and 1 are the word 0x1234, bytes 2 to 5 are
  // 0x3FC00000, the REAL 1.5.
  script.memory[{PlcArea::DataBlock, 10}] = Bytes(64, 0, {0x12, 0x34, 0x3F, 0xC0, 0x00, 0x00});
  script.memory[{PlcArea::Merkers, 0}] = Bytes(16, 4, {0x02});
  return script;
}

// Five items in three areas. The two counters are neighbours, and so are DBW0 (bytes 0 and 1) and
// DBD2 (bytes 2 to 5), which gives the combined read something to merge.
const std::string kLine3Items =
    "* Z1:Pieces;pcs\r\n* Z2:Rejects;pcs\r\n* DB10.DBW0:Word\r\n* DB10.DBD2:Level;l;Real\r\n* M4.1:Run\r\n";

// The channels kLine3Items yields on Line3Plc, in profile order; a change to either of those must
// be made here too. 0x1234 reads as 4660, bit 1 of 0x02 as 1, and an item without a unit of its
// own shows the unit Value.
const std::string kLine3Channels =
    "{\"name\":\"Z1:Pieces\",\"value\":300,\"unit\":\"pcs\"},{\"name\":\"Z2:Rejects\",\"value\":7,\"unit\":\"pcs\"},"
    "{\"name\":\"DB10.DBW0:Word\",\"value\":4660,\"unit\":\"Value\"},"
    "{\"name\":\"DB10.DBD2:Level\",\"value\":1.5,\"unit\":\"l\"},{\"name\":\"M4.1:Run\",\"value\":1,\"unit\":\"Value\"}";

}  // namespace

TEST(ReadPath, CombinedRequestsMergeNeighboursOfOneAreaIntoOneRequest) {
  PlcScript script = Line3Plc();
  const Outcome run = RunOn(script, Profile(kLine3Items));
  EXPECT_EQ(run.document, "{\"ok\":true,\"state\":\"ok\",\"description\":\"(SPS) Line 3: Counter-Values for "
                          "Slct=All\",\"channels\":[" + kLine3Channels + "],\"errors\":[]}\r\n");
  // Each range is area, start and amount: two counters from 1, six bytes of DB10 from 0 (a word of
  // 2 and a REAL of 4), one merker byte from 4.
  EXPECT_EQ(Reads(script), std::vector<std::string>{"ReadCombined Z 1 2, DB10 0 6, M 4 1"});
  EXPECT_EQ(script.calls.front(), "Prepare type 1");
  EXPECT_EQ(script.calls.back(), "Disconnect");
  EXPECT_EQ(script.connections, 0) << "the connection is gone with the run";
  EXPECT_TRUE(run.result.summary.Clean());
}

// Two independent ways into the same path, a profile line and a small negotiated PDU. Both must
// give the channels of the combined read, with five requests where one would have served.
TEST(ReadPath, OneRequestPerValueWhenTheProfileAsksOrThePduIsTooSmall) {
  const struct {
    const char* what;
    std::string extra;
    int pdu;
  } cases[] = {{"SPS-Request: Single", "SPS-Request: Single\r\n", 240}, {"a PDU of 21 bytes", "", 21}};
  for (const auto& c : cases) {
    PlcScript script = Line3Plc();
    script.pdu.negotiated = c.pdu;
    const Outcome run = RunOn(script, Profile(kLine3Items, c.extra));
    EXPECT_NE(run.document.find(kLine3Channels), std::string::npos) << c.what << run.document;
    EXPECT_EQ(Reads(script), (std::vector<std::string>{"Read Z 1 1", "Read Z 2 1", "Read DB10 0 2",
                                                       "Read DB10 2 4", "Read M 4 1"}))
        << c.what;
  }
}

TEST(ReadPath, RefusedCombinedRequestFallsBackToOneValuePerRequest) {
  PlcScript script = Line3Plc();
  // The failure is not marked as one at the connection, so the run may go on asking. With that
  // mark it would end all reading, as in FailureAtTheConnectionEndsReadingForEveryLaterItem.
  script.combinedResult = Failed(ErrorKind::PlcError, "SPS CLI : function not available");
  const Outcome run = RunOn(script, Profile(kLine3Items));
  EXPECT_NE(run.document.find(kLine3Channels), std::string::npos) << run.document;
  // The refused request stays in the list as the first call; the five single reads follow it in
  // profile order.
  EXPECT_EQ(Reads(script), (std::vector<std::string>{"ReadCombined Z 1 2, DB10 0 6, M 4 1", "Read Z 1 1",
                                                     "Read Z 2 1", "Read DB10 0 2", "Read DB10 2 4",
                                                     "Read M 4 1"}));
  EXPECT_TRUE(Traced(run, "SPS Combined read refused --> SPS CLI : function not available, reading one item per "
                          "request"));
  EXPECT_TRUE(run.result.summary.Clean()) << "the refusal is no error of the run";
}

TEST(ReadPath, RangeThatFailsAsAWholeIsReadAgainValueByValue) {
  PlcScript script = Line3Plc();
  // The key is area, block and byte. Any request whose range covers byte 4 of DB10 fails, so the
  // merged range of bytes 0 to 7 fails although two of its three words are readable.
  script.failures[{PlcArea::DataBlock, 10, 4}] = Failed(ErrorKind::AddressOutOfRange, "SPS CPU : Address out of range");
  const Outcome run = RunOn(script, Profile("* DB10.DBW0:A\r\n* DB10.DBW4:B\r\n* DB10.DBW6:C\r\n"));
  // Bytes 2 and 3 belong to no item but are read along, which joins the three words into one range
  // of 8 bytes. The second request asks for the words as ranges of their own, still in one
  // request, so the bad one fails alone.
  EXPECT_EQ(Reads(script), (std::vector<std::string>{"ReadCombined DB10 0 8",
                                                     "ReadCombined DB10 0 2, DB10 4 2, DB10 6 2"}));
  EXPECT_EQ(run.document,
            "{\"ok\":false,\"state\":\"warning\",\"channels\":[{\"name\":\"DB10.DBW0:A\",\"value\":4660,\"unit\":"
            "\"Value\"},{\"name\":\"DB10.DBW6:C\",\"value\":0,\"unit\":\"Value\"}],\"errors\":[{\"text\":\"DB10.DBW4-"
            "Read: SPS CPU : Address out of range\",\"channel\":\"DB10.DBW4:B\"}],\"hints\":[\"check offset and "
            "size; on an S7-1200/1500, switch off optimized block access for the block\"]}\r\n");
  EXPECT_EQ(Names(run.result.summary.errors), std::vector<std::string>{"AddressOutOfRange"});
  // An address error concerns one item and leaves the connection up, hence the state warning in
  // the document and not critical.
  EXPECT_TRUE(run.result.summary.connected);
}

// The failure sits on counter 2. One value per request, Z1 is read before it and keeps its 300;
// combined, Z1 travels in the failing request and is lost with the rest. That is why the records
// number five in one case and six in the other.
TEST(ReadPath, FailureAtTheConnectionEndsReadingForEveryLaterItem) {
  for (const bool single : {false, true}) {
    PlcScript script = Line3Plc();
    script.failures[{PlcArea::Counters, 0, 2}] =
        Failed(ErrorKind::ConnectionLost, "SPS TCP : Connection reset by peer", true);
    const Outcome run = RunOn(script, Profile(kLine3Items + "* CPU.State:CPU\r\n",
                                              single ? "SPS-Request: Single\r\n" : ""));
    SCOPED_TRACE(single ? "one value per request" : "combined");
    // Nothing is asked after the failure, the health lists included.
    const std::vector<std::string> reads = single ? std::vector<std::string>{"Read Z 1 1", "Read Z 2 1"}
                                                  : std::vector<std::string>{"ReadCombined Z 1 2, DB10 0 6, M 4 1"};
    EXPECT_EQ(Reads(script), reads);
    const std::string reset = "SPS TCP : Connection reset by peer";
    const std::string z1 = single ? "{\"name\":\"Z1:Pieces\",\"value\":300,\"unit\":\"pcs\"}" : "";
    std::string errors;
    // Each entry is the inside of an expected record without its reason and without the closing
    // quote. The null entry stands for Z1, which has no error when values are read singly.
    for (const char* record :
         {single ? nullptr : "Z-Read\",\"channel\":\"Z1:Pieces", "Z-Read\",\"channel\":\"Z2:Rejects",
          "DB10.DBW0-Read\",\"channel\":\"DB10.DBW0:Word", "DB10.DBD2-Read\",\"channel\":\"DB10.DBD2:Level",
          "M4.1-Read\",\"channel\":\"M4.1:Run", "CPU.State-Read\",\"channel\":\"CPU.State:CPU"}) {
      if (record == nullptr) continue;
      std::string text(record);
      // The first quote ends the text part, so the reason goes in before it: Z-Read becomes
      // Z-Read: SPS TCP : Connection reset by peer, and the channel part stays behind it.
      text.insert(text.find('"'), ": " + reset);
      errors += (errors.empty() ? "" : ",") + ("{\"text\":\"" + text + "\"}");
    }
    EXPECT_EQ(run.document, "{\"ok\":false,\"state\":\"critical\",\"channels\":[" + z1 + "],\"errors\":[" +
                                errors + "]}\r\n");
    EXPECT_FALSE(run.result.summary.connected);
    // Items that were never asked carry the kind of the failure that ended the reading, not a kind
    // of their own.
    const std::vector<ErrorKind> lost(single ? 5 : 6, ErrorKind::ConnectionLost);
    EXPECT_EQ(run.result.summary.errors, lost);
  }
}

// 16777216 is 2 to the 24th, one more than a 24-bit address can hold, and merker byte 2097152
// begins at bit 16777216, past the same limit. Data block 0 is refused by its number. Each line
// gets its own record and the run still ends normally.
TEST(ReadPath, NumbersTheProtocolCannotCarryAreNeverSent) {
  PlcScript script = Line3Plc();
  const Outcome run = RunOn(script, Profile("* Z16777216:Big\r\n* DB0.DBB0:No block\r\n* MB2097152:Far\r\n"));
  EXPECT_EQ(Reads(script), std::vector<std::string>{}) << "none of them is sent";
  EXPECT_EQ(run.document,
            "{\"ok\":false,\"state\":\"warning\",\"channels\":[],\"errors\":["
            "{\"text\":\"Z-Read: SPS CLI : invalid param(s) supplied\",\"channel\":\"Z16777216:Big\"},"
            "{\"text\":\"DB0.DBB0-Read: SPS CLI : invalid param(s) supplied\",\"channel\":\"DB0.DBB0:No block\"},"
            "{\"text\":\"MB2097152-Read: SPS CLI : invalid param(s) supplied\",\"channel\":\"MB2097152:Far\"}]}\r\n");
  EXPECT_EQ(Names(run.result.summary.errors), (std::vector<std::string>{"OutOfRange", "OutOfRange", "OutOfRange"}));
}

TEST(ReadPath, ValueLongerThanAReplyComesInPiecesAndIsPutTogether) {
  PlcScript script;
  // An S7 string begins with two bytes, its capacity of 254 and its current length of 250; the
  // characters follow. With its full capacity it fills 256 bytes, so the word at byte 256 comes
  // directly after it.
  std::vector<std::uint8_t> text{254, 250};
  for (int i = 0; i < 250; ++i) text.push_back(static_cast<std::uint8_t>('a' + i % 26));
  script.memory[{PlcArea::DataBlock, 10}] = Bytes(300, 0, text);
  // The word is listed before the string although it lies behind it in memory: the requests follow
  // the addresses, not the order of the profile lines.
  const Outcome run = RunOn(script, Profile("* DB10.DBW256:After\r\n* DB10.DBB0:Name;;String[254]\r\n"));
  // A reply of 240 bytes carries 221: the string's 256 bytes in two pieces,
  // a request each, the word after them merged into the second.
  EXPECT_EQ(Reads(script), (std::vector<std::string>{"ReadCombined DB10 0 221", "ReadCombined DB10 221 37"}));
  // Only the 250 characters of the current length belong to the value; the four spare bytes of the
  // capacity are read but not shown.
  std::string expected;
  for (int i = 0; i < 250; ++i) expected += static_cast<char>('a' + i % 26);
  EXPECT_NE(run.document.find("{\"name\":\"DB10.DBB0:Name\",\"value\":\"" + expected + "\",\"unit\":\"\"}"), std::string::npos)
      << run.document;

  // A failed piece is the whole value's failure.
  script.calls.clear();
  // Byte 230 lies in the second piece, so the first one succeeds. Its characters must not appear
  // as a shortened value.
  script.failures[{PlcArea::DataBlock, 10, 230}] = Failed(ErrorKind::PartialData, "SPS CLI : Partial data read");
  const Outcome failed = RunOn(script, Profile("* DB10.DBB0:Name;;String[254]\r\n"));
  EXPECT_NE(failed.document.find("\"errors\":[{\"text\":\"DB10.DBB0-Read: SPS CLI : Partial data read\",\"channel\":"
                                 "\"DB10.DBB0:Name\"}]"),
            std::string::npos)
      << failed.document;
}

// A line with several faults reports one, the first in this order: the
// address not understood, more than one marker, a marker that does not fit,
// its length or count, a range that is none, a range on a text; then, when
// it is read, a number the protocol cannot carry, the read's failure, and
// last the value that is no value of its type. Each row has the faults of
// the rows after it and reports its own.
TEST(ReadPath, LineWithSeveralFaultsReportsTheFirstInAFixedOrder) {
  struct Row {
    const char* line;
    const char* record;
  };
  // DB70000 is a block number the protocol cannot carry, yet rows c to g report something else,
  // because that number is checked when the line is read and their faults are found before. Row h
  // has nothing wrong ahead of it and is the first to show the number's fault.
  const Row rows[] = {
      {"* DB10.DW4:a;;Real;Int;Warn=x", "DB10.DW4:a: address not understood"},
      {"* DB10.DBW4:b;;Real;Int;Warn=x", "DB10.DBW4:b: more than one type marker"},
      {"* DB70000.DBW4:c;;Real;Warn=x", "DB70000.DBW4:c: Real does not fit DB70000.DBW4"},
      {"* DB70000.DBB4:d;;String[300];Warn=x", "DB70000.DBB4:d: String length 300 out of range (1 to 254)"},
      {"* DB70000.DBD4:e;;Real[5000];Warn=x", "DB70000.DBD4:e: Real count 5000 out of range (1 to 4096)"},
      {"* DB70000.DBB4:f;;String[8];Warn=x", "DB70000.DBB4:f: invalid range Warn=x"},
      {"* DB70000.DBB4:g;;String[8];Warn=1", "DB70000.DBB4:g: ranges need a number"},
      {"* DB70000.DBB4:h;;DT", "DB70000.DBB4-Read: SPS CLI : invalid param(s) supplied"},
      {"* DB20.DBB4:i;;DT", "DB20.DBB4-Read: SPS CPU : Item not available"},
      {"* DB10.DBB8:j;;DT", "DB10.DBB8:j: DT value invalid (24 13 17 08 30 00 25 06)"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    PlcScript script = Line3Plc();
    // DB10 byte 8 on: a DT of month 13; DB20 is no block of this PLC.
    script.memory[{PlcArea::DataBlock, 10}] = Bytes(64, 8, {0x24, 0x13, 0x17, 0x08, 0x30, 0x00, 0x25, 0x06});
    const Outcome outcome = RunOn(script, Profile(std::string(row.line) + "\r\n"));
    // The quotes on both sides make the match exact: a record with anything added before or after
    // its text fails the row.
    EXPECT_NE(outcome.document.find("\"text\":\"" + std::string(row.record) + "\""), std::string::npos)
        << outcome.document;
    // The other faults of the line must stay silent; one line yields one record.
    EXPECT_EQ(outcome.result.summary.errors.size(), 1u);
  }
}

// Z2x is found bad when its turn comes, not before the run starts. The request therefore asks for
// counter 1 alone, its value is already in the document, and the run then ends with exit status 1.
TEST(ReadPath, CounterThatIsNoNumberEndsTheRunAtItsTurnAndNothingAfterItIsRead) {
  PlcScript script = Line3Plc();
  const Outcome run = RunOn(script, Profile("* Z1:Pieces;pcs\r\n* Z2x:Bad\r\n"), OutputDialect::Xml);
  EXPECT_EQ(Reads(script), std::vector<std::string>{"ReadCombined Z 1 1"});
  EXPECT_NE(run.document.find("<Value>300</Value>"), std::string::npos) << run.document;
  EXPECT_EQ(run.result.exitStatus, 1);
  EXPECT_TRUE(run.result.summary.failed);
  EXPECT_EQ(script.connections, 0) << "the connection is gone on the failure path too";
}

namespace {

// The CPU's lists: in RUN, the newest diagnostic entry (event 0x4302) of
// 2026-05-17 08:00:00, half an hour before the clock.
void AddHealthLists(PlcScript& script) {
  // One record of 20 bytes, keyed by list number and index. The clock half an hour later is the
  // script's own, so the age the tests expect is 1800 seconds.
  script.lists[{0x0424, 0}] = {20, 1, Bytes(20, 0, {0x43, 0x02, 0xFF, 0x08})};
  // The event number is the first two bytes, 0x4302 or 17154. The time is in the last eight, in
  // BCD: 26 05 17 for the date, then 08 00 00 for the time of day.
  script.lists[{0x00A0, 0}] = {20, 1, Bytes(20, 0, {0x43, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                     0x26, 0x05, 0x17, 0x08, 0x00, 0x00, 0x00, 0x01})};
}

// DiagEvent and DiagAge both come from the newest diagnostic entry, so three items need two lists.
const std::string kHealthItems = "* CPU.State:CPU\r\n* CPU.DiagEvent:Event\r\n* CPU.DiagAge:Age\r\n";

}  // namespace

TEST(HealthReads, OneReadPerListAndTheWholeBufferWhereTheNewestEntryIsRefused) {
  PlcScript script;
  AddHealthLists(script);
  const Outcome run = RunOn(script, Profile(kHealthItems));
  // 0x01A0 is not in the script: refused, and the whole buffer serves, once.
  EXPECT_EQ(Reads(script), (std::vector<std::string>{"ReadStatusList 0x0424 0", "ReadStatusList 0x01A0 1",
                                                     "ReadStatusList 0x00A0 0"}));
  EXPECT_TRUE(Traced(run, "SPS CPU.DiagEvent --> SPS CPU : Item not available, reading the whole buffer"));
  EXPECT_NE(run.document.find("{\"name\":\"CPU.State:CPU\",\"value\":1,\"unit\":\"\"},{\"name\":\"CPU.DiagEvent:"
                              "Event\",\"value\":17154,\"unit\":\"\"},{\"name\":\"CPU.DiagAge:Age\",\"value\":1800,"
                              "\"unit\":\"s\"}"),
            std::string::npos)
      << run.document;
  // The refused short read is no error of the run, since the whole buffer supplied both values.
  EXPECT_TRUE(run.result.summary.Clean());
}

// CPU.State is read before the failure and yields no error. The two diagnostic items share the one
// failed read, so each reports the timeout, and the fallback that follows a plain refusal is left
// out because the connection is gone.
TEST(HealthReads, NoWholeBufferAfterAFailureAtTheConnection) {
  PlcScript script;
  AddHealthLists(script);
  script.listFailures[{0x01A0, 1}] = Failed(ErrorKind::Timeout, "SPS TCP : Connection timed out", true);
  const Outcome run = RunOn(script, Profile(kHealthItems));
  EXPECT_EQ(Reads(script), (std::vector<std::string>{"ReadStatusList 0x0424 0", "ReadStatusList 0x01A0 1"}));
  EXPECT_EQ(run.trace.find("reading the whole buffer"), std::string::npos) << run.trace;
  EXPECT_EQ(Names(run.result.summary.errors), (std::vector<std::string>{"Timeout", "Timeout"}));
  EXPECT_FALSE(run.result.summary.connected);
}

// The clock is read ahead of the items, so a raise there leaves no memory read at all, but the
// connection is still closed. The abort text stands among the document's errors while the summary
// marks it with aborted and keeps its own error list empty.
TEST(Clock, ReadThatRaisesAbortsTheRunAndReadsNothingMore) {
  PlcScript script = Line3Plc();
  script.clockRaises = true;
  const Outcome run = RunOn(script, Profile(kLine3Items));
  EXPECT_EQ(Reads(script), std::vector<std::string>{});
  EXPECT_EQ(script.calls.back(), "Disconnect");
  EXPECT_EQ(run.document, "{\"ok\":false,\"state\":\"critical\",\"channels\":[],\"errors\":[{\"text\":\"Error 1008: "
                          "SPS Date/Time failed...\"}]}\r\n");
  EXPECT_TRUE(run.result.summary.aborted);
  EXPECT_TRUE(run.result.summary.errors.empty()) << "the abort is no error record";
}

// The failed clock read makes no record itself; the items that need the clock report it, here two
// of three. The diagnostic list is in the script, so DiagAge fails for want of the clock and not
// of the entry.
TEST(Clock, FailedReadLeavesTheClockUnknownAndTheRunGoesOn) {
  PlcScript script = Line3Plc();
  AddHealthLists(script);
  script.clockResult = Failed(ErrorKind::InvalidAnswer, "SPS CLI : invalid CPU answer");
  const Outcome run = RunOn(script, Profile("* Z1:Pieces;pcs\r\n* CPU.DiagAge:Age\r\n* CPU.ClockOffset:Offset\r\n"));
  // This is the date the trace prints when the clock is unknown, not a time the PLC gave.
  EXPECT_TRUE(Traced(run, "PDU Date/Time: 30.12.99 00:00"));
  EXPECT_NE(run.document.find("{\"name\":\"Z1:Pieces\",\"value\":300,\"unit\":\"pcs\"}"), std::string::npos);
  EXPECT_NE(run.document.find("{\"text\":\"CPU.DiagAge:Age: PLC clock unknown\",\"channel\":\"CPU.DiagAge:Age\"},"
                              "{\"text\":\"CPU.ClockOffset:Offset: PLC clock unknown\",\"channel\":\"CPU.ClockOffset:"
                              "Offset\"}"),
            std::string::npos)
      << run.document;
  EXPECT_EQ(Names(run.result.summary.errors), (std::vector<std::string>{"ClockUnknown", "ClockUnknown"}));
}

// A failed connect leaves one record without a channel, however many items the profile has, and no
// read is tried. The two rows show that the kind of the failure reaches the summary unchanged.
TEST(Connect, FailedConnectIsTheRunsOneRecordAndItsKind) {
  const struct {
    PlcResult failure;
    const char* record;
    const char* kind;
  } cases[] = {
      {Failed(ErrorKind::Unreachable, "SPS TCP : Connection refused", true), "SPS TCP : Connection refused",
       "Unreachable"},
      {Failed(ErrorKind::MalformedReply, "SPS ISO : Malformed reply", true), "SPS ISO : Malformed reply",
       "MalformedReply"},
  };
  for (const auto& c : cases) {
    PlcScript script = Line3Plc();
    // The first attempt does not connect: one retry, after the pause.
    script.connects = {c.failure, c.failure};
    const Outcome run = RunOn(script, "IP-Addr....: 10.0.0.1\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: "
                                      "LOGO!\r\nSPS-Local..: 10.00\r\nSPS-Remote.: 20.00\r\nSPS-Profile: Line3\r\n"
                                      "Description: Line 3\r\n* VW0:Level\r\n");
    // The script holds two failures, so a second attempt would be answered as well and show up in
    // this count.
    EXPECT_EQ(std::count_if(script.calls.begin(), script.calls.end(),
                            [](const std::string& call) { return call.starts_with("Connect"); }),
              1)
        << "a LOGO! connects once";
    EXPECT_NE(run.document.find(std::string("\"errors\":[{\"text\":\"Unit Connection: ") + c.record + "\"}]"),
              std::string::npos)
        << run.document;
    EXPECT_EQ(Names(run.result.summary.errors), std::vector<std::string>{c.kind});
    EXPECT_FALSE(run.result.summary.connected);
    EXPECT_EQ(Reads(script), std::vector<std::string>{});
  }
}

namespace {

// V memory from byte 0: VW0 holds 4660, VW2 22136.
PlcScript LogoPlc() {
  PlcScript script;
  // The LOGO! keeps its V memory in data block 1, so VW0 is read as bytes 0 and 1 of that block.
  // 0x5678 is 22136.
  script.memory[{PlcArea::DataBlock, 1}] = Bytes(4, 0, {0x12, 0x34, 0x56, 0x78});
  return script;
}

// The same two words for both ways of reading: without the Single line they are neighbours and
// merge into one range, with it each is a request of its own.
std::string LogoProfile(bool single) {
  return std::string("IP-Addr....: 10.0.0.1\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: LOGO!\r\n"
                     "SPS-Local..: 10.00\r\nSPS-Remote.: 20.00\r\nSPS-Profile: Line3\r\nDescription: Line 3\r\n") +
         (single ? "SPS-Request: Single\r\n" : "") + "* VW0:W\r\n* VW2:W2\r\n";
}

}  // namespace

// What a PLC that answers badly leaves in the document, once the client has
// turned its reply into a failure (the real client's checks of the replies
// themselves are held against a hostile peer on a socket, end to end): a
// failure of the reply is its item's alone, one at the connection every
// later item's, never asked.
TEST(ReadPath, EachKindOfFailedReplyReachesAsFarAsItsConnection) {
  const struct {
    const char* what;
    PlcResult failure;
    // Must agree with the failure's own connection mark, which the last expectation of the loop
    // reads from the result itself.
    bool laterItemsToo;
  } rows[] = {
      {"a value that claims more bytes than it carries",
       Failed(ErrorKind::InvalidDataSize, "SPS CLI : Invalid data size received"), false},
      {"fewer bytes than asked", Failed(ErrorKind::PartialData, "SPS CLI : Partial data read"), false},
      {"one value more than asked for", Failed(ErrorKind::InvalidAnswer, "SPS CLI : invalid CPU answer"), false},
      {"an answer to no request outstanding",
       Failed(ErrorKind::ConnectionLost, "SPS ISO : An error occurred during recv TCP : Connection timed out", true),
       true},
      {"a read answered with a negotiation reply", Failed(ErrorKind::MalformedReply, "SPS ISO : Malformed reply", true),
       true},
  };
  for (const bool single : {true, false}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(row.what) + (single ? ", one value per request" : ", combined"));
      PlcScript script = LogoPlc();
      // Set on byte 0, so it hits VW0 and any range that begins there, but not a request for VW2
      // alone. That is how VW2 can still be read after a failure of the reply.
      script.failures[{PlcArea::DataBlock, 1, 0}] = row.failure;
      // In a combined request VW0 and VW2 are one range: it fails as a
      // whole, and is read again value by value unless the connection failed.
      const Outcome run = RunOn(script, LogoProfile(single));
      const std::string vw0 = "{\"text\":\"VW0-Read: " + row.failure.Text() + "\",\"channel\":\"VW0:W\"}";
      const std::string vw2 = "{\"text\":\"VW2-Read: " + row.failure.Text() + "\",\"channel\":\"VW2:W2\"}";
      const std::string channels =
          row.laterItemsToo ? "" : "{\"name\":\"VW2:W2\",\"value\":22136,\"unit\":\"Value\"}";
      // Both ways of reading must leave the same document: for a failure of the reply VW0's record
      // and VW2's value, for one at the connection two records with the same reason and no
      // channel.
      const std::string errors = row.laterItemsToo ? vw0 + "," + vw2 : vw0;
      EXPECT_NE(run.document.find("\"channels\":[" + channels + "],\"errors\":[" + errors + "]"), std::string::npos)
          << run.document;
      // Two errors of the one kind when the connection failed, though the second item was never
      // asked for; otherwise one.
      EXPECT_EQ(run.result.summary.errors,
                std::vector<ErrorKind>(row.laterItemsToo ? 2 : 1, row.failure.Kind()));
      EXPECT_EQ(run.result.summary.connected, !row.failure.AtConnection());
    }
  }
}

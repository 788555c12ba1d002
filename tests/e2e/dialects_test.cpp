// dialects_test.cpp -- the executables of the dialects that write their
// document whole (Nagios, Prometheus, JSON: the rows of the table whose exit
// status is "document" or "plugin") as processes against the simulator: the
// same runs as for the line dialects, exit statuses, and every document
// through a parser: promtool, Python's json, and a parser of Nagios
// performance data of our own. A profile by its path in every dialect.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "e2e/plc_runs.h"
#include "platform/platform.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"
#include "support/documents.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

/* Nagios performance data, as the plugin guidelines write it:
   'label'=value[UOM][;warn;crit;min;max] entries separated by one blank, a
   label holding no "=" and a quote inside a quoted label doubled. */

struct PerformanceEntry {
  std::string label;
  std::string value;
  std::string unitOfMeasure;
};

std::optional<std::vector<PerformanceEntry>> ParsePerformanceData(std::string_view data) {
  static const std::regex kValue(R"((-?[0-9]+(\.[0-9]+)?)(s|ms|us|%|B|KB|MB|TB|c)?)");
  std::vector<PerformanceEntry> entries;
  while (!data.empty()) {
    PerformanceEntry entry;
    if (data.front() == '\'') {
      std::size_t at = 1;
      for (;; ++at) {
        if (at >= data.size()) return std::nullopt;  // unterminated
        if (data[at] != '\'') {
          entry.label += data[at];
        } else if (at + 1 < data.size() && data[at + 1] == '\'') {
          entry.label += '\'';
          ++at;
        } else {
          break;
        }
      }
      data.remove_prefix(at + 1);
    } else {
      const std::size_t end = data.find('=');
      if (end == std::string_view::npos) return std::nullopt;
      entry.label = data.substr(0, end);
      if (entry.label.find_first_of(" '") != std::string::npos) return std::nullopt;
      data.remove_prefix(end);
    }
    if (entry.label.find('=') != std::string::npos || !data.starts_with("=")) return std::nullopt;
    data.remove_prefix(1);
    const std::size_t end = data.find(' ');
    const std::string field(data.substr(0, end));
    std::smatch match;
    if (!std::regex_match(field, match, kValue)) return std::nullopt;
    entry.value = match[1];
    entry.unitOfMeasure = match[3];
    entries.push_back(entry);
    if (end == std::string_view::npos) break;
    data.remove_prefix(end + 1);
    if (data.empty()) return std::nullopt;  // a blank at the end
  }
  return entries;
}

// The Nagios output as a plugin's reader takes it: LF lines, the status word
// that matches the exit status, and performance data that parses into one
// entry per channel.
void ExpectNagiosOutput(const std::string& out, int exitCode, std::size_t channels) {
  static const std::regex kStatusLine(R"((OK|WARNING|CRITICAL|UNKNOWN) - ([^|]*?)(?: \| ([^|]*))?)");
  static constexpr const char* kWords[] = {"OK", "WARNING", "CRITICAL", "UNKNOWN"};
  ASSERT_TRUE(out.ends_with("\n")) << out;
  EXPECT_EQ(out.find('\r'), std::string::npos) << out;
  const std::string first = out.substr(0, out.find('\n'));
  std::smatch match;
  ASSERT_TRUE(std::regex_match(first, match, kStatusLine)) << first;
  ASSERT_TRUE(exitCode >= 0 && exitCode <= 3) << exitCode;
  EXPECT_EQ(match[1], kWords[exitCode]);
  const std::optional<std::vector<PerformanceEntry>> entries = ParsePerformanceData(match[3].str());
  ASSERT_TRUE(entries) << "performance data does not parse: " << match[3];
  EXPECT_EQ(entries->size(), channels) << first;
  EXPECT_EQ(match[3].matched, channels > 0) << first;
}

// Every document through the parser of the monitor that reads it.
void ExpectParses(OutputDialect dialect, const ProcessResult& run, std::size_t channels) {
  if (dialect == OutputDialect::Nagios) ExpectNagiosOutput(run.out, run.exitCode, channels);
  ExpectParsedAsItsDialect(dialect, run.out);
}

const std::string kDescription = "(SPS) Line 3 press shop: Counter-Values for Slct=All";

}  // namespace

TEST(Dialects, TypicalRunAsTheMonitorsReadIt) {
  Sandbox box;
  box.Write("Line3.prf", Header(Address(kAddresses, 0)) +
                             "* Z1:Pieces;pcs\r\n* Z12:Press strokes\r\n* T5:Pause\r\n* DB10.DBD4:Oven;\xb0"
                             "C;Real\r\n");
  sim::Options options = PlcAt(Address(kAddresses, 0));
  options.counters = {{1, {0x01, 0x42}}, {12, {0x01, 0x2C}}};
  options.timers = {{5, {0x21, 0x27}}};
  options.dataBlocks[10] = {0, 0, 0, 0, 0x41, 0xAC, 0x00, 0x00};
  auto plc = StartPlc(options);
  const ByDialect<std::string> documents = {
      {OutputDialect::Nagios,
       "OK - " + kDescription +
           " | 'Z1:Pieces'=322 'Z12:Press strokes'=300 'T5:Pause'=127000ms 'DB10.DBD4:Oven'=21.5\n"
           "Z1:Pieces = 322 pcs\nZ12:Press strokes = 300 Value\nT5:Pause = 127000 ms\n"
           "DB10.DBD4:Oven = 21.5 \xc2\xb0"
           "C\n"},
      {OutputDialect::Prometheus,
       GaugeHead("tolvimark_value") +
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"Z1:Pieces\",unit=\"pcs\"} 322\n"
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"Z12:Press "
           "strokes\",unit=\"Value\"} "
           "300\n"
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"T5:Pause\",unit=\"ms\"} 127000\n"
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD4:Oven\",unit=\"\xc2\xb0"
           "C\"} 21.5\n" +
           GaugeHead("tolvimark_up") + "tolvimark_up{profile=\"Line3.prf\",select=\"All\"} 1\n" +
           GaugeHead("tolvimark_errors") + "tolvimark_errors{profile=\"Line3.prf\",select=\"All\"} 0\n" +
           GaugeHead("tolvimark_description_info") +
           "tolvimark_description_info{profile=\"Line3.prf\",select=\"All\",text=\"" + kDescription +
           "\"} 1\n"},
      {OutputDialect::Json, "{\"ok\":true,\"state\":\"ok\",\"description\":\"" + kDescription +
                             "\",\"channels\":[{\"name\":\"Z1:Pieces\",\"value\":322,\"unit\":\"pcs\"},"
                             "{\"name\":\"Z12:Press strokes\",\"value\":300,\"unit\":\"Value\"},"
                             "{\"name\":\"T5:Pause\",\"value\":127000,\"unit\":\"ms\"},"
                             "{\"name\":\"DB10.DBD4:Oven\",\"value\":21.5,\"unit\":\"\xc2\xb0"
                             "C\"}],\"errors\":[]}\r\n"},
  };
  for (const DialectRow& dialect : WholeDocumentDialects()) {
    const std::string* expected = ExpectedFor(documents, dialect);
    if (expected == nullptr) continue;
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0) << dialect.executable;
    EXPECT_EQ(run.out, *expected) << dialect.executable;
    EXPECT_EQ(run.err, "") << dialect.executable;
    ExpectParses(dialect.dialect, run, 4);
  }
}

namespace {

// What an executable writes for a run, and its exit status.
struct Expected {
  int exitCode;
  std::string out;
};

// One run of the sensors that fails or cannot begin.
struct EndingRow {
  const char* what;
  std::string profile;  // none written when empty
  std::vector<std::string> arguments;
  std::size_t channels;  // in the Nagios performance data
  ByDialect<Expected> documents;
  bool holdTrace = false;
};

// A text with a path in it, as `dialect` writes it: Prometheus and JSON
// escape a backslash of a Windows path.
std::string PathAsWritten(std::string text, OutputDialect dialect) {
  if (dialect == OutputDialect::Prometheus || dialect == OutputDialect::Json) {
    for (std::size_t at = text.find('\\'); at != std::string::npos; at = text.find('\\', at + 2)) {
      text.insert(at, 1, '\\');
    }
  }
  return text;
}

// `text` with "{dir}" as the sandbox's directory and a path separator, as
// `dialect` writes that path.
std::string InBox(std::string text, const Sandbox& box, OutputDialect dialect) {
  const std::string dir = PathAsWritten(box.DirText() + std::string(platform::kPathSeparator), dialect);
  for (std::size_t at = text.find("{dir}"); at != std::string::npos;
       at = text.find("{dir}", at + dir.size())) {
    text.replace(at, 5, dir);
  }
  return text;
}

// Each row's run in every dialect that writes its document whole: the whole
// document and only that, and the exit status.
void ExpectEndings(const std::vector<EndingRow>& rows) {
  for (const EndingRow& row : rows) {
    Sandbox box;
    if (!row.profile.empty()) box.Write("Line3.prf", row.profile);
    platform::ExclusiveFile holder;
    if (row.holdTrace) {
      ASSERT_TRUE(holder.Create((box.Dir() / "Profiler.Trc").string()));
    }
    for (const DialectRow& dialect : WholeDocumentDialects()) {
      const Expected* expected = ExpectedFor(row.documents, dialect);
      if (expected == nullptr) continue;
      const ProcessResult run = RunSensorIn(box, dialect.executable, row.arguments);
      EXPECT_EQ(run.exitCode, expected->exitCode) << row.what << ", " << dialect.executable;
      EXPECT_EQ(run.out, InBox(expected->out, box, dialect.dialect))
          << row.what << ", " << dialect.executable;
      EXPECT_EQ(run.err, "") << row.what << ", " << dialect.executable;
      ExpectParses(dialect.dialect, run, row.channels);
    }
  }
}

}  // namespace

TEST(Dialects, FailuresDuringTheRunAndTheirExitStatuses) {
  const std::string address = Address(kAddresses, 1);
  auto plc = StartPlc(address, {{1, {0x00, 0x01}}, {7, {0x00, 0x07}}}, {2, 3});
  ExpectEndings({
      {"two counters fail alike, one reads",
       Header(address) + "* Z1:A;pcs\r\n* Z2:B;pcs\r\n* Z3:C;pcs\r\n",
       {"Line3.prf", "Slct=All"},
       1,
       {
           {OutputDialect::Nagios,
            {1, R"(WARNING - Z2:B: Z-Read: SPS CPU : Item not available (+1 more) | 'Z1:A'=1
Z1:A = 1 pcs
Z2:B: Z-Read: SPS CPU : Item not available
Z3:C: Z-Read: SPS CPU : Item not available
)"}},
           {OutputDialect::Prometheus,
            {0,
             GaugeHead("tolvimark_value") +
           R"(tolvimark_value{profile="Line3.prf",select="All",channel="Z1:A",unit="pcs"} 1)" "\n" +
       GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="All"} 2)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="All",channel="Z2:B",text="Z-Read: SPS CPU : Item not available"} 1)" "\n"
           R"(tolvimark_error_info{profile="Line3.prf",select="All",channel="Z3:C",text="Z-Read: SPS CPU : Item not available"} 1)" "\n"}},
           {OutputDialect::Json,
            {0,
             R"({"ok":false,"state":"warning","channels":[{"name":"Z1:A","value":1,"unit":"pcs"}],"errors":[{"text":"Z-Read: SPS CPU : Item not available","channel":"Z2:B"},{"text":"Z-Read: SPS CPU : Item not available","channel":"Z3:C"}]})"
             "\r\n"}},
       }},
      {"an address out of range and a timer",
       Header(address) + "* T0:Idle;ms\r\n* DB0.DBB0:No block\r\n",
       {"Line3.prf", "Slct=All"},
       1,
       {
           {OutputDialect::Nagios,
            {1,
             R"(WARNING - DB0.DBB0:No block: DB0.DBB0-Read: SPS CLI : invalid param(s) supplied | 'T0:Idle'=0ms
T0:Idle = 0 ms
DB0.DBB0:No block: DB0.DBB0-Read: SPS CLI : invalid param(s) supplied
)"}},
           {OutputDialect::Prometheus,
            {0,
             GaugeHead("tolvimark_value") +
           R"(tolvimark_value{profile="Line3.prf",select="All",channel="T0:Idle",unit="ms"} 0)" "\n" +
       GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="All",channel="DB0.DBB0:No block",text="DB0.DBB0-Read: SPS CLI : invalid param(s) supplied"} 1)" "\n"}},
           {OutputDialect::Json,
            {0,
             R"({"ok":false,"state":"warning","channels":[{"name":"T0:Idle","value":0,"unit":"ms"}],"errors":[{"text":"DB0.DBB0-Read: SPS CLI : invalid param(s) supplied","channel":"DB0.DBB0:No block"}]})"
             "\r\n"}},
       }},
      {"no item selected",
       Header(address) + "* Z1:A;pcs\r\n",
       {"Line3.prf", "Slct="},
       0,
       {
           {OutputDialect::Nagios, {0, "OK - (SPS) Line 3 press shop: Counter-Values for Slct=\n"}},
           {OutputDialect::Prometheus,
            {0,
             GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select=""} 1)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select=""} 0)" "\n" +
       GaugeHead("tolvimark_description_info") +
           R"(tolvimark_description_info{profile="Line3.prf",select="",text="(SPS) Line 3 press shop: Counter-Values for Slct="} 1)" "\n"}},
           {OutputDialect::Json,
            {0,
             R"({"ok":true,"state":"ok","description":"(SPS) Line 3 press shop: Counter-Values for Slct=","channels":[],"errors":[]})"
             "\r\n"}},
       }},
      {"connection refused",
       Header(Address(kAddresses, 2)) + "* Z1:A;pcs\r\n",  // nothing listens there
       {"Line3.prf", "Slct=All"},
       0,
       {
           {OutputDialect::Nagios, {2, R"(CRITICAL - Unit Connection: SPS TCP : Connection refused
Unit Connection: SPS TCP : Connection refused
hint: check the address, the port (102 unless SPS-Port...: says otherwise) and the firewall between probe and PLC
)"}},
           {OutputDialect::Prometheus,
            {0,
             GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="All"} 0)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="All",text="Unit Connection: SPS TCP : Connection refused"} 1)" "\n"}},
           {OutputDialect::Json,
            {0,
             R"({"ok":false,"state":"critical","channels":[],"errors":[{"text":"Unit Connection: SPS TCP : Connection refused"}],"hints":["check the address, the port (102 unless SPS-Port...: says otherwise) and the firewall between probe and PLC"]})"
             "\r\n"}},
       }},
  });
}

TEST(Dialects, AStartupErrorIsAWholeDocumentAndItsExitStatus) {
  // An item line is read once the connection stands: a PLC answers.
  const std::string address = Address(kAddresses, 5);
  auto plc = StartPlc(address, {{1, {0x00, 0x01}}, {7, {0x00, 0x07}}}, {2, 3});
  ExpectEndings({
      {"profile missing",
       "",
       {"Missing.prf", "Slct=All", "Profiler.Prf"},
       0,
       {
           {OutputDialect::Nagios, {3, R"(UNKNOWN - Error 1006: Profile {dir}Missing.prf missing...
Error 1006: Profile {dir}Missing.prf missing...
)"}},
           {OutputDialect::Prometheus,
            {0,
             GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Missing.prf",select="All"} 0)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Missing.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Missing.prf",select="All",text="Error 1006: Profile {dir}Missing.prf missing..."} 1)" "\n"}},
           {OutputDialect::Json,
            {0,
             R"({"ok":false,"state":"unknown","channels":[],"errors":[{"text":"Error 1006: Profile {dir}Missing.prf missing..."}]})"
             "\r\n"}},
       }},
      {"profile parameters missing",
       "IP-Addr....: " + address + "\r\nSPS-Rack...: 0\r\n",
       {"Line3.prf", "Slct=All"},
       0,
       {
           {OutputDialect::Nagios, {3, R"(UNKNOWN - Error 1007: Profile Parameters invalid...
Error 1007: Profile Parameters invalid...
)"}},
           {OutputDialect::Prometheus,
            {0,
             GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="All"} 0)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="All",text="Error 1007: Profile Parameters invalid..."} 1)" "\n"}},
           {OutputDialect::Json,
            {0,
             R"({"ok":false,"state":"unknown","channels":[],"errors":[{"text":"Error 1007: Profile Parameters invalid..."}]})"
             "\r\n"}},
       }},
      {"trace file held by another run",
       Header(address),
       {"Line3.prf", "Profiler.Prf"},
       0,
       {
           {OutputDialect::Nagios, {3, R"(UNKNOWN - * Trace-File failed...
* Trace-File failed...
)"}},
           {OutputDialect::Prometheus,
            {0,
             GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select=""} 0)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select=""} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="",text="* Trace-File failed..."} 1)" "\n"}},
           {OutputDialect::Json,
            {0, R"({"ok":false,"state":"unknown","channels":[],"errors":[{"text":"* Trace-File failed..."}]})"
                "\r\n"}},
       },
       true},
      // A run that cannot go on still writes its whole document, and only that.
      {"a malformed slot",
       "IP-Addr....: " + address + "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2x\r\n",
       {"Line3.prf"},
       0,
       {
           {OutputDialect::Nagios, {3, R"(UNKNOWN - '2x' is not a valid integer value
'2x' is not a valid integer value
)"}},
           {OutputDialect::Prometheus,
            {0,
             GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select=""} 0)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select=""} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="",text="'2x' is not a valid integer value"} 1)" "\n"}},
           {OutputDialect::Json,
            {0,
             R"({"ok":false,"state":"unknown","channels":[],"errors":[{"text":"'2x' is not a valid integer value"}]})"
             "\r\n"}},
       }},
      {"a counter without its colon",
       Header(address) + "* Z1:A\r\n* Z7:B\r\n* Z12 Oven\r\n",
       {"Line3.prf", "Slct=Z"},
       0,
       {
           {OutputDialect::Nagios,
            {3,
             R"(UNKNOWN - item line "* Z12 Oven": '' is not a valid integer value (no ":" after the number?)
item line "* Z12 Oven": '' is not a valid integer value (no ":" after the number?)
)"}},
           {OutputDialect::Prometheus,
            {0,
             GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="Z"} 0)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="Z"} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"doc(tolvimark_error_info{profile="Line3.prf",select="Z",text="item line \"* Z12 Oven\": '' is not a valid integer value (no \":\" after the number?)"} 1)doc" "\n"}},
           {OutputDialect::Json,
            {0,
             R"doc({"ok":false,"state":"unknown","channels":[],"errors":[{"text":"item line \"* Z12 Oven\": '' is not a valid integer value (no \":\" after the number?)"}]})doc"
             "\r\n"}},
       }},
  });
}

TEST(Dialects, EightBitAndUtf8TextsBothComeOutAsUtf8) {
  Sandbox box;
  // The degree sign as one byte (Windows-1252, as a profile written on the
  // probe holds it) and as UTF-8; a description in Windows-1252; quotes,
  // a backslash, "=" and "|" in names.
  box.Write("Line3.prf", "IP-Addr....: " + Address(kAddresses, 3) +
                             "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\n"
                             "Description: Pr\xe4gelinie\r\n"
                             "* Z1:Oven 'A'=1|2;\xb0"
                             "C\r\n* Z2:Oven B;\xc2\xb0"
                             "C\r\n* Z3:Say \"hi\" \\ there;\r\n");
  auto plc = StartPlc(Address(kAddresses, 3), {{1, {0x00, 0x15}}, {2, {0x00, 0x16}}, {3, {0x00, 0x03}}});
  const std::string degrees =
      "\xc2\xb0"
      "C";
  const std::string description =
      "(SPS) Pr\xc3\xa4"
      "gelinie: Counter-Values for Slct=All";
  const ByDialect<std::string> documents = {
      {OutputDialect::Nagios, "OK - " + description +
                                  " | 'Z1:Oven ''A''_1_2'=21 'Z2:Oven B'=22 'Z3:Say \"hi\" \\ there'=3\n"
                                  "Z1:Oven 'A'=1_2 = 21 " +
                                  degrees + "\nZ2:Oven B = 22 " + degrees + "\nZ3:Say \"hi\" \\ there = 3\n"},
      {OutputDialect::Prometheus,
       GaugeHead("tolvimark_value") +
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"Z1:Oven 'A'=1|2\",unit=\"" + degrees +
           "\"} 21\n"
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"Z2:Oven B\",unit=\"" +
           degrees +
           "\"} 22\n"
           "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"Z3:Say \\\"hi\\\" \\\\ "
           "there\",unit=\"\"} 3\n" +
           GaugeHead("tolvimark_up") + "tolvimark_up{profile=\"Line3.prf\",select=\"All\"} 1\n" +
           GaugeHead("tolvimark_errors") + "tolvimark_errors{profile=\"Line3.prf\",select=\"All\"} 0\n" +
           GaugeHead("tolvimark_description_info") +
           "tolvimark_description_info{profile=\"Line3.prf\",select=\"All\",text=\"" + description + "\"} 1\n"},
      {OutputDialect::Json, "{\"ok\":true,\"state\":\"ok\",\"description\":\"" + description +
                                "\",\"channels\":[{\"name\":\"Z1:Oven 'A'=1|2\",\"value\":21,\"unit\":\"" +
                                degrees + "\"},{\"name\":\"Z2:Oven B\",\"value\":22,\"unit\":\"" + degrees +
                                "\"},{\"name\":\"Z3:Say \\\"hi\\\" \\\\ there\",\"value\":3,\"unit\":\"\"}],"
                                "\"errors\":[]}\r\n"},
  };
  for (const DialectRow& dialect : WholeDocumentDialects()) {
    const std::string* expected = ExpectedFor(documents, dialect);
    if (expected == nullptr) continue;
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0) << dialect.executable;
    EXPECT_EQ(run.out, *expected) << dialect.executable;
    ExpectParses(dialect.dialect, run, 3);
  }
}

TEST(Dialects, ConnectionLostDuringTheRunIsCritical) {
  // What each document says first of it, or (Prometheus) somewhere.
  struct Lost {
    int exitCode;
    std::string text;
    bool atStart;
  };
  const ByDialect<Lost> documents = {
      {OutputDialect::Nagios, {2, "CRITICAL - Z1:A: Z-Read: SPS ", true}},
      {OutputDialect::Prometheus, {0, "tolvimark_up{profile=\"Line3.prf\",select=\"All\"} 0\n", false}},
      {OutputDialect::Json,
       {0, "{\"ok\":false,\"state\":\"critical\",\"channels\":[],\"errors\":[{\"text\":\"Z-Read: SPS ",
        true}},
  };
  const std::vector<DialectRow> dialects = WholeDocumentDialects();
  for (std::size_t i = 0; i < dialects.size(); ++i) {
    const Lost* expected = ExpectedFor(documents, dialects[i]);
    if (expected == nullptr) continue;
    // A PLC of its own for each executable: one that went away may hold its
    // address a while.
    const std::string address = Address(kAddresses, 6 + static_cast<int>(i));
    sim::Options options = PlcAt(address);
    options.counters = {{1, {0x00, 0x01}}, {2, {0x00, 0x02}}};
    options.stopAfterReads = 0;  // the first read is never answered
    auto plc = StartPlc(options);
    Sandbox box;
    box.Write("Line3.prf", Header(address) + "* Z1:A;pcs\r\n* Z2:B;pcs\r\n");
    const ProcessResult run = RunSensorIn(box, dialects[i].executable, {"Line3.prf", "Slct=All"});
    ExpectParses(dialects[i].dialect, run, 0);
    EXPECT_EQ(run.exitCode, expected->exitCode) << run.out;
    if (expected->atStart) {
      EXPECT_TRUE(run.out.starts_with(expected->text)) << run.out;
    } else {
      EXPECT_NE(run.out.find(expected->text), std::string::npos) << run.out;
    }
  }
}

TEST(Dialects, AProfileByAbsolutePathIsReadFromAnyWorkingDirectory) {
  // A monitor runs its plugins from a working directory of its own.
  Sandbox profiles;
  profiles.Write("Line3.prf", Header(Address(kAddresses, 4)) + "* Z1:Pieces;pcs\r\n* T5:Pause\r\n");
  sim::Options options = PlcAt(Address(kAddresses, 4));
  options.counters = {{1, {0x01, 0x42}}};
  options.timers = {{5, {0x21, 0x27}}};
  auto plc = StartPlc(options);
  const std::string path = (profiles.Dir() / "Line3.prf").string();
  for (const DialectRow& dialect : kDialects) {
    const std::string_view sensor = dialect.executable;
    Sandbox elsewhere;
    const ProcessResult byPath = RunSensorIn(elsewhere, sensor, {path, "Slct=All", "Profiler.Prf"});
    const ProcessResult byName = RunSensorIn(profiles, sensor, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(byPath.exitCode, 0) << sensor;
    EXPECT_NE(byPath.out.find("Pieces"), std::string::npos) << sensor << ": " << byPath.out;
    // The same document, but for the profile label Prometheus takes from the command line.
    if (dialect.dialect != OutputDialect::Prometheus) {
      EXPECT_EQ(byPath.out, byName.out) << sensor;
    }
    // The trace stays in the working directory.
    EXPECT_TRUE(elsewhere.Exists("Profiler.Trc")) << sensor;
    EXPECT_FALSE(profiles.Exists("Profiler.Trc")) << sensor;
  }
}

TEST(Dialects, AMissingProfileIsNamedByThePathAsGiven) {
  Sandbox profiles;
  const std::string missing = (profiles.Dir() / "Gone.prf").string();
  for (const DialectRow& dialect : kDialects) {
    Sandbox elsewhere;
    const std::string named =
        PathAsWritten("Error 1006: Profile " + missing + " missing...", dialect.dialect);
    const ProcessResult gone = RunSensorIn(elsewhere, dialect.executable, {missing, "Slct=All"});
    EXPECT_NE(gone.out.find(named), std::string::npos) << dialect.executable << ": " << gone.out;
  }
}

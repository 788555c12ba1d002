// dialects_test.cpp -- the Nagios, Prometheus and JSON executables as
// processes against the simulator: the same runs as for the original dialects, exit statuses, and every
// document through a parser: promtool, Python's json, and a parser of
// Nagios performance data of our own.
#include <gtest/gtest.h>

#include <optional>
#include <regex>

#include "e2e/plc_runs.h"
#include "support/run_script.h"
#include "platform/platform.h"
#include "support/document_checks.h"
#include "support/documents.h"

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

struct Sensor {
  const char* name;
  OutputDialect dialect;
};
constexpr Sensor kSensors[] = {{"tolvimark-nagios", OutputDialect::Nagios},
                               {"tolvimark-prom", OutputDialect::Prometheus},
                               {"tolvimark-json", OutputDialect::Json}};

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

// Every document of the three through its parser.
void ExpectParses(OutputDialect dialect, const ProcessResult& run, std::size_t channels) {
  if (dialect == OutputDialect::Nagios) ExpectNagiosOutput(run.out, run.exitCode, channels);
  if (dialect == OutputDialect::Prometheus) ExpectPromtoolAccepts(run.out);
  if (dialect == OutputDialect::Json) ExpectJsonObject(run.out);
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
  const struct {
    const char* sensor;
    std::string out;
  } cases[] = {
      {"tolvimark-nagios",
       "OK - " + kDescription +
           " | 'Z1:Pieces'=322 'Z12:Press strokes'=300 'T5:Pause'=127000ms 'DB10.DBD4:Oven'=21.5\n"
           "Z1:Pieces = 322 pcs\nZ12:Press strokes = 300 Value\nT5:Pause = 127000 ms\n"
           "DB10.DBD4:Oven = 21.5 \xc2\xb0"
           "C\n"},
      {"tolvimark-prom",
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
      {"tolvimark-json", "{\"ok\":true,\"state\":\"ok\",\"description\":\"" + kDescription +
                             "\",\"channels\":[{\"name\":\"Z1:Pieces\",\"value\":322,\"unit\":\"pcs\"},"
                             "{\"name\":\"Z12:Press strokes\",\"value\":300,\"unit\":\"Value\"},"
                             "{\"name\":\"T5:Pause\",\"value\":127000,\"unit\":\"ms\"},"
                             "{\"name\":\"DB10.DBD4:Oven\",\"value\":21.5,\"unit\":\"\xc2\xb0"
                             "C\"}],\"errors\":[]}\r\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = RunSensorIn(box, c.sensor, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0) << c.sensor;
    EXPECT_EQ(run.out, c.out) << c.sensor;
    EXPECT_EQ(run.err, "") << c.sensor;
  }
  ExpectNagiosOutput(cases[0].out, 0, 4);
  ExpectPromtoolAccepts(cases[1].out);
  ExpectJsonObject(cases[2].out);
}

TEST(Dialects, FailuresStartupErrorsAndExitStatuses) {
  const std::string address = Address(kAddresses, 1);
  auto plc = StartPlc(address, {{1, {0x00, 0x01}}, {7, {0x00, 0x07}}}, {2, 3});
  const std::string separator(platform::kPathSeparator);
  const std::string integerFailure = " is not a valid integer value";
  const struct {
    const char* what;
    std::string profile;  // none written when empty
    std::vector<std::string> arguments;
    RunScript run;
    int exitCodes[3];  // Nagios, Prometheus, JSON
    bool holdTrace = false;
  } rows[] = {
      {"two counters fail alike, one reads",
       Header(address) + "* Z1:A;pcs\r\n* Z2:B;pcs\r\n* Z3:C;pcs\r\n",
       {"Line3.prf", "Slct=All"},
       RunScript{{ChannelOf("* Z1:A;pcs", Value::Unsigned(1)), ErrorOf("Z-Read: SPS CPU : Item not available", "Z2:B"),
                  ErrorOf("Z-Read: SPS CPU : Item not available", "Z3:C")}},
       {1, 0, 0}},
      {"an address out of range and a timer",
       Header(address) + "* T0:Idle;ms\r\n* DB0.DBB0:No block\r\n",
       {"Line3.prf", "Slct=All"},
       RunScript{{ChannelOf("* T0:Idle;ms", Value::Milliseconds(0)),
                  ErrorOf("DB0.DBB0-Read: SPS CLI : invalid param(s) supplied", "DB0.DBB0:No block")}},
       {1, 0, 0}},
      {"no item selected",
       Header(address) + "* Z1:A;pcs\r\n",
       {"Line3.prf", "Slct="},
       RunScript{{DescriptionOf("(SPS) Line 3 press shop: Counter-Values for Slct=")}},
       {0, 0, 0}},
      {"connection refused",
       Header(Address(kAddresses, 2)) + "* Z1:A;pcs\r\n",  // nothing listens there
       {"Line3.prf", "Slct=All"},
       RunScript{{ErrorOf("Unit Connection: SPS TCP : Connection refused", {}, ErrorKind::Unreachable)}, true},
       {2, 0, 0}},
      {"profile missing",
       "",
       {"Missing.prf", "Slct=All", "Profiler.Prf"},
       {},  // filled in below: the path is the sandbox's
       {3, 0, 0}},
      {"profile parameters missing",
       "IP-Addr....: " + address + "\r\nSPS-Rack...: 0\r\n",
       {"Line3.prf", "Slct=All"},
       StartupErrorRun("Error 1007: Profile Parameters invalid..."),
       {3, 0, 0}},
      {"trace file held by another run",
       Header(address),
       {"Line3.prf", "Profiler.Prf"},
       StartupErrorRun("* Trace-File failed..."),
       {3, 0, 0},
       true},
      // A run that cannot go on still writes its whole document, and only that.
      {"a malformed slot",
       "IP-Addr....: " + address + "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2x\r\n",
       {"Line3.prf"},
       StartupErrorRun("'2x'" + integerFailure),
       {3, 0, 0}},
      {"a counter without its colon",
       Header(address) + "* Z1:A\r\n* Z7:B\r\n* Z12 Oven\r\n",
       {"Line3.prf", "Slct=Z"},
       StartupErrorRun("item line \"* Z12 Oven\": ''" + integerFailure + " (no \":\" after the number?)"),
       {3, 0, 0}},
  };
  for (const auto& row : rows) {
    Sandbox box;
    if (!row.profile.empty()) box.Write("Line3.prf", row.profile);
    RunScript script = row.run;
    if (row.profile.empty()) {
      script =
          StartupErrorRun("Error 1006: Profile " + box.DirText() + separator + "Missing.prf missing...");
    }
    // Prometheus labels every sample with the selection the arguments name.
    script.selection.clear();
    for (const std::string& argument : row.arguments) {
      if (argument.starts_with("Slct=")) script.selection = argument.substr(5);
    }
    platform::ExclusiveFile holder;
    if (row.holdTrace) {
      ASSERT_TRUE(holder.Create((box.Dir() / "Profiler.Trc").string()));
    }
    for (std::size_t i = 0; i < std::size(kSensors); ++i) {
      const Sensor& sensor = kSensors[i];
      const ProcessResult run = RunSensorIn(box, sensor.name, row.arguments);
      EXPECT_EQ(run.exitCode, row.exitCodes[i]) << row.what << ", " << sensor.name;
      const testing_support::Written expected = WriteDocument(sensor.dialect, script, row.arguments[0]);
      EXPECT_EQ(run.out, expected.out) << row.what << ", " << sensor.name;
      EXPECT_EQ(run.exitCode, expected.exitStatus) << row.what << ", " << sensor.name;
      EXPECT_EQ(run.err, "") << row.what << ", " << sensor.name;
      ExpectParses(sensor.dialect, run, script.Channels());
    }
  }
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
  const struct {
    const char* sensor;
    std::string out;
  } cases[] = {
      {"tolvimark-nagios", "OK - " + description +
                               " | 'Z1:Oven ''A''_1_2'=21 'Z2:Oven B'=22 'Z3:Say \"hi\" \\ there'=3\n"
                               "Z1:Oven 'A'=1_2 = 21 " +
                               degrees + "\nZ2:Oven B = 22 " + degrees + "\nZ3:Say \"hi\" \\ there = 3\n"},
      {"tolvimark-json", "{\"ok\":true,\"state\":\"ok\",\"description\":\"" + description +
                             "\",\"channels\":[{\"name\":\"Z1:Oven 'A'=1|2\",\"value\":21,\"unit\":\"" +
                             degrees + "\"},{\"name\":\"Z2:Oven B\",\"value\":22,\"unit\":\"" + degrees +
                             "\"},{\"name\":\"Z3:Say \\\"hi\\\" \\\\ there\",\"value\":3,\"unit\":\"\"}],"
                             "\"errors\":[]}\r\n"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = RunSensorIn(box, c.sensor, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0) << c.sensor;
    EXPECT_EQ(run.out, c.out) << c.sensor;
  }
  ExpectNagiosOutput(cases[0].out, 0, 3);
  ExpectJsonObject(cases[1].out);

  const ProcessResult prom = RunSensorIn(box, "tolvimark-prom", {"Line3.prf", "Slct=All"});
  EXPECT_NE(prom.out.find(
                "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"Z1:Oven 'A'=1|2\",unit=\"" +
                degrees + "\"} 21\n"),
            std::string::npos)
      << prom.out;
  EXPECT_NE(
      prom.out.find("tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"Z2:Oven B\",unit=\"" +
                    degrees + "\"} 22\n"),
      std::string::npos)
      << prom.out;
  EXPECT_NE(prom.out.find("channel=\"Z3:Say \\\"hi\\\" \\\\ there\",unit=\"\"} 3\n"), std::string::npos)
      << prom.out;
  EXPECT_NE(prom.out.find("text=\"" + description + "\"} 1\n"), std::string::npos) << prom.out;
  ExpectPromtoolAccepts(prom.out);
}

TEST(Dialects, ConnectionLostDuringTheRunIsCritical) {
  // A PLC of its own for each executable: one that went away may hold its
  // address a while.
  const std::string addresses[] = {Address(kAddresses, 6), Address(kAddresses, 7), Address(kAddresses, 8)};
  for (std::size_t i = 0; i < std::size(kSensors); ++i) {
    const Sensor& sensor = kSensors[i];
    sim::Options options = PlcAt(addresses[i]);
    options.counters = {{1, {0x00, 0x01}}, {2, {0x00, 0x02}}};
    options.stopAfterReads = 0;  // the first read is never answered
    auto plc = StartPlc(options);
    Sandbox box;
    box.Write("Line3.prf", Header(addresses[i]) + "* Z1:A;pcs\r\n* Z2:B;pcs\r\n");
    const ProcessResult run = RunSensorIn(box, sensor.name, {"Line3.prf", "Slct=All"});
    ExpectParses(sensor.dialect, run, 0);
    if (sensor.dialect == OutputDialect::Nagios) {
      EXPECT_EQ(run.exitCode, 2) << run.out;
      EXPECT_TRUE(run.out.starts_with("CRITICAL - Z1:A: Z-Read: SPS ")) << run.out;
    } else if (sensor.dialect == OutputDialect::Prometheus) {
      EXPECT_NE(run.out.find("tolvimark_up{profile=\"Line3.prf\",select=\"All\"} 0\n"), std::string::npos)
          << run.out;
    } else {
      EXPECT_TRUE(run.out.starts_with(
          "{\"ok\":false,\"state\":\"critical\",\"channels\":[],\"errors\":[{\"text\":\"Z-Read: SPS "))
          << run.out;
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
  const std::string missing = (profiles.Dir() / "Gone.prf").string();
  for (const char* sensor : {"tolvimark", "tolvimark-msgstat", "tolvimark-context", "tolvimark-nagios",
                             "tolvimark-prom", "tolvimark-json"}) {
    Sandbox elsewhere;
    const ProcessResult byPath = RunSensorIn(elsewhere, sensor, {path, "Slct=All", "Profiler.Prf"});
    const ProcessResult byName = RunSensorIn(profiles, sensor, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(byPath.exitCode, 0) << sensor;
    EXPECT_NE(byPath.out.find("Pieces"), std::string::npos) << sensor << ": " << byPath.out;
    // The same document, but for the profile label Prometheus takes from the command line.
    if (std::string_view(sensor) != "tolvimark-prom") {
      EXPECT_EQ(byPath.out, byName.out) << sensor;
    }
    // The trace stays in the working directory.
    EXPECT_TRUE(elsewhere.Exists("Profiler.Trc")) << sensor;
    EXPECT_FALSE(profiles.Exists("Profiler.Trc")) << sensor;

    // A missing profile is named by the path as given (Prometheus and JSON
    // escape a backslash of a Windows path).
    std::string named = "Error 1006: Profile " + missing + " missing...";
    const std::string_view name(sensor);
    if (name == "tolvimark-prom" || name == "tolvimark-json") {
      for (std::size_t at = named.find('\\'); at != std::string::npos; at = named.find('\\', at + 2))
        named.insert(at, 1, '\\');
    }
    const ProcessResult gone = RunSensorIn(elsewhere, sensor, {missing, "Slct=All"});
    EXPECT_NE(gone.out.find(named), std::string::npos) << sensor << ": " << gone.out;
  }
}

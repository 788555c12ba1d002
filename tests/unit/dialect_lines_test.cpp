// dialect_lines_test.cpp -- the Nagios, Prometheus and JSON documents built
// from collected records, byte for byte, and checked by the real parsers.
#include <gtest/gtest.h>

#include "core/run_state.h"
#include "output/output.h"
#include "output/whole_document.h"
#include "support/capture.h"
#include "support/document_checks.h"

using testing_support::ExpectJsonObject;
using testing_support::ExpectPromtoolAccepts;

namespace {

using Kind = DocumentRecord::Kind;

DocumentRecord ChannelRecord(std::string name, std::string value, std::string unit,
                             ItemArea area = ItemArea::Counter) {
  return {Kind::Channel, std::move(name), std::move(value), std::move(unit), area, {}, {}, AlertState::Ok};
}

// An error of the run, or with `channel` an item's.
DocumentRecord ErrorRecord(std::string text, std::string channel = {}) {
  return {Kind::Error, std::move(text), {}, {}, ItemArea::Counter, std::move(channel), {}, AlertState::Ok};
}

DocumentRecord DescriptionRecord(std::string text) {
  return {Kind::Description, std::move(text), {}, {}, ItemArea::Counter, {}, {}, AlertState::Ok};
}

CollectedDocument Document(std::vector<DocumentRecord> records) {
  CollectedDocument document;
  document.records = std::move(records);
  return document;
}

// A run of every kind of item, with its description.
CollectedDocument TypicalRun() {
  return Document({ChannelRecord("Z12:Pieces", "300", "pcs"),
                   ChannelRecord("T5:Pause", "127000", "Value", ItemArea::Timer),
                   ChannelRecord("DB10.DBD4:Oven", "21.5",
                                 "\xb0"
                                 "C",
                                 ItemArea::DataBlock),
                   ChannelRecord("M0.0:Bit", "1", "", ItemArea::Merker),
                   DescriptionRecord(" (SPS) Line 3: Counter-Values for Slct=All ")});
}

}  // namespace

TEST(Utf8Text, KeepsValidUtf8AndTakesAnythingElseAsWindows1252) {
  const struct {
    const char* text;
    const char* utf8;
  } cases[] = {
      {"Pieces 1/min", "Pieces 1/min"},
      {"\xb0"
       "C",
       "\xc2\xb0"
       "C"},  // the degree sign as the probe writes it
      {"\xc2\xb0"
       "C",
       "\xc2\xb0"
       "C"},                                             // already UTF-8
      {"\xc2\xb0 \xb0", "\xc3\x82\xc2\xb0 \xc2\xb0"},    // not valid as a whole: every byte converted
      {"\x80\x8a\x9f", "\xe2\x82\xac\xc5\xa0\xc5\xb8"},  // the euro sign, S caron, Y diaeresis
      {"\x81\x8d\x8f\x90\x9d", "\xc2\x81\xc2\x8d\xc2\x8f\xc2\x90\xc2\x9d"},  // undefined in 1252
      {"St\xfc"
       "ck \xc4\xff",
       "St\xc3\xbc"
       "ck \xc3\x84\xc3\xbf"},
      {"\xf0\x9f\x98\x80 \xe2\x82\xac \xed\x9f\xbf \xf4\x8f\xbf\xbf",
       "\xf0\x9f\x98\x80 \xe2\x82\xac \xed\x9f\xbf \xf4\x8f\xbf\xbf"},   // up to the last code point
      {"\xc0\x80", "\xc3\x80\xe2\x82\xac"},                              // overlong
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xe2\x82\xac"},                  // a surrogate
      {"\xf4\x90\x80\x80", "\xc3\xb4\xc2\x90\xe2\x82\xac\xe2\x82\xac"},  // past U+10FFFF
      {"\xe2\x82", "\xc3\xa2\xe2\x80\x9a"},                              // cut short
      {"\xe0\x9f\xbf", "\xc3\xa0\xc5\xb8\xc2\xbf"},                      // overlong three bytes
      {"\xc2", "\xc3\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8Text(c.text), c.utf8) << c.text;
}

TEST(NagiosLines, StatusLinePerformanceDataAndLongOutput) {
  CollectedDocument warned =
      Document({ChannelRecord("Z1:A", "1", "pcs"), ErrorRecord(" Z-Read: SPS CPU : Item not available ", "Z2:B"),
                ChannelRecord("Z3:C", "3", ""), ErrorRecord("T7:Broken: BCD value invalid (2A 00)", "T7:Broken"),
                ErrorRecord("DB0.DBB0-Read: SPS CLI : invalid param(s) supplied", "DB0.DBB0:No block")});
  CollectedDocument refused = Document({ErrorRecord("Unit Connection: SPS TCP : Connection refused")});
  refused.connectionFailed = true;
  CollectedDocument aborted = Document({ErrorRecord("Error 1008: SPS Date/Time failed...")});
  aborted.aborted = true;
  const struct {
    const char* what;
    CollectedDocument document;
    NagiosStatus status;
    std::string lines;
  } cases[] = {
      {"every item kind", TypicalRun(), NagiosStatus::Ok,
       "OK - (SPS) Line 3: Counter-Values for Slct=All | 'Z12:Pieces'=300 'T5:Pause'=127000ms "
       "'DB10.DBD4:Oven'=21.5 'M0.0:Bit'=1\n"
       "Z12:Pieces = 300 pcs\nT5:Pause = 127000 Value\nDB10.DBD4:Oven = 21.5 \xc2\xb0"
       "C\nM0.0:Bit = 1\n"},
      {"errors while the connection stood", warned, NagiosStatus::Warning,
       "WARNING - Z2:B: Z-Read: SPS CPU : Item not available (+2 more) | 'Z1:A'=1 'Z3:C'=3\n"
       "Z1:A = 1 pcs\nZ2:B: Z-Read: SPS CPU : Item not available\nZ3:C = 3\nT7:Broken: BCD value invalid (2A "
       "00)\nDB0.DBB0:No block: DB0.DBB0-Read: SPS CLI : invalid param(s) supplied\n"},
      {"no connection, no channel, no performance data", refused, NagiosStatus::Critical,
       "CRITICAL - Unit Connection: SPS TCP : Connection refused\nUnit Connection: SPS TCP : Connection "
       "refused\nhint: check the address, the port (102 unless SPS-Port...: says otherwise) and the firewall "
       "between probe and PLC\n"},
      {"aborted", aborted, NagiosStatus::Critical,
       "CRITICAL - Error 1008: SPS Date/Time failed...\nError 1008: SPS Date/Time failed...\n"},
      {"before the document began", StartupErrorDocument("Error 1007: Profile Parameters invalid..."),
       NagiosStatus::Unknown,
       "UNKNOWN - Error 1007: Profile Parameters invalid...\nError 1007: Profile Parameters invalid...\n"},
      {"a bar in any text, a quote and = in a label",
       Document({ChannelRecord("Z1:Valve 'A'=open|shut", "7", "a|b"), DescriptionRecord("Line|3")}),
       NagiosStatus::Ok, "OK - Line_3 | 'Z1:Valve ''A''_open_shut'=7\nZ1:Valve 'A'=open_shut = 7 a_b\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StatusOf(c.document), c.status) << c.what;
    EXPECT_EQ(NagiosLines(c.document), c.lines) << c.what;
    EXPECT_EQ(WholeDocumentExitStatus(OutputDialect::Nagios, c.document), static_cast<int>(c.status))
        << c.what;
    EXPECT_EQ(WholeDocumentExitStatus(OutputDialect::Prometheus, c.document), 0) << c.what;
    EXPECT_EQ(WholeDocumentExitStatus(OutputDialect::Json, c.document), 0) << c.what;
  }
}

TEST(NagiosText, NoBarNoLineEndAndUtf8) {
  EXPECT_EQ(NagiosText("a|b\r\nc\td \xb0"), "a_b__c\td \xc2\xb0");
  EXPECT_EQ(NagiosLabel("''=|"), "'''''__'");
  EXPECT_EQ(NagiosLabel(""), "''");
}

TEST(PrometheusLines, FamiliesWithHelpTypeAndTheProfileLabel) {
  const std::string document = PrometheusLines(TypicalRun(), "Line3.prf");
  EXPECT_EQ(
      document,
      "# HELP tolvimark_value Value of each channel the PLC sensor read. PLC counters wrap and reset, so "
      "they are gauges.\n"
      "# TYPE tolvimark_value gauge\n"
      "tolvimark_value{profile=\"Line3.prf\",channel=\"Z12:Pieces\",unit=\"pcs\"} 300\n"
      "tolvimark_value{profile=\"Line3.prf\",channel=\"T5:Pause\",unit=\"Value\"} 127000\n"
      "tolvimark_value{profile=\"Line3.prf\",channel=\"DB10.DBD4:Oven\",unit=\"\xc2\xb0"
      "C\"} 21.5\n"
      "tolvimark_value{profile=\"Line3.prf\",channel=\"M0.0:Bit\",unit=\"\"} 1\n"
      "# HELP tolvimark_up 1 when the connection to the PLC stood, 0 when it failed or the run was "
      "aborted.\n"
      "# TYPE tolvimark_up gauge\n"
      "tolvimark_up{profile=\"Line3.prf\"} 1\n"
      "# HELP tolvimark_errors Number of error records the run reported.\n"
      "# TYPE tolvimark_errors gauge\n"
      "tolvimark_errors{profile=\"Line3.prf\"} 0\n"
      "# HELP tolvimark_description_info The run's closing description, written when no error was "
      "reported.\n"
      "# TYPE tolvimark_description_info gauge\n"
      "tolvimark_description_info{profile=\"Line3.prf\",text=\"(SPS) Line 3: Counter-Values for "
      "Slct=All\"} 1\n");
  ExpectPromtoolAccepts(document);
}

TEST(PrometheusLines, RepeatedSeriesEscapesAndFailures) {
  // The same channel twice (two profile lines alike) would be duplicate
  // series, and so would the same line failing twice; two counters failing
  // alike are two series, one per channel.
  CollectedDocument failed =
      Document({ChannelRecord("Z1:A", "1", "pcs"), ChannelRecord("Z1:A", "2", "pcs"),
                ChannelRecord("Z1:A", "3", "pc"), ErrorRecord("Z-Read: SPS CPU : Item not available", "Z5:E"),
                ErrorRecord("Z-Read: SPS CPU : Item not available", "Z5:E"),
                ErrorRecord("Z-Read: SPS CPU : Item not available", "Z6:F"),
                ChannelRecord("Z2:Say \"hi\" \\ \xb0", "-0.125", "a\nb")});
  const std::string document = PrometheusLines(failed, "My \"Line\".prf");
  const std::string profile = "profile=\"My \\\"Line\\\".prf\"";
  EXPECT_EQ(
      document,
      "# HELP tolvimark_value Value of each channel the PLC sensor read. PLC counters wrap and reset, so "
      "they are gauges.\n"
      "# TYPE tolvimark_value gauge\n"
      "tolvimark_value{" +
          profile +
          ",channel=\"Z1:A\",unit=\"pcs\"} 1\n"
          "tolvimark_value{" +
          profile +
          ",channel=\"Z1:A\",unit=\"pcs\",occurrence=\"2\"} 2\n"
          "tolvimark_value{" +
          profile +
          ",channel=\"Z1:A\",unit=\"pc\"} 3\n"
          "tolvimark_value{" +
          profile +
          ",channel=\"Z2:Say \\\"hi\\\" \\\\ \xc2\xb0\",unit=\"a\\nb\"} -0.125\n"
          "# HELP tolvimark_up 1 when the connection to the PLC stood, 0 when it failed or the run was "
          "aborted.\n"
          "# TYPE tolvimark_up gauge\n"
          "tolvimark_up{" +
          profile +
          "} 1\n"
          "# HELP tolvimark_errors Number of error records the run reported.\n"
          "# TYPE tolvimark_errors gauge\n"
          "tolvimark_errors{" +
          profile +
          "} 3\n"
          "# HELP tolvimark_error_info One sample per error record the run reported: its text, and the channel "
          "of an item's error, as labels.\n"
          "# TYPE tolvimark_error_info gauge\n"
          "tolvimark_error_info{" +
          profile +
          ",channel=\"Z5:E\",text=\"Z-Read: SPS CPU : Item not available\"} 1\n"
          "tolvimark_error_info{" +
          profile +
          ",channel=\"Z5:E\",text=\"Z-Read: SPS CPU : Item not available\",occurrence=\"2\"} 1\n"
          "tolvimark_error_info{" +
          profile + ",channel=\"Z6:F\",text=\"Z-Read: SPS CPU : Item not available\"} 1\n");
  ExpectPromtoolAccepts(document);

  failed.connectionFailed = true;
  EXPECT_NE(PrometheusLines(failed, "x").find("tolvimark_up{profile=\"x\"} 0\n"), std::string::npos);
  failed.connectionFailed = false;
  failed.aborted = true;
  EXPECT_NE(PrometheusLines(failed, "x").find("tolvimark_up{profile=\"x\"} 0\n"), std::string::npos);

  const std::string startup =
      PrometheusLines(StartupErrorDocument("Error 1006: Profile C:\\x\\L.prf missing..."), "L.prf");
  EXPECT_EQ(
      startup,
      "# HELP tolvimark_up 1 when the connection to the PLC stood, 0 when it failed or the run was "
      "aborted.\n"
      "# TYPE tolvimark_up gauge\n"
      "tolvimark_up{profile=\"L.prf\"} 0\n"
      "# HELP tolvimark_errors Number of error records the run reported.\n"
      "# TYPE tolvimark_errors gauge\n"
      "tolvimark_errors{profile=\"L.prf\"} 1\n"
      "# HELP tolvimark_error_info One sample per error record the run reported: its text, and the channel of "
      "an item's error, as labels.\n"
      "# TYPE tolvimark_error_info gauge\n"
      "tolvimark_error_info{profile=\"L.prf\",text=\"Error 1006: Profile C:\\\\x\\\\L.prf missing...\"} 1\n");
  ExpectPromtoolAccepts(startup);
}

TEST(JsonLines, OneObjectOnOneLine) {
  CollectedDocument failed = Document({ChannelRecord("Z1:\"A\" \\ \xb0", "-0.125", ""),
                                       ErrorRecord(" Z-Read: SPS CPU : Item not available\t", "Z1:\"A\""),
                                       ErrorRecord(std::string("Z2:\x01\x1f\b\f\n\r\t\x7f", 11))});
  const struct {
    const char* what;
    CollectedDocument document;
    std::string json;
  } cases[] = {
      {"a typical run", TypicalRun(),
       "{\"ok\":true,\"description\":\"(SPS) Line 3: Counter-Values for Slct=All\",\"channels\":["
       "{\"name\":\"Z12:Pieces\",\"value\":300,\"unit\":\"pcs\"},"
       "{\"name\":\"T5:Pause\",\"value\":127000,\"unit\":\"Value\"},"
       "{\"name\":\"DB10.DBD4:Oven\",\"value\":21.5,\"unit\":\"\xc2\xb0"
       "C\"},"
       "{\"name\":\"M0.0:Bit\",\"value\":1,\"unit\":\"\"}],\"errors\":[]}\r\n"},
      {"errors, escapes", failed,
       "{\"ok\":false,\"channels\":[{\"name\":\"Z1:\\\"A\\\" \\\\ "
       "\xc2\xb0\",\"value\":-0.125,\"unit\":\"\"}],"
       "\"errors\":[{\"text\":\"Z-Read: SPS CPU : Item not available\",\"channel\":\"Z1:\\\"A\\\"\"},"
       "{\"text\":\"Z2:\\u0001\\u001F\\b\\f\\n\\r\\t\x7f\"}]}\r\n"},
      {"before the document began", StartupErrorDocument("Error 1007: Profile Parameters invalid..."),
       "{\"ok\":false,\"channels\":[],\"errors\":[{\"text\":\"Error 1007: Profile Parameters "
       "invalid...\"}]}\r\n"},
      {"nothing selected, nothing wrong", Document({}), "{\"ok\":true,\"channels\":[],\"errors\":[]}\r\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(JsonLines(c.document), c.json) << c.what;
    ExpectJsonObject(JsonLines(c.document));
  }
}

TEST(WholeDocument, CollectedUntilTheFooterAndWrittenOnce) {
  testing_support::StdoutCapture out;
  for (const OutputDialect dialect :
       {OutputDialect::Nagios, OutputDialect::Prometheus, OutputDialect::Json}) {
    InitRunState();
    g_run.dialect = dialect;
    g_run.profileFile = "Line3.prf";
    WriteDocumentHeader();
    WriteChannel({"Z1:A", "1", "pcs"});
    ReportOperationError("Z-Read: SPS CPU : Item not available");
    EXPECT_EQ(out.Take(), "") << "nothing before the end of the run";
    EXPECT_EQ(g_run.channelCount, 1);
    EXPECT_TRUE(g_run.errorReported);
    WriteDocumentFooter();
    const CollectedDocument expected =
        Document({ChannelRecord("Z1:A", "1", "pcs"), ErrorRecord("Z-Read: SPS CPU : Item not available")});
    EXPECT_EQ(out.Take(), WholeDocumentLines(dialect, expected, "Line3.prf"));
    EXPECT_EQ(g_run.exitStatus, dialect == OutputDialect::Nagios ? 1 : 0);
    // A failure after the document is out cannot reach it: standard error has it.
    const UnhandledFailureEnd end = ReportUnhandledFailure(dialect, "late");
    EXPECT_EQ(end.exitStatus, dialect == OutputDialect::Nagios ? 3 : 1);
    EXPECT_TRUE(end.toStandardError);
    EXPECT_EQ(out.Take(), "") << "a document already out is not followed by another";
  }
}

TEST(WholeDocument, UnhandledFailureBeforeTheDocumentIsOut) {
  testing_support::StdoutCapture out;
  const struct {
    OutputDialect dialect;
    int status;
    bool toStandardError;
    std::string out;
  } cases[] = {
      {OutputDialect::Nagios, 3, false,
       "UNKNOWN - 'x' is not a valid integer value\n'x' is not a valid integer value\n"},
      {OutputDialect::Json, 0, false,
       "{\"ok\":false,\"channels\":[],\"errors\":[{\"text\":\"'x' is not a valid integer value\"}]}\r\n"},
      {OutputDialect::Prometheus, 0, false,
       PrometheusLines(StartupErrorDocument("'x' is not a valid integer value"), "Line3.prf")},
      {OutputDialect::Xml, 1, true, ""},
      {OutputDialect::ConText, 1, true, ""},
  };
  for (const auto& c : cases) {
    InitRunState();
    g_run.dialect = c.dialect;
    g_run.profileFile = "Line3.prf";
    WriteChannel({"Z1:A", "1", "pcs"});
    out.Take();
    const UnhandledFailureEnd end = ReportUnhandledFailure(c.dialect, "'x' is not a valid integer value");
    EXPECT_EQ(end.exitStatus, c.status);
    EXPECT_EQ(end.toStandardError, c.toStandardError);
    EXPECT_EQ(out.Take(), c.out);
  }
}

// dialect_lines_test.cpp -- the Nagios, Prometheus and JSON documents their
// writers make of a run's records, byte for byte, and checked by the real
// parsers; the Prometheus families as the README shows them; and the S7
// data types' values, stamps and texts in the document of every dialect.
#include <gtest/gtest.h>

#include <fstream>

#include "output/document_writer.h"
#include "output/prometheus_text.h"
#include "output/sink.h"
#include "output/texts.h"
#include "support/document_checks.h"
#include "support/documents.h"
#include "support/run_script.h"
#include "support/sandbox.h"

using testing_support::ChannelOf;
using testing_support::CrLf;
using testing_support::DescriptionOf;
using testing_support::ErrorOf;
using testing_support::ExpectJsonObject;
using testing_support::ExpectPromtoolAccepts;
using testing_support::ExpectWellFormedXml;
using testing_support::GaugeHead;
using testing_support::IdentityOf;
using testing_support::RunScript;
using testing_support::StartupErrorRun;
using testing_support::TextOf;
using testing_support::WriteDocument;
using namespace std::string_literals;

namespace {

// A run of every kind of item, with its description.
RunScript TypicalRun() {
  return {{ChannelOf("* Z12:Pieces;pcs", Value::Unsigned(300)),
           ChannelOf("* T5:Pause;Value", Value::Milliseconds(127000)),
           ChannelOf("* DB10.DBD4:Oven;\xb0"
                     "C;Real",
                     Value::Real(21.5f)),
           ChannelOf("* M0.0:Bit;", Value::Unsigned(1)),
           DescriptionOf(" (SPS) Line 3: Counter-Values for Slct=All ")}};
}

std::string Prometheus(const RunScript& run, std::string_view profile) {
  return WriteDocument(OutputDialect::Prometheus, run, profile).out;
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
  const RunScript warned{{ChannelOf("* Z1:A;pcs", Value::Unsigned(1)),
                          ErrorOf(" Z-Read: SPS CPU : Item not available ", "Z2:B"),
                          ChannelOf("* Z3:C;", Value::Unsigned(3)),
                          ErrorOf("T7:Broken: BCD value invalid (2A 00)", "T7:Broken"),
                          ErrorOf("DB0.DBB0-Read: SPS CLI : invalid param(s) supplied", "DB0.DBB0:No block")}};
  RunScript refused{{ErrorOf("Unit Connection: SPS TCP : Connection refused", {}, ErrorKind::Unreachable)}};
  refused.connectionFailed = true;
  RunScript aborted;
  aborted.abort = "Error 1008: SPS Date/Time failed...";
  const struct {
    const char* what;
    RunScript run;
    int status;
    std::string lines;
  } cases[] = {
      {"every item kind", TypicalRun(), 0,
       "OK - (SPS) Line 3: Counter-Values for Slct=All | 'Z12:Pieces'=300 'T5:Pause'=127000ms "
       "'DB10.DBD4:Oven'=21.5 'M0.0:Bit'=1\n"
       "Z12:Pieces = 300 pcs\nT5:Pause = 127000 Value\nDB10.DBD4:Oven = 21.5 \xc2\xb0"
       "C\nM0.0:Bit = 1\n"},
      {"errors while the connection stood", warned, 1,
       "WARNING - Z2:B: Z-Read: SPS CPU : Item not available (+2 more) | 'Z1:A'=1 'Z3:C'=3\n"
       "Z1:A = 1 pcs\nZ2:B: Z-Read: SPS CPU : Item not available\nZ3:C = 3\nT7:Broken: BCD value invalid (2A "
       "00)\nDB0.DBB0:No block: DB0.DBB0-Read: SPS CLI : invalid param(s) supplied\n"},
      {"no connection, no channel, no performance data", refused, 2,
       "CRITICAL - Unit Connection: SPS TCP : Connection refused\nUnit Connection: SPS TCP : Connection "
       "refused\nhint: check the address, the port (102 unless SPS-Port...: says otherwise) and the firewall "
       "between probe and PLC\n"},
      {"aborted", aborted, 2,
       "CRITICAL - Error 1008: SPS Date/Time failed...\nError 1008: SPS Date/Time failed...\n"},
      {"before the document began", StartupErrorRun("Error 1007: Profile Parameters invalid..."), 3,
       "UNKNOWN - Error 1007: Profile Parameters invalid...\nError 1007: Profile Parameters invalid...\n"},
      {"the CPU's health in its units of measure",
       RunScript{{ChannelOf("* CPU.CycleMax:Cycle max", Value::Unsigned(15)),
                  ChannelOf("* CPU.DiagAge:Diag age", Value::Signed(3600)), DescriptionOf("d")}},
       0,
       "OK - d | 'CPU.CycleMax:Cycle max'=15ms 'CPU.DiagAge:Diag age'=3600s\n"
       "CPU.CycleMax:Cycle max = 15 ms\nCPU.DiagAge:Diag age = 3600 s\n"},
      {"a bar in any text, a quote and = in a label",
       RunScript{{ChannelOf("* Z1:Valve 'A'=open|shut;a|b", Value::Unsigned(7)), DescriptionOf("Line|3")}}, 0,
       "OK - Line_3 | 'Z1:Valve ''A''_open_shut'=7\nZ1:Valve 'A'=open_shut = 7 a_b\n"},
  };
  for (const auto& c : cases) {
    const testing_support::Written nagios = WriteDocument(OutputDialect::Nagios, c.run);
    EXPECT_EQ(nagios.out, c.lines) << c.what;
    EXPECT_EQ(nagios.exitStatus, c.status) << c.what;
    EXPECT_EQ(WriteDocument(OutputDialect::Prometheus, c.run).exitStatus, 0) << c.what;
    EXPECT_EQ(WriteDocument(OutputDialect::Json, c.run).exitStatus, 0) << c.what;
  }
}

TEST(NagiosText, NoBarNoLineEndAndUtf8) {
  EXPECT_EQ(NagiosText("a|b\r\nc\td \xb0"), "a_b__c\td \xc2\xb0");
  EXPECT_EQ(NagiosLabel("''=|"), "'''''__'");
  EXPECT_EQ(NagiosLabel(""), "''");
}

TEST(PrometheusLines, FamiliesWithHelpTypeAndTheProfileLabel) {
  const std::string document = Prometheus(TypicalRun(), "Line3.prf");
  EXPECT_EQ(
      document,
      GaugeHead("tolvimark_value") +
          "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"Z12:Pieces\",unit=\"pcs\"} 300\n"
          "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"T5:Pause\",unit=\"Value\"} 127000\n"
          "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"DB10.DBD4:Oven\",unit=\"\xc2\xb0"
          "C\"} 21.5\n"
          "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"M0.0:Bit\",unit=\"\"} 1\n" +
          GaugeHead("tolvimark_up") + "tolvimark_up{profile=\"Line3.prf\",select=\"All\"} 1\n" +
          GaugeHead("tolvimark_errors") + "tolvimark_errors{profile=\"Line3.prf\",select=\"All\"} 0\n" +
          GaugeHead("tolvimark_description_info") +
          "tolvimark_description_info{profile=\"Line3.prf\",select=\"All\",text=\"(SPS) Line 3: "
          "Counter-Values for Slct=All\"} 1\n");
  ExpectPromtoolAccepts(document);
}

TEST(PrometheusLines, RepeatedSeriesEscapesAndFailures) {
  // The same channel twice (two profile lines alike) would be duplicate
  // series, and so would the same line failing twice; two counters failing
  // alike are two series, one per channel.
  RunScript failed{{ChannelOf("* Z1:A;pcs", Value::Unsigned(1)), ChannelOf("* Z1:A;pcs", Value::Unsigned(2)),
                    ChannelOf("* Z1:A;pc", Value::Unsigned(3)), ErrorOf("Z-Read: SPS CPU : Item not available", "Z5:E"),
                    ErrorOf("Z-Read: SPS CPU : Item not available", "Z5:E"),
                    ErrorOf("Z-Read: SPS CPU : Item not available", "Z6:F"),
                    ChannelOf("* Z2:Say \"hi\" \\ \xb0;a\nb", Value::Real(-0.125f))}};
  const std::string document = Prometheus(failed, "My \"Line\".prf");
  const std::string profile = "profile=\"My \\\"Line\\\".prf\",select=\"All\"";
  EXPECT_EQ(document,
            GaugeHead("tolvimark_value") + "tolvimark_value{" + profile +
                ",channel=\"Z1:A\",unit=\"pcs\"} 1\n"
                "tolvimark_value{" +
                profile +
                ",channel=\"Z1:A\",unit=\"pcs\",occurrence=\"2\"} 2\n"
                "tolvimark_value{" +
                profile +
                ",channel=\"Z1:A\",unit=\"pc\"} 3\n"
                "tolvimark_value{" +
                profile + ",channel=\"Z2:Say \\\"hi\\\" \\\\ \xc2\xb0\",unit=\"a\\nb\"} -0.125\n" +
                GaugeHead("tolvimark_up") + "tolvimark_up{" + profile + "} 1\n" +
                GaugeHead("tolvimark_errors") + "tolvimark_errors{" + profile + "} 3\n" +
                GaugeHead("tolvimark_error_info") + "tolvimark_error_info{" + profile +
                ",channel=\"Z5:E\",text=\"Z-Read: SPS CPU : Item not available\"} 1\n"
                "tolvimark_error_info{" +
                profile +
                ",channel=\"Z5:E\",text=\"Z-Read: SPS CPU : Item not available\",occurrence=\"2\"} 1\n"
                "tolvimark_error_info{" +
                profile + ",channel=\"Z6:F\",text=\"Z-Read: SPS CPU : Item not available\"} 1\n");
  ExpectPromtoolAccepts(document);

  failed.connectionFailed = true;
  EXPECT_NE(Prometheus(failed, "x").find("tolvimark_up{profile=\"x\",select=\"All\"} 0\n"),
            std::string::npos);
  failed.connectionFailed = false;
  failed.abort = "Error 1008: SPS Date/Time failed...";
  EXPECT_NE(Prometheus(failed, "x").find("tolvimark_up{profile=\"x\",select=\"All\"} 0\n"),
            std::string::npos);

  const std::string startup = Prometheus(StartupErrorRun("Error 1006: Profile C:\\x\\L.prf missing..."), "L.prf");
  EXPECT_EQ(startup, GaugeHead("tolvimark_up") + "tolvimark_up{profile=\"L.prf\",select=\"All\"} 0\n" +
                         GaugeHead("tolvimark_errors") +
                         "tolvimark_errors{profile=\"L.prf\",select=\"All\"} 1\n" +
                         GaugeHead("tolvimark_error_info") +
                         "tolvimark_error_info{profile=\"L.prf\",select=\"All\",text=\"Error 1006: Profile "
                         "C:\\\\x\\\\L.prf missing...\"} 1\n");
  ExpectPromtoolAccepts(startup);
}

TEST(PrometheusLines, EverySampleCarriesTheSelection) {
  // Two selections of one profile are two documents of their own series: a
  // label of every family tells them apart, in a run that read and in one
  // that could not begin; a run without selection says so with an empty one.
  RunScript run{{ChannelOf("* Z1:A;pcs;Crit=5:", Value::Unsigned(1)),
                 ErrorOf("Z-Read: SPS CPU : Item not available", "Z5:E"),
                 IdentityOf("* CPU.Identity:CPU", "6ES7", "V1"), DescriptionOf("d")}};
  for (const std::string selection : {"Z1", "All", ""}) {
    run.selection = selection;
    const std::string label = "profile=\"L.prf\",select=\"" + selection + "\"";
    const std::string document = Prometheus(run, "L.prf");
    std::size_t samples = 0;
    for (std::size_t line = 0; line < document.size(); line = document.find('\n', line) + 1) {
      if (document[line] == '#') continue;
      ++samples;
      EXPECT_EQ(document.compare(document.find('{', line) + 1, label.size(), label), 0)
          << selection << ": " << document.substr(line, document.find('\n', line) - line);
    }
    EXPECT_EQ(samples, 7U) << document;
    RunScript failed = StartupErrorRun("Error 1006: Profile L.prf missing...");
    failed.selection = selection;
    EXPECT_NE(Prometheus(failed, "L.prf").find("tolvimark_up{" + label + "} 0\n"), std::string::npos);
  }
}

TEST(PrometheusLines, TheReadmeAndTheTextfileScriptShowTheFamiliesAsTheTableHoldsThem) {
  // Their documents' HELP and TYPE lines are copies of the table's; a text
  // reworded in the table must be reworded there too.
  for (const char* file : {"README.md", "examples/monitors/prometheus/tolvimark-textfile"}) {
    std::ifstream text(std::string(TOLVIMARK_SOURCE_DIR) + "/" + file, std::ios::binary);
    ASSERT_TRUE(text) << file;
    int shown = 0;
    int number = 0;
    for (std::string line; std::getline(text, line);) {
      ++number;
      for (const std::string_view head : {"# HELP ", "# TYPE "}) {
        if (!line.starts_with(head)) continue;
        const std::string name = line.substr(head.size(), line.find(' ', head.size()) - head.size());
        const prometheus::MetricFamily* family = prometheus::FindFamily(name);
        if (family == nullptr) {
          ADD_FAILURE() << file << ":" << number << ": " << name << " is no family of the table";
          continue;
        }
        const std::string_view shows = head == "# HELP " ? family->help : prometheus::TypeName(family->type);
        EXPECT_EQ(line, std::string(head) + name + " " + std::string(shows)) << file << ":" << number;
        ++shown;
      }
    }
    EXPECT_GT(shown, 0) << file << " shows no HELP or TYPE line any more: what does it show instead?";
  }
}

TEST(JsonLines, OneObjectOnOneLine) {
  const RunScript failed{{ChannelOf("* Z1:\"A\" \\ \xb0;", Value::Real(-0.125f)),
                          ErrorOf(" Z-Read: SPS CPU : Item not available\t", "Z1:\"A\""),
                          ErrorOf(std::string("Z2: \x01\x1f\b\f\n\r\t\x7f", 12))}};
  const struct {
    const char* what;
    RunScript run;
    std::string json;
  } cases[] = {
      {"a typical run", TypicalRun(),
       "{\"ok\":true,\"state\":\"ok\",\"description\":\"(SPS) Line 3: Counter-Values for "
       "Slct=All\",\"channels\":["
       "{\"name\":\"Z12:Pieces\",\"value\":300,\"unit\":\"pcs\"},"
       "{\"name\":\"T5:Pause\",\"value\":127000,\"unit\":\"Value\"},"
       "{\"name\":\"DB10.DBD4:Oven\",\"value\":21.5,\"unit\":\"\xc2\xb0"
       "C\"},"
       "{\"name\":\"M0.0:Bit\",\"value\":1,\"unit\":\"\"}],\"errors\":[]}\r\n"},
      {"errors, escapes", failed,
       "{\"ok\":false,\"state\":\"warning\",\"channels\":[{\"name\":\"Z1:\\\"A\\\" \\\\ "
       "\xc2\xb0\",\"value\":-0.125,\"unit\":\"\"}],"
       "\"errors\":[{\"text\":\"Z-Read: SPS CPU : Item not available\",\"channel\":\"Z1:\\\"A\\\"\"},"
       "{\"text\":\"Z2: \\u0001\\u001F\\b\\f\\n\\r\\t\x7f\"}]}\r\n"},
      {"before the document began", StartupErrorRun("Error 1007: Profile Parameters invalid..."),
       "{\"ok\":false,\"state\":\"unknown\",\"channels\":[],\"errors\":[{\"text\":\"Error 1007: Profile "
       "Parameters "
       "invalid...\"}]}\r\n"},
      {"no profile", StartupErrorRun("Error 1006: Profile L.prf missing..."),
       "{\"ok\":false,\"state\":\"unknown\",\"channels\":[],\"errors\":[{\"text\":\"Error 1006: Profile "
       "L.prf "
       "missing...\"}]}\r\n"},
      {"nothing selected, nothing wrong", RunScript{},
       "{\"ok\":true,\"state\":\"ok\",\"channels\":[],\"errors\":[]}\r\n"},
  };
  for (const auto& c : cases) {
    const std::string json = WriteDocument(OutputDialect::Json, c.run).out;
    EXPECT_EQ(json, c.json) << c.what;
    ExpectJsonObject(json);
  }
}

// A sink that fails every write, as a closed standard output does.
class FailingSink final : public Sink {
 public:
  void Write(std::string_view) override { throw std::runtime_error("cannot write to standard output"); }
};

TEST(WholeDocument, CollectedUntilTheEndAndWrittenOnce) {
  Item item;
  item.name = "Z1:A";
  item.unit = "pcs";
  for (const OutputDialect dialect : {OutputDialect::Nagios, OutputDialect::Prometheus, OutputDialect::Json}) {
    StringSink out;
    const std::unique_ptr<DocumentWriter> writer = MakeWriter(dialect, out, "Line3.prf");
    writer->Selection("All");
    EXPECT_TRUE(writer->CutsWholeCharacters());
    writer->Start({});
    writer->Channel(ReadingOf(item, Value::Unsigned(1)));
    writer->Error({"Z-Read", "SPS CPU : Item not available", ""});
    EXPECT_EQ(out.Take(), "") << "nothing before the end of the run";
    writer->End({});
    const testing_support::Written expected = WriteDocument(
        dialect, RunScript{{ChannelOf("* Z1:A;pcs", Value::Unsigned(1)), ErrorOf("Z-Read: SPS CPU : Item not available")}});
    EXPECT_EQ(out.Take(), expected.out);
    EXPECT_EQ(writer->ExitStatus(), dialect == OutputDialect::Nagios ? 1 : 0);
    // A failure after the document is out cannot reach it: standard error has it.
    const UnhandledFailureEnd end = writer->UnhandledFailure("late");
    EXPECT_EQ(end.exitStatus, dialect == OutputDialect::Nagios ? 3 : 1);
    EXPECT_TRUE(end.toStandardError);
    EXPECT_EQ(out.Take(), "") << "a document already out is not followed by another";
  }
}

TEST(WholeDocument, UnhandledFailureBeforeTheDocumentIsOut) {
  const struct {
    OutputDialect dialect;
    int status;
    bool toStandardError;
    std::string out;
  } cases[] = {
      {OutputDialect::Nagios, 3, false,
       "UNKNOWN - 'x' is not a valid integer value\n'x' is not a valid integer value\n"},
      {OutputDialect::Json, 0, false,
       "{\"ok\":false,\"state\":\"unknown\",\"channels\":[],\"errors\":[{\"text\":\"'x' is not a valid "
       "integer value\"}]}\r\n"},
      {OutputDialect::Prometheus, 0, false,
       Prometheus(StartupErrorRun("'x' is not a valid integer value"), "Line3.prf")},
      // PRTG's document is closed with the message; standard error has it too.
      {OutputDialect::Xml, 1, true,
       "<Error>1</Error>\r\n<Text>'x' is not a valid integer value</Text>\r\n\r\n</Prtg>\r\n"},
      {OutputDialect::ConText, 1, true, ""},
  };
  Item item;
  item.name = "Z1:A";
  for (const auto& c : cases) {
    StringSink out;
    const std::unique_ptr<DocumentWriter> writer = MakeWriter(c.dialect, out, "Line3.prf");
    writer->Selection("All");
    writer->Start({});
    writer->Channel(ReadingOf(item, Value::Unsigned(1)));
    out.Take();
    const UnhandledFailureEnd end = writer->UnhandledFailure("'x' is not a valid integer value");
    EXPECT_EQ(end.exitStatus, c.status);
    EXPECT_EQ(end.toStandardError, c.toStandardError);
    EXPECT_EQ(out.Take(), c.out);

    // A sink that fails leaves standard error as the last resort.
    FailingSink failing;
    const UnhandledFailureEnd failed = MakeWriter(c.dialect, failing, "Line3.prf")->UnhandledFailure("x");
    EXPECT_EQ(failed.exitStatus, c.dialect == OutputDialect::Nagios ? 3 : 1);
    EXPECT_TRUE(failed.toStandardError);
  }
}

namespace {

// The S7 data types in one run: an LREAL (shortest digits, an exponent
// where a dialect allows one), a ULINT beyond 2^63, an LTIME with all six
// decimals, a negative TIME, a TOD and a DT with their stamps (the DT's age
// in its critical range), and two texts the PLC holds with every hazard a
// document has: a reference, markup, "|", quotes, "\", CR LF, a NUL, and
// characters beyond Windows-1252 (the euro sign has a byte there).
RunScript DataTypesRun() {
  return {{ChannelOf("* DB5.DBB0:Flow;m3/h;LReal", Value::Double(1.5e-7)),
           ChannelOf("* DB5.DBB8:Total;;ULInt", Value::Unsigned64(18446744073709551615U)),
           ChannelOf("* DB5.DBB16:Cycle;;LTime", Value::Nanoseconds(1500001)),
           ChannelOf("* DB5.DBD24:Drift;;Time", Value::Milliseconds(-250)),
           ChannelOf("* DB5.DBD28:Shift start;;TOD", Value::Milliseconds(30600250), "08:30:00.250"),
           TextOf("* DB6.DBB0:Recipe;;String[40]",
                  "Rye &amp; <Wheat> | \"A\" \\ 1\r\n2\0"
                  "3"s),
           ChannelOf("* DB5.DBB32:Last batch;;DT;Crit=~:3600", Value::Seconds(3600012),
                     "2024-05-17T08:30:00.250"),
           TextOf("* DB7.DBB0:Label;;WString[8]",
                  "\xe2\x82\xac \xe9\xba\xa6 \xf0\x9f\x8d\x9e"),  // euro, CJK, emoji
           IdentityOf("* CPU.Identity:CPU", "6ES7 315-2EH14-0AB0", "V3.2.6"),
           DescriptionOf("(SPS) Line 3: Counter-Values for Slct=All")}};
}

}  // namespace

TEST(DataTypes, ValuesStampsAndTextsInEveryDialect) {
  const std::string profile = "profile=\"Line3.prf\",select=\"All\"";
  const struct {
    OutputDialect dialect;
    int status;
    std::string document;
  } cases[] = {
      {OutputDialect::Xml, 0,
       CrLf({"",
             "<Prtg>",
             "",
             "<Result><Channel>DB5.DBB0:Flow</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>m3/h</CustomUnit>",
             "<Float>1</Float>",
             "<Value>0.00000015</Value></Result>",
             "",
             "<Result><Channel>DB5.DBB8:Total</Channel>",
             "<Value>18446744073709551615</Value></Result>",
             "",
             "<Result><Channel>DB5.DBB16:Cycle</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>ms</CustomUnit>",
             "<Float>1</Float>",
             "<Value>1.500001</Value></Result>",
             "",
             "<Result><Channel>DB5.DBD24:Drift</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>ms</CustomUnit>",
             "<Value>-250</Value></Result>",
             "",
             "<Result><Channel>DB5.DBD28:Shift start</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>ms</CustomUnit>",
             "<Value>30600250</Value></Result>",
             "",
             "<Result><Channel>DB5.DBB32:Last batch</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>s</CustomUnit>",
             "<Float>1</Float>",
             "<LimitMode>1</LimitMode>",
             "<LimitMaxError>3600</LimitMaxError>",
             "<LimitErrorMsg>critical range ~:3600</LimitErrorMsg>",
             "<Value>3600.012</Value></Result>",
             "",
             "<Text>(SPS) Line 3: Counter-Values for Slct=All - DB5.DBD28:Shift start: 08:30:00.250 - "
             "DB6.DBB0:Recipe: Rye &amp;amp; &lt;Wheat&gt; | \"A\" \\ 1??2?3 - DB5.DBB32:Last batch: "
             "2024-05-17T08:30:00.250 - DB7.DBB0:Label: \xe2\x82\xac \xe9\xba\xa6 \xf0\x9f\x8d\x9e - "
             "6ES7 315-2EH14-0AB0 V3.2.6</Text>",
             "",
             "</Prtg>",
             ""})},
      {OutputDialect::MessageStatistic, 0,
       CrLf({"Message.DB5.DBB0_Flow: DB5.DBB0:Flow (m3/h)",
             "Statistic.DB5.DBB0_Flow: 0.00000015",
             "",
             "Message.DB5.DBB8_Total: DB5.DBB8:Total (#)",
             "Statistic.DB5.DBB8_Total: 18446744073709551615",
             "",
             "Message.DB5.DBB16_Cycle: DB5.DBB16:Cycle (ms)",
             "Statistic.DB5.DBB16_Cycle: 1.500001",
             "",
             "Message.DB5.DBD24_Drift: DB5.DBD24:Drift (ms)",
             "Statistic.DB5.DBD24_Drift: -250",
             "",
             "Message.DB5.DBD28_Shift_start: DB5.DBD28:Shift start (ms)",
             "Statistic.DB5.DBD28_Shift_start: 30600250",
             "",
             "# DB5.DBD28:Shift start: 08:30:00.250",
             "# DB6.DBB0:Recipe: Rye &amp; <Wheat> | \"A\" \\ 1??2?3",
             "Message.DB5.DBB32_Last_batch: DB5.DBB32:Last batch (s)",
             "Statistic.DB5.DBB32_Last_batch: 3600.012",
             "",
             "# DB5.DBB32:Last batch: 2024-05-17T08:30:00.250",
             "# DB7.DBB0:Label: \x80 ? ?",  // Windows-1252 has the euro sign only
             "# CPU.Identity:CPU: 6ES7 315-2EH14-0AB0 V3.2.6",
             "# (SPS) Line 3: Counter-Values for Slct=All",
             ""})},
      {OutputDialect::ConText, 0,
       CrLf({"ConText.DB5.DBB0_Flow 0.00000015, <DB5.DBB0:Flow (m3/h)>",
             "ConText.DB5.DBB8_Total 18446744073709551615, <DB5.DBB8:Total (#)>",
             "ConText.DB5.DBB16_Cycle 1.500001, <DB5.DBB16:Cycle (ms)>",
             "ConText.DB5.DBD24_Drift -250, <DB5.DBD24:Drift (ms)>",
             "ConText.DB5.DBD28_Shift_start 30600250, <DB5.DBD28:Shift start (ms)>",
             "# DB5.DBD28:Shift start: 08:30:00.250",
             "# DB6.DBB0:Recipe: Rye &amp; <Wheat> | \"A\" \\ 1??2?3",
             "ConText.DB5.DBB32_Last_batch 3600.012, <DB5.DBB32:Last batch (s)>",
             "# DB5.DBB32:Last batch: 2024-05-17T08:30:00.250", "# DB7.DBB0:Label: \x80 ? ?",
             "# CPU.Identity:CPU: 6ES7 315-2EH14-0AB0 V3.2.6", "# (SPS) Line 3: Counter-Values for Slct=All",
             ""})},
      {OutputDialect::Nagios, 2,
       "CRITICAL - DB5.DBB32:Last batch = 3600.012 s (2024-05-17T08:30:00.250) (critical ~:3600) | "
       "'DB5.DBB0:Flow'=0.00000015 'DB5.DBB8:Total'=18446744073709551615 'DB5.DBB16:Cycle'=1.500001ms "
       "'DB5.DBD24:Drift'=-250ms 'DB5.DBD28:Shift start'=30600250ms 'DB5.DBB32:Last "
       "batch'=3600.012s;;~:3600\n"
       "DB5.DBB0:Flow = 0.00000015 m3/h\n"
       "DB5.DBB8:Total = 18446744073709551615\n"
       "DB5.DBB16:Cycle = 1.500001 ms\n"
       "DB5.DBD24:Drift = -250 ms\n"
       "DB5.DBD28:Shift start = 30600250 ms (08:30:00.250)\n"
       "DB6.DBB0:Recipe = Rye &amp; <Wheat> _ \"A\" \\ 1__2_3\n"
       "DB5.DBB32:Last batch = 3600.012 s (2024-05-17T08:30:00.250) (critical ~:3600)\n"
       "DB7.DBB0:Label = \xe2\x82\xac \xe9\xba\xa6 \xf0\x9f\x8d\x9e\n"
       "CPU.Identity:CPU = 6ES7 315-2EH14-0AB0 V3.2.6\n"},
      {OutputDialect::Prometheus, 0,
       GaugeHead("tolvimark_value") + "tolvimark_value{" + profile +
           ",channel=\"DB5.DBB0:Flow\",unit=\"m3/h\"} 1.5e-07\n"
           "tolvimark_value{" +
           profile +
           ",channel=\"DB5.DBB8:Total\",unit=\"\"} 18446744073709551615\n"
           "tolvimark_value{" +
           profile +
           ",channel=\"DB5.DBB16:Cycle\",unit=\"ms\"} 1.500001\n"
           "tolvimark_value{" +
           profile +
           ",channel=\"DB5.DBD24:Drift\",unit=\"ms\"} -250\n"
           "tolvimark_value{" +
           profile +
           ",channel=\"DB5.DBD28:Shift start\",unit=\"ms\"} 30600250\n"
           "tolvimark_value{" +
           profile + ",channel=\"DB5.DBB32:Last batch\",unit=\"s\"} 3600.012\n" +
           GaugeHead("tolvimark_state") + "tolvimark_state{" + profile +
           ",channel=\"DB5.DBB32:Last batch\"} 2\n" + GaugeHead("tolvimark_up") + "tolvimark_up{" + profile +
           "} 1\n" + GaugeHead("tolvimark_errors") + "tolvimark_errors{" + profile + "} 0\n" +
           GaugeHead("tolvimark_plc_info") + "tolvimark_plc_info{" + profile +
           ",order_number=\"6ES7 315-2EH14-0AB0\",firmware=\"V3.2.6\"} 1\n" +
           GaugeHead("tolvimark_text_info") + "tolvimark_text_info{" + profile +
           ",channel=\"DB6.DBB0:Recipe\"," +
           "text=\"Rye &amp; <Wheat> | \\\"A\\\" \\\\ 1\r\\n2\0"
           "3\"} 1\n"s +
           "tolvimark_text_info{" + profile +
           ",channel=\"DB7.DBB0:Label\",text=\"\xe2\x82\xac \xe9\xba\xa6 \xf0\x9f\x8d\x9e\"} 1\n" +
           GaugeHead("tolvimark_description_info") + "tolvimark_description_info{" + profile +
           ",text=\"(SPS) Line 3: Counter-Values for Slct=All\"} 1\n"},
      {OutputDialect::Json, 0,
       "{\"ok\":true,\"state\":\"critical\",\"description\":\"(SPS) Line 3: Counter-Values for Slct=All\","
       "\"channels\":["
       "{\"name\":\"DB5.DBB0:Flow\",\"value\":1.5e-07,\"unit\":\"m3/h\"},"
       "{\"name\":\"DB5.DBB8:Total\",\"value\":18446744073709551615,\"unit\":\"\"},"
       "{\"name\":\"DB5.DBB16:Cycle\",\"value\":1.500001,\"unit\":\"ms\"},"
       "{\"name\":\"DB5.DBD24:Drift\",\"value\":-250,\"unit\":\"ms\"},"
       "{\"name\":\"DB5.DBD28:Shift start\",\"value\":30600250,\"unit\":\"ms\",\"text\":\"08:30:00.250\"},"
       "{\"name\":\"DB6.DBB0:Recipe\",\"value\":\"Rye &amp; <Wheat> | \\\"A\\\" \\\\ 1\\r\\n2\\u00003\","
       "\"unit\":\"\"},"
       "{\"name\":\"DB5.DBB32:Last batch\",\"value\":3600.012,\"unit\":\"s\","
       "\"text\":\"2024-05-17T08:30:00.250\",\"state\":\"critical\",\"crit\":\"~:3600\"},"
       "{\"name\":\"DB7.DBB0:Label\",\"value\":\"\xe2\x82\xac \xe9\xba\xa6 "
       "\xf0\x9f\x8d\x9e\",\"unit\":\"\"}],"
       "\"identity\":{\"name\":\"CPU.Identity:CPU\",\"order_number\":\"6ES7 315-2EH14-0AB0\","
       "\"firmware\":\"V3.2.6\"},\"errors\":[]}\r\n"},
  };
  for (const auto& c : cases) {
    const testing_support::Written written = WriteDocument(c.dialect, DataTypesRun());
    EXPECT_EQ(written.out, c.document) << static_cast<int>(c.dialect);
    EXPECT_EQ(written.exitStatus, c.status) << static_cast<int>(c.dialect);
    if (c.dialect == OutputDialect::Xml) ExpectWellFormedXml(written.out);
    if (c.dialect == OutputDialect::Prometheus) ExpectPromtoolAccepts(written.out);
    if (c.dialect == OutputDialect::Json) ExpectJsonObject(written.out);
  }
}

TEST(DataTypes, MessageStatisticShowsTheStampsOfItsTenChannelsAndEveryText) {
  // A text is no channel and takes none of the ten places; a stamp goes with
  // its channel's pair, and is left out with it.
  RunScript run;
  for (int i = 1; i <= 9; ++i)
    run.records.push_back(ChannelOf("* Z" + std::to_string(i) + ":C;u", Value::Unsigned(i)));
  run.records.push_back(TextOf("* DB6.DBB0:Recipe;;String", "Rye"));
  run.records.push_back(ChannelOf("* DB5.DBB32:Tenth;;DT", Value::Seconds(1000), "2024-05-17T08:30:00.250"));
  run.records.push_back(
      ChannelOf("* DB5.DBB40:Eleventh;;DT", Value::Seconds(2000), "2024-05-17T08:30:01.250"));
  run.records.push_back(TextOf("* DB7.DBB0:Label;;String", "Wheat"));
  const std::string out = WriteDocument(OutputDialect::MessageStatistic, run).out;
  EXPECT_NE(out.find("Statistic.Z9_C: 9\r\n\r\n# DB6.DBB0:Recipe: Rye\r\nMessage.DB5.DBB32_Tenth: "
                     "DB5.DBB32:Tenth (s)\r\n"
                     "Statistic.DB5.DBB32_Tenth: 1.000\r\n\r\n# DB5.DBB32:Tenth: 2024-05-17T08:30:00.250\r\n"
                     "# DB7.DBB0:Label: Wheat\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Eleventh"), std::string::npos) << out;
}

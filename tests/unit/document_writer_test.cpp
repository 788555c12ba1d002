// document_writer_test.cpp -- what the writer of every dialect makes of the
// same calls: each test runs over the rows of the table of dialects, and a
// test that expects a document of each names the document of every row; a
// new row fails there until its own is written down. What one writer does
// alone is in that writer's own test file.
#include "output/document_writer.h"

#include <gtest/gtest.h>

#include <functional>

#include "output/sink.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"
#include "support/documents.h"
#include "support/run_script.h"
#include "support/sandbox.h"

using namespace tolvimark;

using testing_support::ByDialect;
using testing_support::ChannelOf;
using testing_support::CrLf;
using testing_support::DescriptionOf;
using testing_support::DialectName;
using testing_support::ErrorOf;
using testing_support::ExpectedFor;
using testing_support::GaugeHead;
using testing_support::IdentityOf;
using testing_support::RunScript;
using testing_support::StartupErrorRun;
using testing_support::TextOf;
using testing_support::WriteDocument;
using namespace std::string_literals;

namespace {

// What the writer of `dialect` writes for the calls `write` makes, after the
// selection a run names first, and its exit status then.
testing_support::Written WrittenBy(OutputDialect dialect, const std::function<void(DocumentWriter&)>& write) {
  // The sink is declared before the writer that gets a reference to it, so it is destroyed after
  // the writer. Swapping these two lines does not compile, and a sink in a narrower scope would
  // leave the writer with a dangling reference.
  StringSink out;
  const std::unique_ptr<DocumentWriter> writer = MakeWriter(dialect, out, "Line3.prf");
  // The selection has to be known before the calls under test, since the Prometheus documents
  // repeat it in the select="All" label of every sample, those of a start-up error included.
  writer->Selection("All");
  write(*writer);
  // The members of a braced list are evaluated from left to right, so the output is taken first
  // and the exit status is asked for only after the calls in `write` are done. Both values leave
  // in the result, which does not depend on the local sink or writer.
  return {out.Take(), writer->ExitStatus()};
}

// The exit status of a run that ended before its document began: UNKNOWN
// for the Nagios plugin, 0 for the others.
int StartupErrorStatus(const DialectRow& row) { return row.exitStatus == ExitStatusRule::Plugin ? 3 : 0; }

// Only the name and the unit are set; every other field of the item keeps its default, so tests
// that need limits or a data type go through ChannelOf with a whole profile line instead.
Item NamedItem(std::string name, std::string unit) {
  Item item;
  item.name = std::move(name);
  item.unit = std::move(unit);
  return item;
}

// A sink that fails every write, as a closed standard output does.
class FailingSink final : public Sink {
 public:
  // The exception has to be caught inside the writer: a test that calls UnhandledFailure on this
  // sink expects an ordinary return value, and an exception that came through would fail it.
  void Write(std::string_view) override { throw std::runtime_error("cannot write to standard output"); }
};

}  // namespace

// The fixture holds no state of its own. A test reads its row with GetParam(), and GoogleTest
// builds a new fixture object for each pair of test and row, so nothing carries over from one
// dialect to the next.
class EveryDialect : public testing::TestWithParam<DialectRow> {};
// DialectName turns a row into the last part of the test's name. GoogleTest requires these names
// to be unique within the instantiation, so two rows must not yield the same one.
INSTANTIATE_TEST_SUITE_P(Dialects, EveryDialect, testing::ValuesIn(kDialects), DialectName);

// The dialects that write each record as soon as it is read.
class LineDialect : public testing::TestWithParam<DialectRow> {};
// The rows come from a function of the support code, not from a list kept here. The tables of this
// suite have entries for Xml, MessageStatistic and ConText, and a further row would stop at their
// null check.
INSTANTIATE_TEST_SUITE_P(Dialects, LineDialect, testing::ValuesIn(testing_support::LineDialects()),
                         DialectName);

// The dialects that write their document whole, at the run's end.
class WholeDocumentDialect : public testing::TestWithParam<DialectRow> {};
// The tests of this suite rely on nothing reaching the sink until End. Its one table of documents
// has entries for Nagios, Prometheus and Json.
INSTANTIATE_TEST_SUITE_P(Dialects, WholeDocumentDialect,
                         testing::ValuesIn(testing_support::WholeDocumentDialects()), DialectName);

// The message goes in with a space at each end to show who trims it: MessageStatistic and ConText
// pass both spaces on, while the other four documents hold the text without them.
TEST_P(EveryDialect, StartupErrorIsTheWholeOutput) {
  // In the two dialects that carry a state, a start-up error is "unknown", not "critical".
  // Prometheus says the same with tolvimark_up 0 and an error count of 1, and neither it nor Json
  // lists a channel.
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml,
       CrLf({"<Prtg>", "", "<Error>1</Error>", "<Text>Error 1006: x</Text>", "", "</Prtg>"})},
      {OutputDialect::MessageStatistic, CrLf({" Error 1006: x "})},  // untrimmed
      {OutputDialect::ConText, CrLf({" Error 1006: x "})},
      {OutputDialect::Nagios, "UNKNOWN - Error 1006: x\nError 1006: x\n"},
      {OutputDialect::Prometheus,
       GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="All"} 0)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="All",text="Error 1006: x"} 1)" "\n"},
      {OutputDialect::Json,
       R"({"ok":false,"state":"unknown","channels":[],"errors":[{"text":"Error 1006: x"}]})"
       "\r\n"},
  };
  // ExpectedFor gives a null pointer for a row without an entry. The check after it has to be an
  // ASSERT, which leaves the test at once; an EXPECT would go on and dereference the null pointer
  // below.
  const std::string* expected = ExpectedFor(documents, GetParam());
  ASSERT_NE(expected, nullptr);
  // Start is not called first, because this failure comes before the document begins. The XML
  // therefore opens directly with the Prtg element, without the blank line that comes before it in
  // the document of a normal run.
  const testing_support::Written written =
      WrittenBy(GetParam().dialect, [](DocumentWriter& w) { w.StartupError(" Error 1006: x "); });
  EXPECT_EQ(written.out, *expected);
  EXPECT_EQ(written.exitStatus, StartupErrorStatus(GetParam()));
}

// For PRTG the output is one plain line without a Prtg element, unlike the start-up error above.
// The message has no spaces around it, so this test says nothing about trimming.
TEST_P(EveryDialect, TraceFileFailureIsTheWholeOutput) {
  // The bare message in the dialects that write as they go, a start-up
  // error's document in the others.
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml, CrLf({"* Trace-File failed..."})},
      {OutputDialect::MessageStatistic, CrLf({"* Trace-File failed..."})},
      {OutputDialect::ConText, CrLf({"* Trace-File failed..."})},
      {OutputDialect::Nagios, "UNKNOWN - * Trace-File failed...\n* Trace-File failed...\n"},
      {OutputDialect::Prometheus,
       GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="All"} 0)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="All",text="* Trace-File failed..."} 1)" "\n"},
      {OutputDialect::Json,
       R"({"ok":false,"state":"unknown","channels":[],"errors":[{"text":"* Trace-File failed..."}]})"
       "\r\n"},
  };
  const std::string* expected = ExpectedFor(documents, GetParam());
  ASSERT_NE(expected, nullptr);
  const testing_support::Written written =
      WrittenBy(GetParam().dialect, [](DocumentWriter& w) { w.TraceFileFailure("* Trace-File failed..."); });
  EXPECT_EQ(written.out, *expected);
  // The status follows the same rule as for a start-up error: 3 for the plugin and 0 for the rest,
  // even where the text that was written is no document of the dialect.
  EXPECT_EQ(written.exitStatus, StartupErrorStatus(GetParam()));
}

// One channel has a unit and the other an empty one, as the field after the semicolon of
// Z7:Rejects is blank. The missing unit shows as no Unit element in XML, as "(#)" in
// MessageStatistic and ConText, as an empty string in Prometheus and Json, and as nothing at all
// in the Nagios line.
TEST_P(EveryDialect, TwoChannelRun) {
  // MessageStatistic and ConText need an identifier, so "Z12:Pieces" becomes "Z12_Pieces" there,
  // with the real name beside it. In the Nagios performance data the unit "pcs" is left off and
  // appears only in the long text below; "ms" and "s" are kept in the test of the S7 data types.
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml,
       CrLf({"", "<Prtg>", "", "<Result><Channel>Z12:Pieces</Channel>", "<Unit>Custom</Unit>",
             "<CustomUnit>pcs</CustomUnit>", "<Value>300</Value></Result>", "",
             "<Result><Channel>Z7:Rejects</Channel>", "<Value>10</Value></Result>", "",
             "<Text>(SPS) Line 3: Counter-Values for Slct=All</Text>", "", "</Prtg>", ""})},
      {OutputDialect::MessageStatistic,
       CrLf({"Message.Z12_Pieces: Z12:Pieces (pcs)", "Statistic.Z12_Pieces: 300", "",
             "Message.Z7_Rejects: Z7:Rejects (#)", "Statistic.Z7_Rejects: 10", "",
             "# (SPS) Line 3: Counter-Values for Slct=All", ""})},
      {OutputDialect::ConText,
       CrLf({"ConText.Z12_Pieces 300, <Z12:Pieces (pcs)>", "ConText.Z7_Rejects 10, <Z7:Rejects (#)>",
             "# (SPS) Line 3: Counter-Values for Slct=All", ""})},
      {OutputDialect::Nagios,
       "OK - (SPS) Line 3: Counter-Values for Slct=All | 'Z12:Pieces'=300 'Z7:Rejects'=10\n"
       "Z12:Pieces = 300 pcs\n"
       "Z7:Rejects = 10\n"},
      {OutputDialect::Prometheus,
       GaugeHead("tolvimark_value") +
           R"(tolvimark_value{profile="Line3.prf",select="All",channel="Z12:Pieces",unit="pcs"} 300)" "\n"
           R"(tolvimark_value{profile="Line3.prf",select="All",channel="Z7:Rejects",unit=""} 10)" "\n" +
       GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="All"} 0)" "\n" +
       GaugeHead("tolvimark_description_info") +
           R"(tolvimark_description_info{profile="Line3.prf",select="All",text="(SPS) Line 3: Counter-Values for Slct=All"} 1)" "\n"},
      {OutputDialect::Json,
       R"({"ok":true,"state":"ok","description":"(SPS) Line 3: Counter-Values for Slct=All","channels":[)"
       R"({"name":"Z12:Pieces","value":300,"unit":"pcs"},{"name":"Z7:Rejects","value":10,"unit":""}],"errors":[]})"
       "\r\n"},
  };
  const std::string* expected = ExpectedFor(documents, GetParam());
  ASSERT_NE(expected, nullptr);
  // The leading "* " of a profile line and the spaces around the description must not reach any
  // document. The description is the last record, yet Nagios and Json print it ahead of the
  // channels, which is possible only because they hold the run back until its end.
  const RunScript run{{ChannelOf("* Z12:Pieces;pcs", Value::Unsigned(300)),
                       ChannelOf("* Z7:Rejects;", Value::Unsigned(10)),
                       DescriptionOf(" (SPS) Line 3: Counter-Values for Slct=All ")}};
  const testing_support::Written written = WriteDocument(GetParam().dialect, run);
  EXPECT_EQ(written.out, *expected);
  EXPECT_EQ(written.exitStatus, 0);
  testing_support::ExpectParsedAsItsDialect(GetParam().dialect, written.out);
}

TEST_P(EveryDialect, ExitStatusIsTheOneItsRowNames) {
  // "plugin": the Nagios plugin's status; "writes" and "document": 0 for
  // every document written on the run's own paths.
  RunScript warned{
      {ChannelOf("* Z1:A;pcs", Value::Unsigned(1)), ErrorOf("Z-Read: SPS CPU : Item not available", "Z2:B")}};
  // This run has no channel, and its error is of kind Unreachable. The plugin answers with 2
  // (CRITICAL), where the ordinary read error of the run above gives 1 (WARNING).
  RunScript refused{{ErrorOf("Unit Connection: SPS TCP : Connection refused", {}, ErrorKind::Unreachable)}, true};
  // A channel is read before the abort on purpose: a value already at hand does not soften the
  // plugin's status, which is still 2.
  RunScript aborted{{ChannelOf("* Z1:A;pcs", Value::Unsigned(1))}};
  aborted.abort = "Error 1008: SPS Date/Time failed...";
  // The number in each case applies to the plugin's row alone; for the other rows the loop below
  // puts 0 in its place. The cases cover all four plugin states, from 0 (OK) to 3 (UNKNOWN).
  const struct {
    const char* what;
    RunScript run;
    int pluginStatus;
  } cases[] = {
      {"no error", RunScript{{ChannelOf("* Z1:A;pcs", Value::Unsigned(1)), DescriptionOf("d")}}, 0},
      {"errors while the connection stood", warned, 1},
      {"no connection", refused, 2},
      {"aborted", aborted, 2},
      {"before the document began", StartupErrorRun("Error 1007: Profile Parameters invalid..."), 3},
  };
  for (const auto& c : cases) {
    const int expected = GetParam().exitStatus == ExitStatusRule::Plugin ? c.pluginStatus : 0;
    // EXPECT lets the loop go on after a mismatch, so one run reports every wrong case. The text
    // in `what` tells them apart, as they all fail on this same line.
    EXPECT_EQ(WriteDocument(GetParam().dialect, c.run).exitStatus, expected) << c.what;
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
  // The raw numbers are thousandths or smaller: 1500001 ns is 1.500001 ms, 30600250 ms is 8 h 30
  // min 0.250 s, and 3600012 is written as 3600.012 s, which is just above the limit of 3600 in
  // "~:3600". The recipe's literal is split after \0 because "\03" would be read as a single octal
  // escape, and its s suffix keeps the length; as a plain C string it would end at the NUL.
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

// Each dialect has its own place for a time stamp. XML gathers stamps, texts and the identity in
// its one closing Text, joined by " - "; MessageStatistic and ConText add a "# " line after the
// record; Nagios puts it in brackets behind the value; Json has a "text" member. The Prometheus
// document does not contain the stamps.
TEST_P(EveryDialect, ValuesStampsAndTextsOfTheS7DataTypes) {
  // This has to be a std::string, as the expected text below is built with + between it and
  // literals, and two plain literals cannot be added.
  const std::string profile = "profile=\"Line3.prf\",select=\"All\"";
  // The status is kept beside the document because the rows differ here: the value beyond its
  // critical range makes the plugin exit with 2, while the others stay at 0. Json shows that these
  // are separate matters, with "ok" true, since there was no error, next to the state "critical".
  struct Document {
    int status;
    std::string document;
  };
  // Each hazard is handled by the format's own rules. XML turns "&amp;" into "&amp;amp;", so the
  // PLC's text is not taken for a reference. CR, LF and NUL become one "?" each in XML,
  // MessageStatistic and ConText, and one "_" each in Nagios, which also replaces "|" because that
  // starts its performance data. Prometheus escapes the backslash, the quote and the line feed but
  // passes CR and NUL through; Json escapes them all. A character without a Windows-1252 byte
  // becomes a single "?", however many UTF-8 bytes it had.
  const ByDialect<Document> documents = {
      {OutputDialect::Xml,
       {0, CrLf({"",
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
                 ""})}},
      {OutputDialect::MessageStatistic,
       {0, CrLf({"Message.DB5.DBB0_Flow: DB5.DBB0:Flow (m3/h)",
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
                 ""})}},
      {OutputDialect::ConText,
       {0, CrLf({"ConText.DB5.DBB0_Flow 0.00000015, <DB5.DBB0:Flow (m3/h)>",
                 "ConText.DB5.DBB8_Total 18446744073709551615, <DB5.DBB8:Total (#)>",
                 "ConText.DB5.DBB16_Cycle 1.500001, <DB5.DBB16:Cycle (ms)>",
                 "ConText.DB5.DBD24_Drift -250, <DB5.DBD24:Drift (ms)>",
                 "ConText.DB5.DBD28_Shift_start 30600250, <DB5.DBD28:Shift start (ms)>",
                 "# DB5.DBD28:Shift start: 08:30:00.250",
                 "# DB6.DBB0:Recipe: Rye &amp; <Wheat> | \"A\" \\ 1??2?3",
                 "ConText.DB5.DBB32_Last_batch 3600.012, <DB5.DBB32:Last batch (s)>",
                 "# DB5.DBB32:Last batch: 2024-05-17T08:30:00.250", "# DB7.DBB0:Label: \x80 ? ?",
                 "# CPU.Identity:CPU: 6ES7 315-2EH14-0AB0 V3.2.6",
                 "# (SPS) Line 3: Counter-Values for Slct=All", ""})}},
      {OutputDialect::Nagios,
       {2,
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
        "CPU.Identity:CPU = 6ES7 315-2EH14-0AB0 V3.2.6\n"}},
      {OutputDialect::Prometheus,
       {0,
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
            ",text=\"(SPS) Line 3: Counter-Values for Slct=All\"} 1\n"}},
      {OutputDialect::Json,
       {0,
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
        "\"firmware\":\"V3.2.6\"},\"errors\":[]}\r\n"}},
  };
  const Document* expected = ExpectedFor(documents, GetParam());
  ASSERT_NE(expected, nullptr);
  // Two of the numbers test the formatting hardest. 1.5e-7 is spelled out as 0.00000015 except in
  // Prometheus and Json, which take an exponent. 18446744073709551615 is 2^64 - 1, which a double
  // cannot hold, so a detour through floating point would print a different number.
  const testing_support::Written written = WriteDocument(GetParam().dialect, DataTypesRun());
  // Both sides are std::string, so the comparison covers the bytes behind the embedded NUL as
  // well.
  EXPECT_EQ(written.out, expected->document);
  EXPECT_EQ(written.exitStatus, expected->status);
  testing_support::ExpectParsedAsItsDialect(GetParam().dialect, written.out);
}

TEST_P(EveryDialect, UnhandledFailureBeforeTheDocumentIsOut) {
  // A dialect that writes its document whole writes a start-up error's
  // document with the message, its only output; PRTG's document is closed
  // with the message, which standard error has too; the other line dialects
  // leave it to standard error. The exit status is the row's: "writes" 1,
  // "document" 0, "plugin" 3 (UNKNOWN).
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml,
       "<Error>1</Error>\r\n<Text>'x' is not a valid integer value</Text>\r\n\r\n</Prtg>\r\n"},
      {OutputDialect::MessageStatistic, ""},
      {OutputDialect::ConText, ""},
      {OutputDialect::Nagios,
       "UNKNOWN - 'x' is not a valid integer value\n'x' is not a valid integer value\n"},
      {OutputDialect::Prometheus,
       GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="All"} 0)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="All",text="'x' is not a valid integer value"} 1)" "\n"},
      {OutputDialect::Json,
       R"({"ok":false,"state":"unknown","channels":[],"errors":[{"text":"'x' is not a valid integer value"}]})"
       "\r\n"},
  };
  const std::string* expected = ExpectedFor(documents, GetParam());
  ASSERT_NE(expected, nullptr);
  const Item item = NamedItem("Z1:A", "");
  StringSink out;
  const std::unique_ptr<DocumentWriter> writer = MakeWriter(GetParam().dialect, out, "Line3.prf");
  writer->Selection("All");
  writer->Start({});
  writer->Channel(ReadingOf(item, Value::Unsigned(1)));
  // What Start and the channel wrote is dropped here, so the last check sees only what the failure
  // adds. That is why the expected XML begins at its Error element. The dialects that write at the
  // end have put out nothing yet, and the channel they were handed is missing from their error
  // document.
  out.Take();
  // The result tells the caller two things: the exit status to end with, and whether the message
  // still has to go to standard error.
  const UnhandledFailureEnd end = writer->UnhandledFailure("'x' is not a valid integer value");
  // There is no default label, so compilers that check switches over enumerations can point out a
  // new rule that has no case here.
  switch (GetParam().exitStatus) {
    case ExitStatusRule::Writes:
      EXPECT_EQ(end.exitStatus, 1);
      EXPECT_TRUE(end.toStandardError);
      break;
    case ExitStatusRule::Document:
      EXPECT_EQ(end.exitStatus, 0);
      EXPECT_FALSE(end.toStandardError);
      break;
    case ExitStatusRule::Plugin:
      EXPECT_EQ(end.exitStatus, 3);
      EXPECT_FALSE(end.toStandardError);
      break;
  }
  // The output is compared after the call, and for MessageStatistic and ConText it has to be
  // empty: a failure adds no line to what they have already written.
  EXPECT_EQ(out.Take(), *expected);
}

TEST_P(EveryDialect, UnhandledFailureWithAFailingSinkGoesToStandardError) {
  // A sink that fails leaves standard error as the last resort.
  FailingSink failing;
  // The writer is a temporary that lives until the end of this full expression, which is enough
  // because the result is returned by value. The sink is a named object and outlives it.
  const UnhandledFailureEnd failed =
      MakeWriter(GetParam().dialect, failing, "Line3.prf")->UnhandledFailure("x");
  // Rows with the "document" rule expect 1 here, not the 0 of the test above: that 0 stands for a
  // failure reported in the document, and with this sink no document gets out.
  EXPECT_EQ(failed.exitStatus, GetParam().exitStatus == ExitStatusRule::Plugin ? 3 : 1);
  EXPECT_TRUE(failed.toStandardError);
}

TEST_P(LineDialect, EachRecordIsWrittenAsSoonAsItIsRead) {
  // A monitor that ends a slow run still has every line read before.
  StringSink out;
  const std::unique_ptr<DocumentWriter> writer = MakeWriter(GetParam().dialect, out, "Line3.prf");
  const Item item = NamedItem("Z1:A", "pcs");
  writer->Start({});
  // Taking the output empties the sink, so each check below sees only the text of the one call
  // before it. Without this line the opening of the document would be searched along with the
  // channel.
  out.Take();
  writer->Channel(ReadingOf(item, Value::Unsigned(1)));
  EXPECT_NE(out.Take().find('1'), std::string::npos);
  writer->Error({"Z-Read", "SPS CPU : Item not available", "Z2:B"});
  EXPECT_NE(out.Take().find("Item not available"), std::string::npos);
}

// The step and the message are joined with ": " and the ends of the result are trimmed: the two
// spaces before "Z-Read" and the tab after "available" are gone. The third field, the item's name,
// does not appear in the line.
TEST_P(LineDialect, ErrorRecordsAreTrimmed) {
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml,
       CrLf({"<Error>1</Error>", "<Text>Z-Read: SPS CPU : Item not available</Text>", ""})},
      {OutputDialect::MessageStatistic, CrLf({"# Error: Z-Read: SPS CPU : Item not available"})},
      {OutputDialect::ConText, CrLf({"# Error: Z-Read: SPS CPU : Item not available"})},
  };
  const std::string* expected = ExpectedFor(documents, GetParam());
  ASSERT_NE(expected, nullptr);
  const testing_support::Written written = WrittenBy(GetParam().dialect, [](DocumentWriter& w) {
    w.Error({"  Z-Read", "SPS CPU : Item not available\t", "Z1:A"});
  });
  EXPECT_EQ(written.out, *expected);
  EXPECT_EQ(written.exitStatus, 0);
}

// The spaces around the text are trimmed here in all three dialects, although MessageStatistic and
// ConText keep them for a start-up error. They also put "# Error: " in front, so a text that
// itself begins with "Error 1008" shows the word twice.
TEST_P(LineDialect, AbortRecordEndsTheDocument) {
  // PRTG's document is closed after it.
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml,
       CrLf({"<Error>1</Error>", "<Text>Error 1008: SPS Date/Time failed...</Text>", "", "</Prtg>"})},
      {OutputDialect::MessageStatistic, CrLf({"# Error: Error 1008: SPS Date/Time failed..."})},
      {OutputDialect::ConText, CrLf({"# Error: Error 1008: SPS Date/Time failed..."})},
  };
  const std::string* expected = ExpectedFor(documents, GetParam());
  ASSERT_NE(expected, nullptr);
  // End is not called after Abort, so the closing Prtg tag in the expected XML has to come from
  // Abort itself.
  const testing_support::Written written = WrittenBy(
      GetParam().dialect, [](DocumentWriter& w) { w.Abort(" Error 1008: SPS Date/Time failed... "); });
  EXPECT_EQ(written.out, *expected);
  EXPECT_EQ(written.exitStatus, 0);
}

namespace {

// A writer of `dialect` that has been handed a run of one channel and one
// error, up to its end; `out` has what it wrote.
std::unique_ptr<DocumentWriter> WriterAtTheEnd(OutputDialect dialect, StringSink& out, bool end) {
  // The item is static so that it still exists when the function has returned and the caller goes
  // on using the writer, which was handed a reading made from it.
  static const Item item = NamedItem("Z1:A", "pcs");
  std::unique_ptr<DocumentWriter> writer = MakeWriter(dialect, out, "Line3.prf");
  writer->Selection("All");
  writer->Start({});
  writer->Channel(ReadingOf(item, Value::Unsigned(1)));
  writer->Error({"Z-Read", "SPS CPU : Item not available", ""});
  // With `end` false the caller gets a writer that holds a complete run but has not been told that
  // it is over, which is the last moment before a whole document goes out.
  if (end) writer->End({});
  return writer;
}

}  // namespace

// These dialects write UTF-8, where one character can take up to four bytes. A cut by byte count
// could keep two of the three bytes of a euro sign and leave the document with an invalid
// sequence.
TEST_P(WholeDocumentDialect, CutsTextsBetweenWholeCharacters) {
  StringSink out;
  EXPECT_TRUE(MakeWriter(GetParam().dialect, out, "Line3.prf")->CutsWholeCharacters());
}

TEST_P(WholeDocumentDialect, NothingIsWrittenBeforeTheEndOfTheRun) {
  StringSink out;
  // The run already holds a channel and an error, so an empty sink shows that the records are held
  // back and not that there was nothing to write. The opening of a document can depend on a later
  // record: the Nagios line starts with WARNING because of an error read after the channel.
  const std::unique_ptr<DocumentWriter> writer = WriterAtTheEnd(GetParam().dialect, out, false);
  EXPECT_EQ(out.Take(), "");
}

// An error while the connection stood is a warning, not an outage: Prometheus keeps tolvimark_up
// at 1 and counts one error, Json has "ok" false with the state "warning", and only the plugin
// shows it in its exit status.
TEST_P(WholeDocumentDialect, TheDocumentIsWrittenAtTheEnd) {
  struct Document {
    int status;
    std::string document;
  };
  const ByDialect<Document> documents = {
      {OutputDialect::Nagios,
       {1,
        "WARNING - Z-Read: SPS CPU : Item not available | 'Z1:A'=1\n"
        "Z1:A = 1 pcs\n"
        "Z-Read: SPS CPU : Item not available\n"}},
      {OutputDialect::Prometheus,
       {0,
        GaugeHead("tolvimark_value") +
           R"(tolvimark_value{profile="Line3.prf",select="All",channel="Z1:A",unit="pcs"} 1)" "\n" +
       GaugeHead("tolvimark_up") +
           R"(tolvimark_up{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_errors") +
           R"(tolvimark_errors{profile="Line3.prf",select="All"} 1)" "\n" +
       GaugeHead("tolvimark_error_info") +
           R"(tolvimark_error_info{profile="Line3.prf",select="All",text="Z-Read: SPS CPU : Item not available"} 1)" "\n"}},
      {OutputDialect::Json,
       {0, R"({"ok":false,"state":"warning","channels":[{"name":"Z1:A","value":1,"unit":"pcs"}],)"
           R"("errors":[{"text":"Z-Read: SPS CPU : Item not available"}]})"
           "\r\n"}},
  };
  const Document* expected = ExpectedFor(documents, GetParam());
  ASSERT_NE(expected, nullptr);
  StringSink out;
  const std::unique_ptr<DocumentWriter> writer = WriterAtTheEnd(GetParam().dialect, out, true);
  EXPECT_EQ(out.Take(), expected->document);
  // The status is asked for after End, when the whole run, its error included, has been taken into
  // account.
  EXPECT_EQ(writer->ExitStatus(), expected->status);
}

TEST_P(WholeDocumentDialect, AFailureAfterTheDocumentIsOutGoesToStandardError) {
  // It cannot reach the document, and no second document follows.
  StringSink out;
  const std::unique_ptr<DocumentWriter> writer = WriterAtTheEnd(GetParam().dialect, out, true);
  // The finished document is taken out first, so the last check can tell a second document from
  // the one that was already there.
  out.Take();
  const UnhandledFailureEnd end = writer->UnhandledFailure("late");
  // A "document" row expects 1 here although it gives 0 for a failure before the end: the message
  // can no longer be put in the document, so the exit status and standard error have to carry it.
  EXPECT_EQ(end.exitStatus, GetParam().exitStatus == ExitStatusRule::Plugin ? 3 : 1);
  EXPECT_TRUE(end.toStandardError);
  EXPECT_EQ(out.Take(), "") << "a document already out is not followed by another";
}

// output_test.cpp -- every document operation in every dialect, byte for byte.
#include "output/output.h"

#include <gtest/gtest.h>

#include "core/run_state.h"
#include "support/capture.h"
#include "support/sandbox.h"

using testing_support::CrLf;

namespace {

// The operations of a run, with standard output captured.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { InitRunState(); }

  std::string Take() { return out_.Take(); }

  testing_support::StdoutCapture out_;
};

struct DialectCase {
  OutputDialect dialect;
  std::vector<std::string> lines;
};

}  // namespace

TEST_F(OutputTest, StartupErrorIsACompleteDocument) {
  const DialectCase cases[] = {
      {OutputDialect::Xml, {"<Prtg>", "", "<Error>1</Error>", "<Text>Error 1006: x</Text>", "", "</Prtg>"}},
      {OutputDialect::MessageStatistic, {" Error 1006: x "}},  // untrimmed
      {OutputDialect::ConText, {" Error 1006: x "}},
  };
  for (const DialectCase& c : cases) {
    EXPECT_EQ(StartupErrorLines(c.dialect, " Error 1006: x "), CrLf(c.lines));
    g_run.dialect = c.dialect;
    ReportStartupError(" Error 1006: x ");
    EXPECT_EQ(Take(), CrLf(c.lines));
    EXPECT_FALSE(g_run.errorReported);
  }
}

TEST_F(OutputTest, TwoChannelRunInEachDialect) {
  const DialectCase cases[] = {
      {OutputDialect::Xml,
       {"", "<Prtg>", "", "<Result><Channel>Z12:Pieces</Channel>", "<Unit>Custom</Unit>",
        "<CustomUnit>pcs</CustomUnit>", "<Value>300</Value></Result>", "",
        "<Result><Channel>Z7:Rejects</Channel>", "<Value>10</Value></Result>", "",
        "<Text>(SPS) Line 3: Counter-Values for Slct=All</Text>", "", "</Prtg>", ""}},
      {OutputDialect::MessageStatistic,
       {"Message.Z12_Pieces: Z12:Pieces (pcs)", "Statistic.Z12_Pieces: 300", "",
        "Message.Z7_Rejects: Z7:Rejects (#)", "Statistic.Z7_Rejects: 10", "",
        "# (SPS) Line 3: Counter-Values for Slct=All", ""}},
      {OutputDialect::ConText,
       {"ConText.Z12_Pieces 300, <Z12:Pieces (pcs)>", "ConText.Z7_Rejects 10, <Z7:Rejects (#)>",
        "# (SPS) Line 3: Counter-Values for Slct=All", ""}},
  };
  for (const DialectCase& c : cases) {
    const std::string built = DocumentHeaderLines(c.dialect) +
                              ChannelLines(c.dialect, 1, "Z12:Pieces", "300", "pcs") +
                              ChannelLines(c.dialect, 2, "Z7:Rejects", "10", "") +
                              DescriptionLines(c.dialect, " (SPS) Line 3: Counter-Values for Slct=All ") +
                              DocumentFooterLines(c.dialect);
    EXPECT_EQ(built, CrLf(c.lines));

    InitRunState();
    g_run.dialect = c.dialect;
    WriteDocumentHeader();
    WriteChannel({"Z12:Pieces", "300", "pcs"});
    WriteChannel({"Z7:Rejects", "10", ""});
    WriteDescription(" (SPS) Line 3: Counter-Values for Slct=All ");
    WriteDocumentFooter();
    EXPECT_EQ(Take(), CrLf(c.lines));
    EXPECT_EQ(g_run.channelCount, 2);
  }
}

TEST_F(OutputTest, ErrorRecordsAreTrimmedAndMarkTheRun) {
  const DialectCase cases[] = {
      {OutputDialect::Xml, {"<Error>1</Error>", "<Text>Z-Read: SPS CPU : Item not available</Text>", ""}},
      {OutputDialect::MessageStatistic, {"# Error: Z-Read: SPS CPU : Item not available"}},
      {OutputDialect::ConText, {"# Error: Z-Read: SPS CPU : Item not available"}},
  };
  for (const DialectCase& c : cases) {
    EXPECT_EQ(OperationErrorLines(c.dialect, "  Z-Read: SPS CPU : Item not available\t"), CrLf(c.lines));
    InitRunState();
    g_run.dialect = c.dialect;
    ReportOperationError("  Z-Read: SPS CPU : Item not available\t");
    EXPECT_EQ(Take(), CrLf(c.lines));
    EXPECT_TRUE(g_run.errorReported);
  }
}

TEST_F(OutputTest, AbortRecordClosesTheXmlDocument) {
  const DialectCase cases[] = {
      {OutputDialect::Xml,
       {"<Error>1</Error>", "<Text>Error 1008: SPS Date/Time failed...</Text>", "", "</Prtg>"}},
      {OutputDialect::MessageStatistic, {"# Error: Error 1008: SPS Date/Time failed..."}},
      {OutputDialect::ConText, {"# Error: Error 1008: SPS Date/Time failed..."}},
  };
  for (const DialectCase& c : cases) {
    EXPECT_EQ(AbortRecordLines(c.dialect, " Error 1008: SPS Date/Time failed... "), CrLf(c.lines));
  }
}

TEST_F(OutputTest, MessageStatisticStopsAtTenPairsButCountsAll) {
  g_run.dialect = OutputDialect::MessageStatistic;
  for (int i = 1; i <= 12; ++i) WriteChannel({"Z" + std::to_string(i) + ":C", std::to_string(i), "u"});
  const std::string out = Take();
  EXPECT_NE(out.find("Statistic.Z10_C: 10\r\n"), std::string::npos);
  EXPECT_EQ(out.find("Z11"), std::string::npos);
  EXPECT_EQ(g_run.channelCount, 12);
}

TEST(ChannelLines, UnitOfOneBlankIsNotEmpty) {
  EXPECT_EQ(ChannelLines(OutputDialect::Xml, 1, "Z1:A", "1", " "),
            CrLf({"", "<Result><Channel>Z1:A</Channel>", "<Unit>Custom</Unit>", "<CustomUnit> </CustomUnit>",
                  "<Value>1</Value></Result>"}));
  EXPECT_EQ(ChannelLines(OutputDialect::ConText, 1, "Z1:A", "1", " "), CrLf({"ConText.Z1_A 1, <Z1:A ( )>"}));
}

TEST(ChannelKey, ReplacesTheNineKeyCharacters) {
  EXPECT_EQ(ChannelKey("Z12:Good parts (A)"), "Z12_Good_parts__A_");
  EXPECT_EQ(ChannelKey(" /\\[]*():"), "_________");
  EXPECT_EQ(ChannelKey("()"), "__");
  EXPECT_EQ(ChannelKey("a.b-c;d<\xe4>"), "a.b-c;d<\xe4>");
}

TEST(XmlText, EscapesMarkupButKeepsWellFormedReferences) {
  struct Case {
    const char* text;
    const char* xml;
  };
  const Case cases[] = {
      {"Good & bad", "Good &amp; bad"},
      {"Press <3>", "Press &lt;3&gt;"},
      {"a &amp; b", "a &amp; b"},  // escaped by hand: kept
      {"&lt;&gt;&quot;&apos;", "&lt;&gt;&quot;&apos;"},
      {"&#65;&#x41;&#X41;", "&#65;&#x41;&amp;#X41;"},  // only a lower-case x starts a hex reference
      {"&#0;", "&amp;#0;"},                            // no such character in XML
      {"&#;", "&amp;#;"},
      {"&amp", "&amp;amp"},      // unfinished reference
      {"&nbsp;", "&amp;nbsp;"},  // not one of XML's own entities
      {"&&", "&amp;&amp;"},
      {"&#000000065;", "&#000000065;"},  // leading zeros are allowed
      {"&#1114112;", "&amp;#1114112;"},  // past the last character
      {"&#99999999999999999999;", "&amp;#99999999999999999999;"},
      {"Pie\x01"
       "ces\x1b\x7f\tx\r\n",
       "Pie?ces?\x7f\tx\r\n"},            // XML forbids these controls
      {"\x1f\x20\x08\x0b\x0c", "? ???"},  // the last forbidden one, the first allowed
      {"\xe4\xf6\xfc \"quoted\" 'single'", "\xe4\xf6\xfc \"quoted\" 'single'"},
  };
  for (const Case& c : cases) EXPECT_EQ(XmlText(c.text), c.xml) << c.text;
}

TEST_F(OutputTest, XmlDocumentWithMarkupInTextsIsWellFormed) {
  g_run.dialect = OutputDialect::Xml;
  WriteDocumentHeader();
  WriteChannel({"Z1:Good & bad\x01", "5", "<pcs>"});
  ReportOperationError("Z-Read: a < b");
  WriteDescription("(SPS) Press <3> &amp; co: Counter-Values for Slct=All");
  WriteDocumentFooter();
  const std::string document = Take();
  EXPECT_NE(document.find("<Channel>Z1:Good &amp; bad?</Channel>"), std::string::npos);
  EXPECT_NE(document.find("<CustomUnit>&lt;pcs&gt;</CustomUnit>"), std::string::npos);
  testing_support::ExpectWellFormedXml(document);
}

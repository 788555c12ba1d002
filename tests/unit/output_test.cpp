// output_test.cpp -- every document operation of the dialects that write as
// they go, through their writers, byte for byte.
#include <gtest/gtest.h>

#include <functional>

#include "output/document_writer.h"
#include "output/sink.h"
#include "output/texts.h"
#include "support/run_script.h"
#include "support/sandbox.h"

using testing_support::ChannelOf;
using testing_support::CrLf;
using testing_support::DescriptionOf;
using testing_support::RunScript;
using testing_support::WriteDocument;

namespace {

struct DialectCase {
  OutputDialect dialect;
  std::vector<std::string> lines;
};

// What `dialect`'s writer writes for the calls `write` makes.
std::string Written(OutputDialect dialect, const std::function<void(DocumentWriter&)>& write) {
  StringSink out;
  const std::unique_ptr<DocumentWriter> writer = MakeWriter(dialect, out, "Line3.prf");
  write(*writer);
  EXPECT_EQ(writer->ExitStatus(), 0);
  return out.Take();
}

Item NamedItem(std::string name, std::string unit) {
  Item item;
  item.name = std::move(name);
  item.unit = std::move(unit);
  return item;
}

}  // namespace

TEST(LineWriters, StartupErrorIsACompleteDocument) {
  const DialectCase cases[] = {
      {OutputDialect::Xml, {"<Prtg>", "", "<Error>1</Error>", "<Text>Error 1006: x</Text>", "", "</Prtg>"}},
      {OutputDialect::MessageStatistic, {" Error 1006: x "}},  // untrimmed
      {OutputDialect::ConText, {" Error 1006: x "}},
  };
  for (const DialectCase& c : cases) {
    EXPECT_EQ(Written(c.dialect, [](DocumentWriter& w) { w.StartupError(" Error 1006: x "); }), CrLf(c.lines));
    // The trace file's failure is the bare message in every one of them.
    EXPECT_EQ(Written(c.dialect, [](DocumentWriter& w) { w.TraceFileFailure("* Trace-File failed..."); }),
              CrLf({"* Trace-File failed..."}));
  }
}

TEST(LineWriters, TwoChannelRunInEachDialect) {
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
  const RunScript run{{ChannelOf("* Z12:Pieces;pcs", Value::Unsigned(300)), ChannelOf("* Z7:Rejects;", Value::Unsigned(10)),
                       DescriptionOf(" (SPS) Line 3: Counter-Values for Slct=All ")}};
  for (const DialectCase& c : cases) {
    const testing_support::Written written = WriteDocument(c.dialect, run);
    EXPECT_EQ(written.out, CrLf(c.lines));
    EXPECT_EQ(written.exitStatus, 0);
  }
}

TEST(LineWriters, EachRecordIsWrittenAsSoonAsItIsRead) {
  // A monitor that ends a slow run still has every line read before.
  for (const OutputDialect dialect : {OutputDialect::Xml, OutputDialect::MessageStatistic, OutputDialect::ConText}) {
    StringSink out;
    const std::unique_ptr<DocumentWriter> writer = MakeWriter(dialect, out, "Line3.prf");
    const Item item = NamedItem("Z1:A", "pcs");
    writer->Start({});
    out.Take();
    writer->Channel(ReadingOf(item, Value::Unsigned(1)));
    EXPECT_NE(out.Take().find('1'), std::string::npos) << static_cast<int>(dialect);
    writer->Error({"Z-Read", "SPS CPU : Item not available", "Z2:B"});
    EXPECT_NE(out.Take().find("Item not available"), std::string::npos) << static_cast<int>(dialect);
  }
}

TEST(LineWriters, ErrorRecordsAreTrimmed) {
  const DialectCase cases[] = {
      {OutputDialect::Xml, {"<Error>1</Error>", "<Text>Z-Read: SPS CPU : Item not available</Text>", ""}},
      {OutputDialect::MessageStatistic, {"# Error: Z-Read: SPS CPU : Item not available"}},
      {OutputDialect::ConText, {"# Error: Z-Read: SPS CPU : Item not available"}},
  };
  for (const DialectCase& c : cases) {
    EXPECT_EQ(Written(c.dialect,
                      [](DocumentWriter& w) { w.Error({"  Z-Read", "SPS CPU : Item not available\t", "Z1:A"}); }),
              CrLf(c.lines));
  }
}

TEST(LineWriters, AbortRecordClosesTheXmlDocument) {
  const DialectCase cases[] = {
      {OutputDialect::Xml,
       {"<Error>1</Error>", "<Text>Error 1008: SPS Date/Time failed...</Text>", "", "</Prtg>"}},
      {OutputDialect::MessageStatistic, {"# Error: Error 1008: SPS Date/Time failed..."}},
      {OutputDialect::ConText, {"# Error: Error 1008: SPS Date/Time failed..."}},
  };
  for (const DialectCase& c : cases) {
    EXPECT_EQ(Written(c.dialect, [](DocumentWriter& w) { w.Abort(" Error 1008: SPS Date/Time failed... "); }),
              CrLf(c.lines));
  }
}

TEST(LineWriters, MessageStatisticStopsAtTenPairs) {
  RunScript run;
  for (int i = 1; i <= 12; ++i) run.records.push_back(ChannelOf("* Z" + std::to_string(i) + ":C;u", Value::Unsigned(i)));
  const std::string out = WriteDocument(OutputDialect::MessageStatistic, run).out;
  EXPECT_NE(out.find("Statistic.Z10_C: 10\r\n"), std::string::npos);
  EXPECT_EQ(out.find("Z11"), std::string::npos);
}

TEST(LineWriters, UnitOfOneBlankIsNotEmpty) {
  const Item item = NamedItem("Z1:A", " ");
  EXPECT_EQ(Written(OutputDialect::Xml, [&](DocumentWriter& w) { w.Channel(ReadingOf(item, Value::Unsigned(1))); }),
            CrLf({"", "<Result><Channel>Z1:A</Channel>", "<Unit>Custom</Unit>", "<CustomUnit> </CustomUnit>",
                  "<Value>1</Value></Result>"}));
  EXPECT_EQ(
      Written(OutputDialect::ConText, [&](DocumentWriter& w) { w.Channel(ReadingOf(item, Value::Unsigned(1))); }),
      CrLf({"ConText.Z1_A 1, <Z1:A ( )>"}));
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

TEST(PlcTexts, StrictXmlAndWindows1252ForTheLines) {
  // Nothing the PLC holds is markup, and no character of it may break the
  // document or its line.
  struct Case {
    std::string text;
    std::string xml;    // PRTG's message, UTF-8
    std::string lines;  // the Message/Statistic and ConText comment lines, Windows-1252
  };
  const Case cases[] = {
      {"a &amp; &#65; <b> \"c\" 'd'", "a &amp;amp; &amp;#65; &lt;b&gt; \"c\" 'd'",
       "a &amp; &#65; <b> \"c\" 'd'"},
      {std::string("\t\r\n\x01\x1f\0 \x7f", 8), "\t????? \x7f", "?????? ?"},
      {"St\xc3\xbc"
       "ck \xe2\x82\xac 5 \xc2\x81",
       "St\xc3\xbc"
       "ck \xe2\x82\xac 5 \xc2\x81",
       "St\xfc"
       "ck \x80 5 \x81"},
      {"\xe9\xba\xa6\xf0\x9f\x8d\x9e", "\xe9\xba\xa6\xf0\x9f\x8d\x9e", "??"},
      {"\xef\xbf\xbd \xef\xbf\xbe \xef\xbf\xbf", "\xef\xbf\xbd ? ?", "? ? ?"},  // XML has no U+FFFE, U+FFFF
      {"\xc3 \xff \xe2\x82", "? ? ??", "? ? ??"},                               // no UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlPlcText(c.text), c.xml) << c.text;
    // The message is XmlText as a whole: it must leave the PLC's text alone.
    EXPECT_EQ(XmlText(c.xml), c.xml) << c.text;
    EXPECT_EQ(LinePlcText(c.text), c.lines) << c.text;
  }
}

TEST(LineWriters, XmlDocumentWithMarkupInTextsIsWellFormed) {
  const Item item = NamedItem("Z1:Good & bad\x01", "<pcs>");
  const std::string document = Written(OutputDialect::Xml, [&](DocumentWriter& w) {
    w.Start({});
    w.Channel(ReadingOf(item, Value::Unsigned(5)));
    w.Error({"Z-Read", "a < b", ""});
    w.Description("(SPS) Press <3> &amp; co: Counter-Values for Slct=All");
    w.End({});
  });
  EXPECT_NE(document.find("<Channel>Z1:Good &amp; bad?</Channel>"), std::string::npos);
  EXPECT_NE(document.find("<CustomUnit>&lt;pcs&gt;</CustomUnit>"), std::string::npos);
  testing_support::ExpectWellFormedXml(document);
}

// xml_writer_test.cpp -- PRTG's EXE/XML document: element content from the
// profile's texts and from the PLC's, and what the writer makes of them.
#include <gtest/gtest.h>

#include "output/document_writer.h"
#include "output/sink.h"
#include "output/texts.h"
#include "support/sandbox.h"

using namespace tolvimark;

using testing_support::CrLf;

namespace {

// What the Xml writer writes for one channel of `item`.
std::string ChannelWritten(const Item& item, Value value) {
  StringSink out;
  const std::unique_ptr<DocumentWriter> writer = MakeWriter(OutputDialect::Xml, out, "Line3.prf");
  writer->Channel(ReadingOf(item, value));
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

TEST(XmlPlcText, EscapesStrictlyAndWritesWhatXmlCannotHoldAsQuestionMarks) {
  // Nothing the PLC holds is markup, and no character of it may break the
  // document.
  struct Case {
    std::string text;
    std::string xml;  // PRTG's message, UTF-8
  };
  const Case cases[] = {
      {"a &amp; &#65; <b> \"c\" 'd'", "a &amp;amp; &amp;#65; &lt;b&gt; \"c\" 'd'"},
      // Every control character: C0 (tab, CR and LF too), DEL and C1.
      {std::string("\t\r\n\x01\x1f\0 \x7f", 8), "?????? ?"},
      {"St\xc3\xbc"
       "ck \xe2\x82\xac 5 \xc2\x81",
       "St\xc3\xbc"
       "ck \xe2\x82\xac 5 ?"},
      {"\xc2\x80\xc2\x9f \xc2\xa0", "?? \xc2\xa0"},
      {"\xe9\xba\xa6\xf0\x9f\x8d\x9e", "\xe9\xba\xa6\xf0\x9f\x8d\x9e"},
      {"\xef\xbf\xbd \xef\xbf\xbe \xef\xbf\xbf", "\xef\xbf\xbd ? ?"},  // XML has no U+FFFE, U+FFFF
      {"\xc3 \xff \xe2\x82", "? ? ??"},                                // no UTF-8
  };
  for (const Case& c : cases) {
    EXPECT_EQ(XmlPlcText(c.text), c.xml) << c.text;
    // The message is XmlText as a whole: it must leave the PLC's text alone.
    EXPECT_EQ(XmlText(c.xml), c.xml) << c.text;
  }
}

TEST(XmlWriter, AUnitOfOneBlankIsNotEmpty) {
  EXPECT_EQ(ChannelWritten(NamedItem("Z1:A", " "), Value::Unsigned(1)),
            CrLf({"", "<Result><Channel>Z1:A</Channel>", "<Unit>Custom</Unit>", "<CustomUnit> </CustomUnit>",
                  "<Value>1</Value></Result>"}));
}

TEST(XmlWriter, MarkupInNamesUnitsAndTextsLeavesTheDocumentWellFormed) {
  const Item item = NamedItem("Z1:Good & bad\x01", "<pcs>");
  StringSink out;
  const std::unique_ptr<DocumentWriter> writer = MakeWriter(OutputDialect::Xml, out, "Line3.prf");
  writer->Start({});
  writer->Channel(ReadingOf(item, Value::Unsigned(5)));
  writer->Error({"Z-Read", "a < b", ""});
  writer->Description("(SPS) Press <3> &amp; co: Counter-Values for Slct=All");
  writer->End({});
  EXPECT_EQ(writer->ExitStatus(), 0);
  const std::string document = out.Take();
  EXPECT_NE(document.find("<Channel>Z1:Good &amp; bad?</Channel>"), std::string::npos);
  EXPECT_NE(document.find("<CustomUnit>&lt;pcs&gt;</CustomUnit>"), std::string::npos);
  testing_support::ExpectWellFormedXml(document);
}

// comment_line_writer_test.cpp -- what the Message/Statistic and ConText
// dialects share: the PLC's texts in their Windows-1252 comment lines. The
// records both write alike are in document_writer_test.cpp.
#include <gtest/gtest.h>

#include "output/texts.h"

using namespace tolvimark;

TEST(LinePlcText, Windows1252WithQuestionMarksForWhatItLacksAndForControls) {
  // Nothing the PLC holds is markup, and no character of it may break the
  // line.
  struct Case {
    std::string text;
    std::string lines;  // the Message/Statistic and ConText comment lines, Windows-1252
  };
  const Case cases[] = {
      {"a &amp; &#65; <b> \"c\" 'd'", "a &amp; &#65; <b> \"c\" 'd'"},
      {std::string("\t\r\n\x01\x1f\0 \x7f", 8), "?????? ?"},
      // The euro sign is Windows-1252's 0x80, U+0081 a C1 control, which the
      // code page would keep as the byte 0x81.
      {"St\xc3\xbc"
       "ck \xe2\x82\xac 5 \xc2\x81",
       "St\xfc"
       "ck \x80 5 ?"},
      {"\xc2\x80\xc2\x8d\xc2\x9f \xc2\xa0", "??? \xa0"},  // C1 from U+0080 to U+009F; U+00A0 is none
      {"\xe9\xba\xa6\xf0\x9f\x8d\x9e", "??"},
      {"\xef\xbf\xbd \xef\xbf\xbe \xef\xbf\xbf", "? ? ?"},
      {"\xc3 \xff \xe2\x82", "? ? ??"},  // no UTF-8
  };
  for (const Case& c : cases) EXPECT_EQ(LinePlcText(c.text), c.lines) << c.text;
}

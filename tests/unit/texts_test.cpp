// texts_test.cpp -- the texts every dialect's writer may need: the channel
// key of the line dialects and UTF-8 from a profile's bytes.
#include "output/texts.h"

#include <gtest/gtest.h>

using namespace tolvimark;

TEST(ChannelKey, ReplacesTheNineKeyCharacters) {
  EXPECT_EQ(ChannelKey("Z12:Good parts (A)"), "Z12_Good_parts__A_");
  EXPECT_EQ(ChannelKey(" /\\[]*():"), "_________");
  EXPECT_EQ(ChannelKey("()"), "__");
  EXPECT_EQ(ChannelKey("a.b-c;d<\xe4>"), "a.b-c;d<\xe4>");
}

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

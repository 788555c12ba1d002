// text_test.cpp -- the shared text helpers.
#include "text/text.h"

#include <gtest/gtest.h>

#include <optional>

TEST(TextToInteger, AcceptsEveryFormItShould) {
  struct Case {
    const char* text;
    int value;
  };
  const Case cases[] = {
      {"0", 0},
      {"42", 42},
      {"007", 7},
      {"   12", 12},  // leading blanks
      {"+5", 5},
      {"-5", -5},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"$FF", 255},
      {"$ff", 255},
      {"x10", 16},
      {"X10", 16},
      {"0x10", 16},
      {"0X1f", 31},
      {"-$10", -16},
      {"$FFFFFFFF", -1},  // the 32-bit pattern
      {"$80000000", -2147483647 - 1},
      {"$000000001", 1},  // leading zeros are not significant
  };
  for (const Case& c : cases) EXPECT_EQ(TextToInteger(c.text), c.value) << c.text;
}

TEST(TextToInteger, RejectsEverythingElse) {
  const char* cases[] = {
      "",     // empty
      " ",    // blanks only
      "\t1",  // tab is no blank
      "1 ",   // nothing may follow
      "12a",
      "--1",  // one sign only
      "+-1",
      "+",
      "2147483648",  // out of range
      "-2147483649",
      "99999999999999999999",
      "$",  // hex without digits
      "0x",
      "$1FFFFFFFF",  // a ninth significant hex digit
      "$G1",
      "1.5",
      "1,5",
  };
  for (const char* text : cases) EXPECT_THROW(TextToInteger(text), ConversionError) << "'" << text << "'";
}

TEST(TextToInteger, FailureNamesTheText) {
  try {
    TextToInteger("0 ");
    FAIL();
  } catch (const ConversionError& failure) {
    EXPECT_STREQ(failure.what(), "'0 ' is not a valid integer value");
  }
}

TEST(TrimText, RemovesControlCharactersAndBlanksAtBothEnds) {
  EXPECT_EQ(TrimText(" \t\r\n a b \x01\x1f "), "a b");
  EXPECT_EQ(TrimText(std::string("\0x\0", 3)), "x");
  EXPECT_EQ(TrimText("   "), "");
  EXPECT_EQ(TrimText("\xa0x\xa0"), "\xa0x\xa0");  // bytes above 127 stay
}

TEST(Mid, CountsFromOneAndStopsAtTheEnd) {
  EXPECT_EQ(Mid("abcdef", 1, 3), "abc");
  EXPECT_EQ(Mid("abcdef", 4, 99), "def");
  EXPECT_EQ(Mid("abcdef", 7, 2), "");
  EXPECT_EQ(Mid("abcdef", 0, 2), "");
}

TEST(FormatDateTime, UsesFixedTwoDigitFields) {
  const DateTime morning{2022, 1, 18, 9, 41, 5};
  EXPECT_EQ(FormatTime(morning), "09:41:05");
  EXPECT_EQ(FormatDate(morning), "18.01.22");
  EXPECT_EQ(FormatDate(kZeroDateTime), "30.12.99");
  EXPECT_EQ(FormatTime(kZeroDateTime), "00:00:00");
  EXPECT_EQ(FormatTime({2000, 12, 31, 23, 59, 59}), "23:59:59");
}

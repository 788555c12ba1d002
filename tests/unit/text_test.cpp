// text_test.cpp -- the shared text helpers.
#include "text/text.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tolvimark;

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
  // Whether each is at least a number of TextToInteger's form, one beyond 32 bits.
  const struct {
    const char* text;
    bool number;
  } cases[] = {
      {"", false},     // empty
      {" ", false},    // blanks only
      {"\t1", false},  // tab is no blank
      {"1 ", false},   // nothing may follow
      {"12a", false},
      {"--1", false},  // one sign only
      {"+-1", false},
      {"+", false},
      {"2147483648", true},  // out of range
      {"-2147483649", true},
      {"99999999999999999999", true},
      {"  +000099999999999999999999999999999999", true},
      {"$", false},  // hex without digits
      {"0x", false},
      {"$1FFFFFFFF", true},  // a ninth significant hex digit
      {"-0x123456789abcdef0123", true},
      {"$G1", false},
      {"0x1FFFFFFFFG", false},
      {"1.5", false},
      {"1,5", false},
      {"99999999999 ", false},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(TextToInteger(c.text), ConversionError) << "'" << c.text << "'";
    EXPECT_EQ(IsIntegerText(c.text), c.number) << "'" << c.text << "'";
  }
  EXPECT_TRUE(IsIntegerText("-2147483648"));  // what converts is of the form too
  EXPECT_TRUE(IsIntegerText("0X1f"));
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

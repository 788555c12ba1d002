// decode_test.cpp -- the bytes a PLC answers, turned into numbers and texts;
// no PLC needed.
#include "plc/decode.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/item.h"

using ByteList = std::vector<std::uint8_t>;

TEST(Decode, CounterWordsAndBcdDigits) {
  const struct {
    ByteList bytes;
    std::int64_t word;
    std::optional<std::int64_t> bcd;
  } cases[] = {
      {{0x01, 0x2C}, 300, std::nullopt},  // C is no digit
      {{0x02, 0x99}, 665, 299},
      {{0x42, 0x15}, 16917, 215},  // the high half of byte 0 plays no part
      {{0x00, 0x00}, 0, 0},
      {{0xFF, 0xFF}, 65535, std::nullopt},
      {{0x09, 0x99}, 2457, 999},
      {{0x0A, 0x00}, 2560, std::nullopt},
      {{0x00, 0xA0}, 160, std::nullopt},
      {{0xF9, 0x09}, 63753, 909},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUnsigned(c.bytes), c.word) << ByteText(c.bytes);
    EXPECT_EQ(DecodeCounterBcd(c.bytes), c.bcd) << ByteText(c.bytes);
  }
  EXPECT_EQ(DecodeUnsigned(ByteList{0xFF, 0xFF, 0xFF, 0xFF}), 4294967295);
  EXPECT_EQ(DecodeUnsigned(ByteList{0x80}), 128);
}

TEST(Decode, DumpAndByteTexts) {
  EXPECT_EQ(HexDump(ByteList{0x01, 0x2C}), "01 2C  .. .. .. .. .. .. .. .. .. .. .. ..");
  EXPECT_EQ(HexDump(ByteList{0x0a, 0xf5}).size(), 42u);
  EXPECT_EQ(ByteText(ByteList{0x0A, 0xF5}), "0A F5");
  EXPECT_EQ(ByteText(ByteList{0x7F}), "7F");
  // Fourteen bytes fill 42 characters; more are all shown.
  EXPECT_EQ(HexDump(ByteList(14, 0xAB)).size(), 42u);
  EXPECT_EQ(HexDump(ByteList(20, 0)).size(), 60u);
}

TEST(Decode, SignedBcdTimersAndReals) {
  EXPECT_EQ(DecodeSigned(ByteList{0xFF}), -1);
  EXPECT_EQ(DecodeSigned(ByteList{0x80}), -128);
  EXPECT_EQ(DecodeSigned(ByteList{0x7F}), 127);
  EXPECT_EQ(DecodeSigned(ByteList{0x80, 0x00}), -32768);
  EXPECT_EQ(DecodeSigned(ByteList{0x7F, 0xFF}), 32767);
  EXPECT_EQ(DecodeSigned(ByteList{0x7F, 0xFF, 0xFF, 0xFF}), 2147483647);
  EXPECT_EQ(DecodeSigned(ByteList{0x80, 0x00, 0x00, 0x00}), -2147483648LL);

  EXPECT_EQ(DecodeBcd(ByteList{0x99}), 99);
  EXPECT_EQ(DecodeBcd(ByteList{0x12, 0x34}), 1234);
  EXPECT_EQ(DecodeBcd(ByteList{0x99, 0x99, 0x99, 0x99}), 99999999);
  EXPECT_EQ(DecodeBcd(ByteList{0x12, 0x3A}), std::nullopt);
  EXPECT_EQ(DecodeBcd(ByteList{0xA0}), std::nullopt);

  const struct {
    ByteList bytes;
    std::optional<std::int64_t> ms;
  } timers[] = {
      {{0x01, 0x23}, 1230},     // base 0: 10 ms
      {{0x11, 0x23}, 12300},    // base 1: 100 ms
      {{0x21, 0x27}, 127000},   // base 2: 1 s
      {{0x39, 0x99}, 9990000},  // base 3: 10 s
      {{0xC0, 0x05}, 50},       // bits 6 and 7 play no part
      {{0x0A, 0x00}, std::nullopt}, {{0x00, 0x0F}, std::nullopt},
  };
  for (const auto& t : timers) EXPECT_EQ(DecodeS5Time(t.bytes), t.ms) << ByteText(t.bytes);

  const struct {
    ByteList bytes;
    std::optional<std::string> text;
  } reals[] = {
      {{0x41, 0xAC, 0x00, 0x00}, "21.5"},
      {{0xBE, 0x00, 0x00, 0x00}, "-0.125"},
      {{0x40, 0x40, 0x00, 0x00}, "3"},
      {{0x3D, 0xCC, 0xCC, 0xCD}, "0.1"},
      {{0x00, 0x00, 0x00, 0x00}, "0"},
      {{0x7F, 0x7F, 0xFF, 0xFF}, "340282346638528859811704183484516925440"},  // the largest float
      {{0x7F, 0xC0, 0x00, 0x00}, std::nullopt},                               // NaN
      {{0x7F, 0x80, 0x00, 0x00}, std::nullopt},                               // infinity
      {{0xFF, 0x80, 0x00, 0x00}, std::nullopt},
  };
  for (const auto& r : reals) {
    const std::optional<float> real = DecodeReal(r.bytes);
    EXPECT_EQ(real ? std::optional(FormatValue(Value::Real(*real))) : std::nullopt, r.text) << ByteText(r.bytes);
  }
}

TEST(Decode, ItemValuesByWidthAndMarker) {
  const struct {
    ItemWidth width;
    TypeMarker marker;
    int bit;
    ByteList bytes;
    const char* text;
    Value::Kind kind;
    const char* problem;
  } cases[] = {
      {ItemWidth::Bit, TypeMarker::None, 0, {0x01}, "1", Value::Kind::Unsigned, ""},
      {ItemWidth::Bit, TypeMarker::None, 7, {0x80}, "1", Value::Kind::Unsigned, ""},
      {ItemWidth::Bit, TypeMarker::None, 7, {0x7F}, "0", Value::Kind::Unsigned, ""},
      {ItemWidth::Bit, TypeMarker::None, 3, {0xF7}, "0", Value::Kind::Unsigned, ""},
      {ItemWidth::Byte, TypeMarker::None, 0, {0xFF}, "255", Value::Kind::Unsigned, ""},
      {ItemWidth::Byte, TypeMarker::Int, 0, {0xFF}, "-1", Value::Kind::Signed, ""},
      {ItemWidth::Word, TypeMarker::None, 0, {0xFF, 0xFF}, "65535", Value::Kind::Unsigned, ""},
      {ItemWidth::Word, TypeMarker::Int, 0, {0x80, 0x00}, "-32768", Value::Kind::Signed, ""},
      {ItemWidth::DoubleWord, TypeMarker::None, 0, {0xFF, 0xFF, 0xFF, 0xFF}, "4294967295", Value::Kind::Unsigned, ""},
      {ItemWidth::DoubleWord, TypeMarker::Int, 0, {0x7F, 0xFF, 0xFF, 0xFF}, "2147483647", Value::Kind::Signed, ""},
      {ItemWidth::DoubleWord, TypeMarker::Real, 0, {0x41, 0xAC, 0x00, 0x00}, "21.5", Value::Kind::Real, ""},
      {ItemWidth::DoubleWord,
       TypeMarker::Real,
       0,
       {0x7F, 0xC0, 0x00, 0x00},
       "",
       Value::Kind::Unsigned,
       "REAL value not a number (7F C0 00 00)"},
      {ItemWidth::Word, TypeMarker::Bcd, 0, {0x12, 0x34}, "1234", Value::Kind::Unsigned, ""},
      {ItemWidth::Word, TypeMarker::Bcd, 0, {0x12, 0x3A}, "", Value::Kind::Unsigned, "BCD value invalid (12 3A)"},
      {ItemWidth::Timer, TypeMarker::None, 0, {0x21, 0x27}, "127000", Value::Kind::Milliseconds, ""},
      {ItemWidth::Timer, TypeMarker::None, 0, {0x2A, 0x27}, "", Value::Kind::Unsigned, "BCD value invalid (2A 27)"},
  };
  for (const auto& c : cases) {
    Item item;
    item.width = c.width;
    item.marker = c.marker;
    item.bit = c.bit;
    const DecodedValue value = DecodeItemValue(item, c.bytes);
    EXPECT_EQ(value.problem, c.problem) << ByteText(c.bytes);
    if (!value.problem.empty()) continue;
    EXPECT_EQ(FormatValue(value.value), c.text) << ByteText(c.bytes);
    EXPECT_EQ(value.value.kind, c.kind) << ByteText(c.bytes);
  }
}

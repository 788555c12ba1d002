// decode_test.cpp -- the bytes a PLC answers, turned into numbers and texts
// by the table of types; no PLC needed.
#include "model/data_types.h"

#include <gtest/gtest.h>

#include <vector>

#include "plc/decode.h"
#include "profile/item_line.h"

using namespace tolvimark;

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
  // A counter's value is read as every other item's, by its type.
  Item counter;
  counter.width = ItemWidth::Counter;
  Item bcdCounter = counter;
  bcdCounter.marker = TypeMarker::Bcd;
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeUnsigned(c.bytes), c.word) << ByteText(c.bytes);
    EXPECT_EQ(DecodeCounterBcd(c.bytes), c.bcd) << ByteText(c.bytes);
    const DecodedValue word = DecodeItemValue(counter, c.bytes, PlcClock{});
    EXPECT_EQ(FormatValue(word.value), std::to_string(c.word)) << ByteText(c.bytes);
    EXPECT_EQ(word.value.kind, Value::Kind::Unsigned) << ByteText(c.bytes);
    const DecodedValue bcd = DecodeItemValue(bcdCounter, c.bytes, PlcClock{});
    if (c.bcd) {
      EXPECT_EQ(bcd.problem, "") << ByteText(c.bytes);
      EXPECT_EQ(FormatValue(bcd.value), std::to_string(*c.bcd)) << ByteText(c.bytes);
    } else {
      EXPECT_EQ(bcd.problem, "BCD value invalid (" + ByteText(c.bytes) + ")");
      EXPECT_EQ(bcd.problemKind, ErrorKind::InvalidValue) << ByteText(c.bytes);
    }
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
    const DecodedValue value = DecodeItemValue(item, c.bytes, PlcClock{});
    EXPECT_EQ(value.problem, c.problem) << ByteText(c.bytes);
    if (!value.problem.empty()) {
      EXPECT_EQ(value.problemKind, ErrorKind::InvalidValue) << ByteText(c.bytes);
      continue;
    }
    EXPECT_EQ(FormatValue(value.value), c.text) << ByteText(c.bytes);
    EXPECT_EQ(value.value.kind, c.kind) << ByteText(c.bytes);
  }
}

namespace {

// The PLC's clock the ages are taken at: 2024-05-17 08:30:00.250.
const PlcClock kClock{{2024, 5, 17, 8, 30, 0}, 250, std::nullopt};

// The first of the widths a byte address has that `type` is written on.
ItemWidth WidthFor(const TypeRow& type) {
  for (const ItemWidth width : {ItemWidth::Byte, ItemWidth::Word, ItemWidth::DoubleWord, ItemWidth::Bit}) {
    if (type.fits.Has(width)) return width;
  }
  return ItemWidth::Byte;
}

// A value of a type as the PLC holds it, and what it decodes to.
struct TypeCase {
  TypeMarker marker;
  ByteList bytes;
  std::string value;  // FormatValue's text, or the problem; a text item's characters
  Value::Kind kind = Value::Kind::Unsigned;
  std::string text = {};     // beside the value
  std::uint32_t length = 0;  // a STRING's or WSTRING's N
};

// Decodes each case's bytes as an item of its type on the address it fits,
// at kClock.
void ExpectDecoded(const std::vector<TypeCase>& cases) {
  for (const TypeCase& c : cases) {
    Item item;
    item.marker = c.marker;
    item.width = WidthFor(TypeOf(c.marker));
    item.textLength = c.length;
    ASSERT_EQ(ItemBytes(item), c.bytes.size()) << ByteText(c.bytes);
    const DecodedValue value = DecodeItemValue(item, c.bytes, kClock);
    if (!value.problem.empty()) {
      EXPECT_EQ(value.problem, c.value) << ByteText(c.bytes);
      EXPECT_EQ(value.problemKind, ErrorKind::InvalidValue) << ByteText(c.bytes);
      continue;
    }
    if (ClassOf(c.marker) == ValueClass::Text) {
      EXPECT_EQ(value.text, c.value) << ByteText(c.bytes);
      continue;
    }
    EXPECT_EQ(FormatValue(value.value), c.value) << ByteText(c.bytes);
    EXPECT_EQ(value.value.kind, c.kind) << ByteText(c.bytes);
    EXPECT_EQ(value.text, c.text) << ByteText(c.bytes);
  }
}

}  // namespace

TEST(Decode, SixtyFourBitNumbersAndLReals) {
  // LREAL, LINT and ULINT: eight bytes each.
  ExpectDecoded({
      {TypeMarker::LReal,
       {0x40, 0x09, 0x21, 0xFB, 0x54, 0x44, 0x2D, 0x18},
       "3.141592653589793",
       Value::Kind::Double},
      {TypeMarker::LReal, {0xC0, 0x5E, 0xDD, 0x2F, 0x1A, 0x9F, 0xBE, 0x77}, "-123.456", Value::Kind::Double},
      {TypeMarker::LReal,
       {0x7F, 0xF8, 0, 0, 0, 0, 0, 0},
       "LREAL value not a number (7F F8 00 00 00 00 00 00)"},
      {TypeMarker::LReal,
       {0xFF, 0xF0, 0, 0, 0, 0, 0, 0},
       "LREAL value not a number (FF F0 00 00 00 00 00 00)"},
      {TypeMarker::LInt, {0x80, 0, 0, 0, 0, 0, 0, 0}, "-9223372036854775808", Value::Kind::Signed},
      {TypeMarker::LInt,
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
       "9223372036854775807",
       Value::Kind::Signed},
      {TypeMarker::LInt, ByteList(8, 0xFF), "-1", Value::Kind::Signed},
      {TypeMarker::ULInt, ByteList(8, 0xFF), "18446744073709551615", Value::Kind::Unsigned64},
      {TypeMarker::ULInt, {0, 0, 0, 1, 0, 0, 0, 2}, "4294967298", Value::Kind::Unsigned64},
  });
}

TEST(Decode, DurationsInMillisecondsAndNanoseconds) {
  // TIME in ms, LTIME in ns, S5TIME as a timer.
  ExpectDecoded({
      {TypeMarker::Time, {0xFF, 0xFF, 0xFF, 0xFF}, "-1", Value::Kind::Milliseconds},
      {TypeMarker::Time, {0x80, 0x00, 0x00, 0x00}, "-2147483648", Value::Kind::Milliseconds},
      {TypeMarker::Time, {0x7F, 0xFF, 0xFF, 0xFF}, "2147483647", Value::Kind::Milliseconds},
      {TypeMarker::LTime, {0, 0, 0, 0, 0, 0, 0x05, 0xDC}, "0.0015", Value::Kind::Nanoseconds},
      {TypeMarker::LTime, ByteList(8, 0xFF), "-0.000001", Value::Kind::Nanoseconds},
      {TypeMarker::LTime, {0x80, 0, 0, 0, 0, 0, 0, 0}, "-9223372036854.775808", Value::Kind::Nanoseconds},
      {TypeMarker::S5Time, {0x21, 0x27}, "127000", Value::Kind::Milliseconds},
      {TypeMarker::S5Time, {0x2A, 0x27}, "BCD value invalid (2A 27)"},
  });
}

TEST(Decode, TimesOfDayWithTheirText) {
  // TIME_OF_DAY: milliseconds since midnight, below a day.
  ExpectDecoded({
      {TypeMarker::TOD, {0x01, 0xD2, 0xEC, 0x3A}, "30600250", Value::Kind::Milliseconds, "08:30:00.250"},
      {TypeMarker::TOD, {0, 0, 0, 0}, "0", Value::Kind::Milliseconds, "00:00:00.000"},
      {TypeMarker::TOD, {0x05, 0x26, 0x5B, 0xFF}, "86399999", Value::Kind::Milliseconds, "23:59:59.999"},
      {TypeMarker::TOD, {0x05, 0x26, 0x5C, 0x00}, "TOD value invalid (05 26 5C 00)"},
  });
}

TEST(Decode, DatesAgedFromTheirMidnight) {
  ExpectDecoded({
      // A DATE's age is from its 00:00:00.000; one after the PLC's day is negative.
      {TypeMarker::Date, {0x31, 0x0B}, "30600.250", Value::Kind::Seconds, "2024-05-17"},
      {TypeMarker::Date, {0x31, 0x0C}, "-55799.750", Value::Kind::Seconds, "2024-05-18"},
      {TypeMarker::Date, {0x30, 0xBD}, "6769800.250", Value::Kind::Seconds, "2024-02-29"},
      {TypeMarker::Date, {0x30, 0xBE}, "6683400.250", Value::Kind::Seconds, "2024-03-01"},
      {TypeMarker::Date, {0x00, 0x00}, "1084782600.250", Value::Kind::Seconds, "1990-01-01"},
      {TypeMarker::Date, {0xFF, 0xFF}, "-4577441399.750", Value::Kind::Seconds, "2169-06-06"},
  });
}

TEST(Decode, DateAndTimeStampsAgedAtThePlcClock) {
  // DATE_AND_TIME: BCD, to the millisecond; a date or time that does not exist is none.
  ExpectDecoded({
      {TypeMarker::DT,
       {0x24, 0x05, 0x17, 0x08, 0x29, 0x59, 0x12, 0x36},
       "1.127",
       Value::Kind::Seconds,
       "2024-05-17T08:29:59.123"},
      {TypeMarker::DT,
       {0x90, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02},
       "1084782600.250",
       Value::Kind::Seconds,
       "1990-01-01T00:00:00.000"},
      {TypeMarker::DT,
       {0x89, 0x12, 0x31, 0x23, 0x59, 0x59, 0x99, 0x91},
       "-2070977399.749",
       Value::Kind::Seconds,
       "2089-12-31T23:59:59.999"},
      {TypeMarker::DT,
       {0x00, 0x02, 0x29, 0x12, 0x00, 0x00, 0x00, 0x03},
       "764109000.250",
       Value::Kind::Seconds,
       "2000-02-29T12:00:00.000"},
      {TypeMarker::DT, {0x23, 0x02, 0x29, 0, 0, 0, 0, 0x04}, "DT value invalid (23 02 29 00 00 00 00 04)"},
      {TypeMarker::DT, {0x24, 0x04, 0x31, 0, 0, 0, 0, 0x04}, "DT value invalid (24 04 31 00 00 00 00 04)"},
      {TypeMarker::DT, {0x24, 0x00, 0x01, 0, 0, 0, 0, 0x04}, "DT value invalid (24 00 01 00 00 00 00 04)"},
      {TypeMarker::DT, {0x24, 0x13, 0x01, 0, 0, 0, 0, 0x04}, "DT value invalid (24 13 01 00 00 00 00 04)"},
      {TypeMarker::DT, {0x24, 0x05, 0x17, 0x24, 0, 0, 0, 0x04}, "DT value invalid (24 05 17 24 00 00 00 04)"},
      {TypeMarker::DT,
       {0x24, 0x05, 0x17, 0x23, 0x60, 0, 0, 0x04},
       "DT value invalid (24 05 17 23 60 00 00 04)"},
      {TypeMarker::DT,
       {0x24, 0x05, 0x17, 0x23, 0x59, 0x60, 0, 0x04},
       "DT value invalid (24 05 17 23 59 60 00 04)"},
      {TypeMarker::DT,
       {0x24, 0x05, 0x17, 0x08, 0x30, 0x00, 0x2A, 0x04},
       "DT value invalid (24 05 17 08 30 00 2A 04)"},
      {TypeMarker::DT,
       {0x24, 0x05, 0x17, 0x08, 0x30, 0x00, 0x25, 0x0F},
       "DT value invalid (24 05 17 08 30 00 25 0F)"},
      {TypeMarker::DT,
       {0x24, 0x05, 0x1A, 0x08, 0x30, 0x00, 0x25, 0x04},
       "DT value invalid (24 05 1A 08 30 00 25 04)"},
  });
}

TEST(Decode, DtlStampsAgedAtThePlcClock) {
  ExpectDecoded({
      // DTL: nanoseconds cut to milliseconds, in the text and the age; the weekday is not checked.
      {TypeMarker::DTL,
       {0x07, 0xE8, 5, 17, 0, 8, 30, 0, 0x0E, 0xE6, 0xB2, 0x7F},
       "0.001",
       Value::Kind::Seconds,
       "2024-05-17T08:30:00.249"},
      {TypeMarker::DTL,
       {0x07, 0xB2, 1, 1, 5, 0, 0, 0, 0, 0, 0, 0},
       "1715934600.250",
       Value::Kind::Seconds,
       "1970-01-01T00:00:00.000"},
      {TypeMarker::DTL,
       {0x08, 0xD6, 12, 31, 7, 23, 59, 59, 0x3B, 0x9A, 0xC9, 0xFF},
       "-7530247799.749",
       Value::Kind::Seconds,
       "2262-12-31T23:59:59.999"},
      {TypeMarker::DTL,
       {0x07, 0xB1, 12, 31, 4, 23, 59, 59, 0, 0, 0, 0},
       "DTL value invalid (07 B1 0C 1F 04 17 3B 3B 00 00 00 00)"},
      {TypeMarker::DTL,
       {0x08, 0xD7, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0},
       "DTL value invalid (08 D7 01 01 01 00 00 00 00 00 00 00)"},
      {TypeMarker::DTL,
       {0x07, 0xE8, 5, 17, 6, 8, 30, 0, 0x3B, 0x9A, 0xCA, 0x00},
       "DTL value invalid (07 E8 05 11 06 08 1E 00 3B 9A CA 00)"},
      {TypeMarker::DTL,
       {0x07, 0xE7, 2, 29, 4, 0, 0, 0, 0, 0, 0, 0},
       "DTL value invalid (07 E7 02 1D 04 00 00 00 00 00 00 00)"},
      {TypeMarker::DTL,
       {0x07, 0xE8, 5, 17, 6, 24, 0, 0, 0, 0, 0, 0},
       "DTL value invalid (07 E8 05 11 06 18 00 00 00 00 00 00)"},
      {TypeMarker::DTL,
       {0x07, 0xE8, 5, 17, 6, 23, 60, 0, 0, 0, 0, 0},
       "DTL value invalid (07 E8 05 11 06 17 3C 00 00 00 00 00)"},
      {TypeMarker::DTL,
       {0x07, 0xE8, 5, 17, 6, 23, 59, 60, 0, 0, 0, 0},
       "DTL value invalid (07 E8 05 11 06 17 3B 3C 00 00 00 00)"},
      {TypeMarker::DTL,
       {0x07, 0xE8, 13, 1, 6, 0, 0, 0, 0, 0, 0, 0},
       "DTL value invalid (07 E8 0D 01 06 00 00 00 00 00 00 00)"},
  });
}

TEST(Decode, CharactersInUtf8) {
  ExpectDecoded({
      // Texts, in UTF-8.
      {TypeMarker::Char, {0x41}, "A"},
      {TypeMarker::Char, {0x80}, "\u20AC"},
      {TypeMarker::Char, {0x00}, std::string(1, '\0')},
      {TypeMarker::WChar, {0x00, 0xE4}, "\u00E4"},
      {TypeMarker::WChar, {0xD8, 0x3D}, "\uFFFD"},
  });
}

TEST(Decode, StringsWithinTheirLengths) {
  // STRING and WSTRING: as many characters as their actual length, which
  // is never more than their maximum or the line's N.
  ExpectDecoded({
      {TypeMarker::String, {4, 3, 'a', 0x80, 'c', 'x'}, "a\u20ACc", {}, {}, 4},
      {TypeMarker::String, {4, 0, 'x', 'x', 'x', 'x'}, "", {}, {}, 4},
      {TypeMarker::String, {4, 4, 'a', 0, 'c', 'd'}, std::string("a\0cd", 4), {}, {}, 4},
      {TypeMarker::String, {254, 4, 'a', 'b', 'c', 'd'}, "abcd", {}, {}, 4},  // a longer STRING read as its
                                                                              // first 4
      {TypeMarker::String, {254, 5, 'a', 'b', 'c', 'd'}, "STRING length invalid (5 of 4)", {}, {}, 4},
      {TypeMarker::String, {2, 3, 'a', 'b', 'c', 'd'}, "STRING length invalid (3 of 2)", {}, {}, 4},
      {TypeMarker::WString, {0, 3, 0, 3, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x41}, "\U0001F600A", {}, {}, 3},
      {TypeMarker::WString, {0, 3, 0, 3, 0xDE, 0x00, 0xD8, 0x3D, 0x00, 0x41}, "\uFFFD\uFFFDA", {}, {}, 3},
      {TypeMarker::WString, {0, 3, 0, 2, 0x00, 0x41, 0xD8, 0x3D, 0xDE, 0x00}, "A\uFFFD", {}, {}, 3},
      {TypeMarker::WString,
       {0, 2, 0, 3, 0, 0x41, 0, 0x42, 0, 0x43},
       "STRING length invalid (3 of 2)",
       {},
       {},
       3},
      {TypeMarker::WString,
       {0x3F, 0xFE, 0, 4, 0, 0x41, 0, 0x42, 0, 0x43},
       "STRING length invalid (4 of 3)",
       {},
       {},
       3},
      {TypeMarker::WString,
       {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0},
       "STRING length invalid (65535 of 3)",
       {},
       {},
       3},
  });
}

TEST(Decode, PointsInTimeNeedThePlcClock) {
  // A point in time needs the PLC's clock for its age (a LOGO! has none
  // read); a stamp that is none is said first.
  const PlcClock unknown;
  const struct {
    TypeMarker marker;
    ByteList bytes;
    std::string problem;
    ErrorKind kind;
  } cases[] = {
      {TypeMarker::Date, {0x31, 0x0B}, "PLC clock unknown", ErrorKind::ClockUnknown},
      {TypeMarker::DT,
       {0x24, 0x05, 0x17, 0x08, 0x30, 0x00, 0x25, 0x04},
       "PLC clock unknown",
       ErrorKind::ClockUnknown},
      {TypeMarker::DTL,
       {0x07, 0xE8, 5, 17, 6, 8, 30, 0, 0, 0, 0, 0},
       "PLC clock unknown",
       ErrorKind::ClockUnknown},
      {TypeMarker::DT,
       {0x24, 0x13, 0x17, 0x08, 0x30, 0x00, 0x25, 0x04},
       "DT value invalid (24 13 17 08 30 00 25 04)",
       ErrorKind::InvalidValue},
  };
  for (const auto& c : cases) {
    Item item;
    item.marker = c.marker;
    const DecodedValue value = DecodeItemValue(item, c.bytes, unknown);
    EXPECT_EQ(value.problem, c.problem) << ByteText(c.bytes);
    EXPECT_EQ(value.problemKind, c.kind) << ByteText(c.bytes);
    EXPECT_EQ(value.text, "") << ByteText(c.bytes);
  }
}

TEST(TypeTable, EveryRowIsAMarkerOfItsSizeAndUnitWithItsDecoderAndInvalidText) {
  for (const TypeRow& type : TypeRows()) {
    const std::string name = type.name.empty() ? "no marker" : std::string(type.name);
    ASSERT_NE(type.decode, nullptr) << name;
    // Written on the address it fits, with an empty unit field: the row's
    // marker, size and unit.
    const ItemWidth width = WidthFor(type);
    const std::string address = width == ItemWidth::Byte   ? "MB4"
                                : width == ItemWidth::Word ? "MW4"
                                : width == ItemWidth::Bit  ? "M4.0"
                                                           : "MD4";
    const std::string line = "* " + address + ":x;" + (type.name.empty() ? "" : ";" + std::string(type.name));
    const Item item = ParseItemLine(line);
    EXPECT_EQ(item.marker, type.marker) << line;
    EXPECT_EQ(item.problem, "") << line;
    EXPECT_EQ(item.unit, type.unit) << line;
    EXPECT_EQ(&TypeOf(item), &type) << line;
    const std::uint32_t bytes = ItemBytes(item);
    EXPECT_EQ(bytes,
              type.bytes == 0 ? ItemSize(width) : type.bytes + type.bytesPerCharacter * kDefaultStringLength)
        << line;
    if (type.maxLength > 0) {
      EXPECT_EQ(ParseItemLine(line + "[" + std::to_string(type.maxLength) + "]").problem, "") << line;
      EXPECT_EQ(ParseItemLine(line + "[" + std::to_string(type.maxLength + 1) + "]").problem,
                name + " length " + std::to_string(type.maxLength + 1) + " out of range (1 to " +
                    std::to_string(type.maxLength) + ")")
          << line;
    }
    // Every byte FF is no value of each type that has values that are none:
    // its problem starts with the row's text. Every other type's value is.
    const DecodedValue value = DecodeItemValue(item, ByteList(bytes, 0xFF), kClock);
    if (type.invalid.empty()) {
      EXPECT_EQ(value.problem, "") << line;
      EXPECT_EQ(value.text.empty(), type.valueClass == ValueClass::Number) << line;
    } else {
      EXPECT_TRUE(value.problem.starts_with(std::string(type.invalid) + " ("))
          << line << ": " << value.problem;
      EXPECT_EQ(value.problemKind, ErrorKind::InvalidValue) << line;
    }
  }
}

// ua_values_test.cpp -- OPC UA values as the sensor shows them: each
// built-in type as the S7 type it matches, arrays and their names, exact
// 64-bit integers, NaN and the infinities, DateTime at its bounds.
#include "plc/ua_values.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/calendar.h"
#include "profile/item_line.h"

using namespace tolvimark;

namespace {

constexpr std::int64_t kTicksPerMs = 10000;

// The DateTime of a UTC date and time and its milliseconds.
std::int64_t Ticks(int year, int month, int day, int hour = 0, int minute = 0, int second = 0, int ms = 0) {
  const std::int64_t days = DaysFromCivil(year, month, day) - DaysFromCivil(1601, 1, 1);
  return ((((days * 24 + hour) * 60 + minute) * 60 + second) * 1000 + ms) * kTicksPerMs;
}

// What a reading shows: its number as the PRTG document writes it (every
// digit a REAL holds, so that a Float shows as one), its kind, its text,
// its problem.
struct Shown {
  std::string number;
  Value::Kind kind = Value::Kind::Unsigned;
  std::string text;
  std::string problem;
  ErrorKind problemKind = ErrorKind::InvalidValue;
};

Shown Num(std::string number, Value::Kind kind, std::string text = {}) {
  return {std::move(number), kind, std::move(text), {}, ErrorKind::InvalidValue};
}
Shown Txt(std::string text) {
  return {{}, Value::Kind::Unsigned, std::move(text), {}, ErrorKind::InvalidValue};
}
Shown Bad(std::string problem, ErrorKind kind = ErrorKind::InvalidValue) {
  return {{}, Value::Kind::Unsigned, {}, std::move(problem), kind};
}

// A value of `type` as shown: a text has no number.
Shown Show(const DecodedValue& value, UaType type) {
  if (!value.problem.empty()) return Bad(value.problem, value.problemKind);
  if (ClassOf(*MarkerOfUaType(type)) == ValueClass::Text) return Txt(value.text);
  return Num(FormatValue(value.value, RealForm::Digits), value.value.kind, value.text);
}

void ExpectShown(const DecodedValue& value, UaType type, const Shown& expected, const std::string& what) {
  const Shown shown = Show(value, type);
  EXPECT_EQ(shown.number, expected.number) << what;
  EXPECT_EQ(shown.text, expected.text) << what;
  EXPECT_EQ(shown.problem, expected.problem) << what;
  if (expected.problem.empty()) {
    EXPECT_EQ(shown.kind, expected.kind) << what;
  } else {
    EXPECT_EQ(shown.problemKind, expected.problemKind) << what;
  }
}

UaValue Scalar(UaType type, UaElement element) {
  UaValue value;
  value.type = type;
  value.empty = false;
  value.elements.push_back(std::move(element));
  return value;
}

UaValue Array(UaType type, std::vector<UaElement> elements) {
  UaValue value;
  value.type = type;
  value.empty = false;
  value.isArray = true;
  value.elements = std::move(elements);
  return value;
}

using K = Value::Kind;

}  // namespace

TEST(UaValues, EachTypeAsTheS7TypeItMatches) {
  const std::int64_t now = Ticks(2024, 5, 17, 9, 30, 0, 500);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    UaType type;
    UaElement element;
    Shown shown;
  } cases[] = {
      {"Boolean true", UaType::Boolean, true, Num("1", K::Unsigned)},
      {"Boolean false", UaType::Boolean, false, Num("0", K::Unsigned)},
      {"SByte", UaType::SByte, std::int64_t{-128}, Num("-128", K::Signed)},
      {"Byte", UaType::Byte, std::uint64_t{255}, Num("255", K::Unsigned)},
      {"Int16", UaType::Int16, std::int64_t{-32768}, Num("-32768", K::Signed)},
      {"UInt16", UaType::UInt16, std::uint64_t{65535}, Num("65535", K::Unsigned)},
      {"Int32", UaType::Int32, std::int64_t{-2147483647 - 1}, Num("-2147483648", K::Signed)},
      {"UInt32", UaType::UInt32, std::uint64_t{4294967295u}, Num("4294967295", K::Unsigned)},
      {"UInt32 carried signed", UaType::UInt32, std::int64_t{7}, Num("7", K::Unsigned)},
      // 64-bit integers exact, past what a double holds.
      {"Int64 lowest", UaType::Int64, std::numeric_limits<std::int64_t>::min(),
       Num("-9223372036854775808", K::Signed)},
      {"Int64 odd", UaType::Int64, std::int64_t{9007199254740993}, Num("9007199254740993", K::Signed)},
      {"UInt64 highest", UaType::UInt64, std::numeric_limits<std::uint64_t>::max(),
       Num("18446744073709551615", K::Unsigned64)},
      {"UInt64 odd", UaType::UInt64, std::uint64_t{9007199254740993u},
       Num("9007199254740993", K::Unsigned64)},
      // A Float as a REAL: every digit the float holds; a Double as an LREAL.
      {"Float", UaType::Float, double{1e20f}, Num("100000002004087734272", K::Real)},
      {"Float 21.5", UaType::Float, 21.5, Num("21.5", K::Real)},
      {"Float NaN", UaType::Float, nan, Bad("REAL value not a number (7F C0 00 00)")},
      {"Float infinity", UaType::Float, -inf, Bad("REAL value not a number (FF 80 00 00)")},
      {"Double", UaType::Double, 0.1, Num("0.1", K::Double)},
      {"Double 1e300", UaType::Double, 1e300, Num(FormatValue(Value::Double(1e300)), K::Double)},
      {"Double NaN", UaType::Double, nan, Bad("LREAL value not a number (7F F8 00 00 00 00 00 00)")},
      {"Double infinity", UaType::Double, inf, Bad("LREAL value not a number (7F F0 00 00 00 00 00 00)")},
      // Texts: no number, the text in UTF-8.
      {"String", UaType::String, std::string("Rye & Wheat"), Txt("Rye & Wheat")},
      {"String not UTF-8", UaType::String,
       std::string("a\xff"
                   "b\xc3"),
       Txt("a\xef\xbf\xbd"
           "b\xef\xbf\xbd")},
      {"String empty", UaType::String, std::string(), Txt("")},
      {"LocalizedText", UaType::LocalizedText, std::string("Ofen ä"), Txt("Ofen ä")},
      {"ByteString", UaType::ByteString, std::string("\x0a\xf5\x00", 3), Txt("0A F5 00")},
      {"StatusCode by name", UaType::StatusCode, std::string("BadNodeIdUnknown"), Txt("BadNodeIdUnknown")},
      {"StatusCode by code", UaType::StatusCode, std::uint64_t{0x80340000u}, Txt("0x80340000")},
      // A DateTime as a point in time: its age at the server's clock, its stamp.
      {"DateTime", UaType::DateTime, Ticks(2024, 5, 17, 8, 30, 0, 250),
       Num("3600.250", K::Seconds, "2024-05-17T08:30:00.250")},
      {"DateTime below a millisecond", UaType::DateTime, Ticks(2024, 5, 17, 8, 30, 0, 250) + 9999,
       Num("3600.250", K::Seconds, "2024-05-17T08:30:00.250")},
      {"DateTime in the future", UaType::DateTime, Ticks(2024, 5, 17, 9, 30, 1, 0),
       Num("-0.500", K::Seconds, "2024-05-17T09:30:01.000")},
      {"DateTime first tick", UaType::DateTime, std::int64_t{1},
       Num(FormatValue(Value::Seconds(now / kTicksPerMs)), K::Seconds, "1601-01-01T00:00:00.000")},
      {"DateTime last", UaType::DateTime, Ticks(10000, 1, 1) - 1,
       Num(FormatValue(Value::Seconds(now / kTicksPerMs - (Ticks(10000, 1, 1) - 1) / kTicksPerMs)),
           K::Seconds, "9999-12-31T23:59:59.999")},
      {"DateTime zero", UaType::DateTime, std::int64_t{0}, Bad("DateTime value not set", ErrorKind::NoValue)},
      {"DateTime before 1601", UaType::DateTime, std::int64_t{-1}, Bad("DateTime value invalid (-1)")},
      {"DateTime after 9999", UaType::DateTime, Ticks(10000, 1, 1),
       Bad("DateTime value invalid (" + std::to_string(Ticks(10000, 1, 1)) + ")")},
      // An element the client carried in another form than its type's.
      {"Boolean as 2", UaType::Boolean, std::uint64_t{2},
       Bad("value of type Boolean not understood", ErrorKind::InvalidAnswer)},
      {"Int32 as text", UaType::Int32, std::string("1"),
       Bad("value of type Int32 not understood", ErrorKind::InvalidAnswer)},
      {"UInt32 too large", UaType::UInt32, std::uint64_t{4294967296u},
       Bad("value of type UInt32 not understood", ErrorKind::InvalidAnswer)},
      {"Int64 too large", UaType::Int64, std::uint64_t{9223372036854775808u},
       Bad("value of type Int64 not understood", ErrorKind::InvalidAnswer)},
      {"Double as integer", UaType::Double, std::int64_t{1},
       Bad("value of type Double not understood", ErrorKind::InvalidAnswer)},
  };
  for (const auto& c : cases) ExpectShown(UaElementValue(c.type, c.element, now), c.type, c.shown, c.what);
  // Without the server's clock a point in time has no age.
  ExpectShown(UaElementValue(UaType::DateTime, Ticks(2024, 5, 17), 0), UaType::DateTime,
              Bad("PLC clock unknown", ErrorKind::ClockUnknown), "no clock");
}

TEST(UaValues, TypesShowAsTheirS7Types) {
  const struct {
    UaType type;
    std::optional<TypeMarker> marker;
  } cases[] = {
      {UaType::Boolean, TypeMarker::Bool},      {UaType::SByte, TypeMarker::Int},
      {UaType::Int32, TypeMarker::Int},         {UaType::UInt32, TypeMarker::None},
      {UaType::Int64, TypeMarker::LInt},        {UaType::UInt64, TypeMarker::ULInt},
      {UaType::Float, TypeMarker::Real},        {UaType::Double, TypeMarker::LReal},
      {UaType::DateTime, TypeMarker::DT},       {UaType::String, TypeMarker::String},
      {UaType::StatusCode, TypeMarker::String}, {UaType::Other, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(MarkerOfUaType(c.type), c.marker) << static_cast<int>(c.type);
  // A stamp's class and unit, a text's class: as the documents know them.
  EXPECT_EQ(ClassOf(*MarkerOfUaType(UaType::DateTime)), ValueClass::Stamp);
  EXPECT_EQ(ClassOf(*MarkerOfUaType(UaType::ByteString)), ValueClass::Text);
}

TEST(UaValues, ArraysAndTheirNames) {
  const std::int64_t now = Ticks(2024, 5, 17);
  // Each reading as "name=" and its number, text or problem.
  const auto names = [](const std::vector<UaItemValue>& values, UaType type) {
    std::vector<std::string> found;
    for (const UaItemValue& value : values) {
      const Shown shown = MarkerOfUaType(type) ? Show(value.value, type) : Bad(value.value.problem);
      found.push_back(value.item.name + "=" + shown.number + shown.text + shown.problem);
    }
    return found;
  };
  const UaValue levels = Array(UaType::Int16, {std::int64_t{1}, std::int64_t{-2}, std::int64_t{3}});
  using Names = std::vector<std::string>;
  const struct {
    std::string line;
    UaValue value;
    Names readings;
  } cases[] = {
      {"* \"Oven\".\"Levels\":L",
       levels,
       {"\"Oven\".\"Levels\":L[0]=1", "\"Oven\".\"Levels\":L[1]=-2", "\"Oven\".\"Levels\":L[2]=3"}},
      {"* \"Oven\".\"Levels\":L;mm;[1..3]",
       levels,
       {"\"Oven\".\"Levels\":L[1]=1", "\"Oven\".\"Levels\":L[2]=-2", "\"Oven\".\"Levels\":L[3]=3"}},
      {"* \"Oven\".\"Levels\":L;mm;[-1..0]",
       levels,
       {"\"Oven\".\"Levels\":L[-1]=1", "\"Oven\".\"Levels\":L[0]=-2"}},
      // The server sent fewer than the field counts: those it sent.
      {"* \"Oven\".\"Levels\":L;mm;[8]",
       levels,
       {"\"Oven\".\"Levels\":L[0]=1", "\"Oven\".\"Levels\":L[1]=-2", "\"Oven\".\"Levels\":L[2]=3"}},
      // One element by its index: the item's own name.
      {"* \"Oven\".\"Levels\"[1]:L",
       Array(UaType::Int16, {std::int64_t{-2}}),
       {"\"Oven\".\"Levels\"[1]:L=-2"}},
      {"* \"Oven\".\"Temp\":T", Scalar(UaType::Float, 21.5), {"\"Oven\".\"Temp\":T=21.5"}},
      // Each element its own value or problem.
      {"* {ns=2;i=7}:R",
       Array(UaType::Double, {1.5, std::numeric_limits<double>::infinity()}),
       {"{ns=2;i=7}:R[0]=1.5", "{ns=2;i=7}:R[1]=LREAL value not a number (7F F0 00 00 00 00 00 00)"}},
      {"* {ns=2;i=7}:R",
       Array(UaType::String, {std::string("a"), std::string("b")}),
       {"{ns=2;i=7}:R[0]=a", "{ns=2;i=7}:R[1]=b"}},
      // No value to show: one record.
      {"* {ns=2;i=7}:R", Array(UaType::Int16, {}), {"{ns=2;i=7}:R=array empty"}},
      {"* {ns=2;i=7}:R", UaValue{}, {"{ns=2;i=7}:R=type unknown not supported"}},
      {"* {ns=2;i=7}:R",
       [] {
         UaValue value;
         value.type = UaType::Int16;
         return value;
       }(),
       {"{ns=2;i=7}:R=no value"}},
      {"* {ns=2;i=7}:R",
       [] {
         UaValue value = Scalar(UaType::Other, std::string());
         value.typeName = "XmlElement";
         return value;
       }(),
       {"{ns=2;i=7}:R=type XmlElement not supported"}},
  };
  for (const auto& c : cases) {
    const Item item = ParseNodeLine(c.line);
    ASSERT_EQ(item.problem, "") << c.line;
    EXPECT_EQ(names(UaItemValues(item, c.value, now), c.value.type), c.readings) << c.line;
  }
  // Ranges need a number: on a text they are the item's one problem, on a
  // point in time they hold its age.
  const Item ranged = ParseNodeLine("* {ns=2;i=8}:T;;Warn=~:60");
  const std::vector<UaItemValue> text = UaItemValues(ranged, Scalar(UaType::String, std::string("x")), now);
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0].value.problem, "ranges need a number");
  EXPECT_EQ(text[0].value.problemKind, ErrorKind::ItemLine);
  EXPECT_EQ(UaItemValues(ranged, Scalar(UaType::DateTime, now - 1), now)[0].value.problem, "");
  // Each reading's item as the documents treat it: the S7 type's marker,
  // an empty unit that type's own, the line's unit kept otherwise.
  const struct {
    std::string line;
    UaValue value;
    TypeMarker marker;
    std::string unit;
  } typed[] = {
      {"* {ns=2;i=8}:Batch end;", Scalar(UaType::DateTime, now - 1), TypeMarker::DT, "s"},
      {"* {ns=2;i=8}:Batch end;h", Scalar(UaType::DateTime, now - 1), TypeMarker::DT, "h"},
      {"* {ns=2;i=8}:Batch end", Scalar(UaType::DateTime, now - 1), TypeMarker::DT, "Value"},
      {"* {ns=2;i=8}:Temp;°C", Scalar(UaType::Float, 1.0), TypeMarker::Real, "°C"},
      {"* {ns=2;i=8}:Recipe;", Scalar(UaType::String, std::string("x")), TypeMarker::String, ""},
      {"* {ns=2;i=8}:Zones;;[1..2]", Array(UaType::UInt64, {std::uint64_t{1}, std::uint64_t{2}}),
       TypeMarker::ULInt, ""},
  };
  for (const auto& c : typed) {
    for (const UaItemValue& reading : UaItemValues(ParseNodeLine(c.line), c.value, now)) {
      EXPECT_EQ(reading.item.marker, c.marker) << c.line;
      EXPECT_EQ(reading.item.unit, c.unit) << c.line;
      EXPECT_EQ(reading.item.line, c.line) << c.line;
    }
  }
  // A value of no type keeps the line's item.
  EXPECT_EQ(UaItemValues(ParseNodeLine("* {ns=2;i=8}:X;"), UaValue{}, now)[0].item.marker, TypeMarker::None);

  // An array of 64-bit integers: each exact.
  const std::vector<UaItemValue> wide =
      UaItemValues(ParseNodeLine("* {ns=2;i=9}:W"),
                   Array(UaType::UInt64, {std::uint64_t{18446744073709551615u}, std::uint64_t{0}}), now);
  ASSERT_EQ(wide.size(), 2u);
  EXPECT_EQ(wide[0].value.value.wide, 18446744073709551615u);
  EXPECT_EQ(wide[0].value.value.kind, Value::Kind::Unsigned64);
}

// health_test.cpp -- the CPU's health values from the records of its system
// status lists, bytes in, value or record out; no PLC needed.
#include "model/health_values.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <stdexcept>
#include <vector>

#include "profile/item_line.h"

using namespace tolvimark;

namespace {

using ByteList = std::vector<std::uint8_t>;

// A list of `count` records of `length` bytes, of which `bytes` were sent.
SzlReply List(int length, int count, ByteList bytes) { return {length, count, std::move(bytes)}; }

// One record of `length` bytes, zero but for `set` (offset, byte).
ByteList Record(std::size_t length, std::vector<std::pair<std::size_t, std::uint8_t>> set) {
  // Offsets are used unchecked, so each must lie below `length`. An offset named twice would keep
  // the last byte given.
  ByteList record(length, 0);
  for (const auto& [at, byte] : set) record[at] = byte;
  return record;
}

// An identity record: its index, 20 characters of order number, then four bytes.
ByteList IdentityRecord(int index, std::string_view text, ByteList last) {
  // The index goes in as two bytes, high byte first: 0x81 becomes 00 81.
  ByteList record{static_cast<std::uint8_t>(index >> 8), static_cast<std::uint8_t>(index)};
  std::string padded(text);
  // Blanks fill the text to exactly 20 characters, and a longer text would be cut. This keeps the
  // record at 2 + 20 + 2 + 4 = 28 bytes, the length its users pass to List.
  padded.resize(20, ' ');
  record.insert(record.end(), padded.begin(), padded.end());
  // These two bytes put `last` at offset 24, where the firmware rows keep their 'V' and three
  // numbers.
  record.insert(record.end(), {0x00, 0xC0});
  record.insert(record.end(), last.begin(), last.end());
  return record;
}

// Puts the records end to end with nothing between them, so only the length given to List tells
// where one stops and the next begins.
ByteList Joined(std::vector<ByteList> records) {
  ByteList all;
  for (const ByteList& r : records) all.insert(all.end(), r.begin(), r.end());
  return all;
}

const PlcClock kClock{{2026, 12, 18, 10, 0, 30}, 0, std::nullopt};

// The row of "CPU.<word>"; the test stops where there is none.
const HealthRow& Row(std::string_view word) {
  const HealthRow* row = HealthRowOf(word);
  if (row == nullptr) throw std::logic_error("no health value " + std::string(word));
  return *row;
}

}  // namespace

TEST(Health, ValuesFromTheirRecords) {
  // A diagnostic entry: event 0x4302, stamped 18.12.26 09:59:00.123.
  const ByteList entry = Record(20, {{0, 0x43}, {1, 0x02}, {12, 0x26}, {13, 0x12}, {14, 0x18}, {15, 0x09},
                                     {16, 0x59}, {17, 0x00}, {18, 0x12}, {19, 0x34}});
  const ByteList identity =
      Joined({IdentityRecord(1, "6ES7", {0, 0, 0, 0}), IdentityRecord(7, "", {'V', 1, 2, 3})});
  const struct {
    const char* what;
    const char* value;
    SzlReply reply;
    std::string expected;  // the value, or the record's text after the name
    std::string firmware = {};
    ErrorKind kind = ErrorKind::NoValue;  // of a problem
  } cases[] = {
      {"RUN", "State", List(20, 1, Record(20, {{3, 0x08}})), "1"},
      {"STOP", "State", List(20, 1, Record(20, {{3, 0x04}})), "0"},
      {"STOP as old CPUs say it", "State", List(20, 1, Record(20, {{3, 0x03}})), "0"},
      {"state unknown", "State", List(20, 1, Record(20, {})), "CPU state unknown"},
      {"no record", "State", List(20, 0, {}), "reply too short"},
      {"a record cut short", "State", List(20, 1, Record(3, {})), "reply too short"},
      {"shortest cycle", "CycleMin", List(28, 1, Record(28, {{8, 0x01}, {9, 0x02}, {11, 0x30}})), "258"},
      {"longest cycle", "CycleMax", List(28, 1, Record(28, {{8, 0x01}, {10, 0x00}, {11, 0x30}})), "48"},
      {"cycle record too short", "CycleMax", List(11, 1, Record(11, {})), "reply too short"},
      {"connections in use: PG + OP + S7 + basic", "Connections",
       List(40, 1, Record(40, {{7, 1}, {9, 2}, {12, 0x01}, {13, 0x00}, {14, 9}, {35, 4}})), "263"},
      {"connections record too short", "Connections", List(35, 1, Record(35, {})), "reply too short"},
      {"connections free", "ConnectionsFree", List(40, 1, Record(40, {{14, 0x01}, {15, 0x02}})), "258"},
      {"newest event", "DiagEvent", List(20, 1, entry), "17154"},
      {"empty buffer: event 0", "DiagEvent", List(20, 0, {}), "0"},
      {"age to the PLC clock", "DiagAge", List(20, 1, entry), "90"},
      {"empty buffer: no age", "DiagAge", List(20, 0, {}), "diagnostic buffer empty"},
      {"stamp not BCD",
       "DiagAge",
       List(20, 1, Record(20, {{13, 0x1A}})),
       "diagnostic time stamp invalid (00 1A 00 00 00 00 00 00)",
       {},
       ErrorKind::InvalidValue},
      {"entry too short", "DiagEvent", List(19, 1, Record(19, {})), "reply too short"},
      {"identity from records 1 and 7, the boot loader's last", "Identity",
       List(28, 3,
            Joined({IdentityRecord(1, "6ES7 315-2EH14-0AB0", {0x00, 0x01, 0x00, 0x01}),
                    IdentityRecord(7, "", {'V', 3, 2, 6}),
                    IdentityRecord(0x81, "Boot Loader", {'V', 32, 9, 9})})),
       "6ES7 315-2EH14-0AB0", "V3.2.6"},
      {"identity without its firmware record", "Identity",
       List(28, 1, IdentityRecord(1, "6ES7 315-2EH14-0AB0", {0, 0, 0, 0})), "reply too short"},
      {"identity records cut short", "Identity",
       List(28, 2, ByteList(identity.begin(), identity.begin() + 40)), "reply too short"},
  };
  for (const auto& c : cases) {
    const HealthRow& row = Row(c.value);
    const HealthReading reading = row.decode(c.reply, kClock);
    const std::string value =
        row.meaning == HealthMeaning::Identity ? reading.orderNumber : FormatValue(reading.value);
    EXPECT_EQ(reading.problem.empty() ? value : reading.problem, c.expected) << c.what;
    EXPECT_EQ(reading.firmware, c.firmware) << c.what;
    if (!reading.problem.empty()) {
      EXPECT_EQ(reading.problemKind, c.kind) << c.what;
    }
  }
}

TEST(Health, ValuesOfTheClockNeedThePlcsClock) {
  // The age of a diagnostic entry, and the clock's offset, which its read
  // measured: a LOGO! has none read, and a read that failed leaves the zero
  // date and time.
  const ByteList entry = Record(20, {{12, 0x26}, {13, 0x12}, {14, 0x18}, {15, 0x09}, {16, 0x59}});
  const PlcClock offByAnHour{{2026, 12, 18, 10, 0, 30}, 250, 3600012};
  const struct {
    const char* value;
    PlcClock clock;
    std::string expected;
  } cases[] = {
      {"DiagAge", kClock, "90"},
      {"DiagAge", PlcClock{}, "PLC clock unknown"},
      {"ClockOffset", offByAnHour, "3600.012"},
      {"ClockOffset", PlcClock{{}, 0, -250}, "PLC clock unknown"},
      {"ClockOffset", PlcClock{}, "PLC clock unknown"},
  };
  for (const auto& c : cases) {
    const HealthReading reading = Row(c.value).decode(List(20, 1, entry), c.clock);
    EXPECT_EQ(reading.problem.empty() ? FormatValue(reading.value) : reading.problem, c.expected) << c.value;
    if (!reading.problem.empty()) {
      EXPECT_EQ(reading.problemKind, ErrorKind::ClockUnknown) << c.value;
    }
  }
}

TEST(Health, EachValueFromItsList) {
  const struct {
    const char* value;
    std::optional<SzlAddress> list;
    std::optional<SzlAddress> whole = std::nullopt;  // when the CPU refuses `list`
  } cases[] = {
      {"State", SzlAddress{0x0424, 0}},
      {"CycleMin", SzlAddress{0x0222, 1}},
      {"CycleMax", SzlAddress{0x0222, 1}},
      {"Connections", SzlAddress{0x0132, 1}},
      {"ConnectionsFree", SzlAddress{0x0132, 1}},
      {"DiagEvent", SzlAddress{0x01A0, 1}, SzlAddress{0x00A0, 0}},
      {"DiagAge", SzlAddress{0x01A0, 1}, SzlAddress{0x00A0, 0}},
      {"Identity", SzlAddress{0x0011, 0}},
      {"ClockOffset", std::nullopt},  // from the clock read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Row(c.value).list, c.list) << c.value;
    EXPECT_EQ(Row(c.value).wholeList, c.whole) << c.value;
  }
}

TEST(Health, DiagnosticAgeAcrossMarchAndTheCentury) {
  // The newest entry stamped with `stamp` (DATE_AND_TIME's BCD bytes), the
  // PLC's clock at `clock`: whole seconds, the milliseconds left out.
  const struct {
    DateTime clock;
    ByteList stamp;
    const char* age;
  } cases[] = {
      {{2024, 3, 1, 0, 0, 10}, {0x24, 0x02, 0x29, 0x23, 0x59, 0x50, 0x99, 0x94}, "20"},
      {{2023, 3, 1, 0, 0, 0}, {0x23, 0x02, 0x28, 0x23, 0x59, 0x59, 0x00, 0x03}, "1"},
      {{2024, 2, 29, 12, 0, 0}, {0x24, 0x03, 0x01, 0x12, 0x00, 0x00, 0x00, 0x06}, "-86400"},
      {{1990, 1, 1, 0, 1, 0}, {0x90, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02}, "60"},
      {{2000, 1, 1, 0, 0, 0}, {0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x00, 0x06}, "1"},
      {{2089, 12, 31, 23, 59, 59}, {0x89, 0x12, 0x31, 0x23, 0x59, 0x58, 0x00, 0x01}, "1"},
      // The age leaves the milliseconds and the weekday out, and so does its check.
      {{2024, 5, 17, 8, 30, 1}, {0x24, 0x05, 0x17, 0x08, 0x30, 0x00, 0xAB, 0xCF}, "1"},
      {{2024, 3, 1, 0, 0, 0},
       {0x23, 0x02, 0x29, 0x00, 0x00, 0x00, 0x00, 0x04},
       "diagnostic time stamp invalid (23 02 29 00 00 00 00 04)"},
  };
  for (const auto& c : cases) {
    ByteList entry(20, 0);
    std::copy(c.stamp.begin(), c.stamp.end(), entry.begin() + 12);
    const HealthReading reading =
        Row("DiagAge").decode(List(20, 1, entry), PlcClock{c.clock, 0, std::nullopt});
    EXPECT_EQ(reading.problem.empty() ? FormatValue(reading.value) : reading.problem, c.age) << c.clock.year;
    if (reading.problem.empty()) {
      EXPECT_EQ(reading.value.kind, Value::Kind::Signed);
    }
  }
}

TEST(HealthTable, EveryRowIsAnItemLineWithItsUnitReadInTheTablesOrder) {
  // Each row's word as an item line, the rows backwards: the line is the
  // row's, with the row's unit and no problem, and sorted the lines come in
  // the table's order.
  const std::span<const HealthRow> rows = HealthRows();
  std::vector<Item> items;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
    const std::string line = "* CPU." + std::string(row->word) + ":x";
    const Item item = ParseItemLine(line);
    ASSERT_EQ(item.health, &*row) << line;
    EXPECT_EQ(item.problem, "") << line;
    EXPECT_EQ(item.unit, row->unit) << line;
    EXPECT_NE(row->decode, nullptr) << line;
    items.push_back(item);
  }
  std::sort(items.begin(), items.end(),
            [](const Item& a, const Item& b) { return ReadsBefore(a, a.sortKey, b, b.sortKey); });
  for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(items[i].health, &rows[i]) << rows[i].word;
}

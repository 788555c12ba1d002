// thresholds_test.cpp -- warning and critical ranges: their syntax, where a
// value lies in them, and how an item line carries them.
#include "model/thresholds.h"

#include <gtest/gtest.h>

#include <optional>

#include "model/readings.h"
#include "profile/item_line.h"

using namespace tolvimark;

TEST(Ranges, EveryFormAlertsWhereTheGuidelinesSay) {
  const struct {
    const char* range;
    std::vector<std::pair<double, bool>> values;  // value, alerts
  } cases[] = {
      {"10", {{-0.001, true}, {0, false}, {10, false}, {10.001, true}}},
      {"10:", {{9.999, true}, {10, false}, {1e9, false}}},
      {"~:10", {{-1e9, false}, {10, false}, {10.5, true}}},
      {"10:20", {{9.9, true}, {10, false}, {20, false}, {20.1, true}}},
      {"@10:20", {{9.9, false}, {10, true}, {15, true}, {20, true}, {20.1, false}}},
      {"-5.5:80", {{-5.6, true}, {-5.5, false}, {80, false}, {80.25, true}}},
      {"@~:0", {{-3, true}, {0, true}, {0.5, false}}},
      {"1:1", {{0, true}, {1, false}, {2, true}}},
      {"~:", {{-1e9, false}, {1e9, false}}},
      {"@1:", {{0.99, false}, {1, true}}},
  };
  for (const auto& c : cases) {
    const std::optional<Range> range = ParseRange(c.range);
    ASSERT_TRUE(range) << c.range;
    EXPECT_EQ(range->text, c.range);
    for (const auto& [value, alerts] : c.values) EXPECT_EQ(Alerts(*range, value), alerts) << c.range << " " << value;
  }
  for (const char* invalid : {"", "abc", "10:5", "@", ":", ":10", "1:2:3", "+5", ".5", "5.", "1e3", "~",
                              "10 ", " 10", "@@1:2", "1:~", "0x10", "--1"}) {
    EXPECT_FALSE(ParseRange(invalid)) << invalid;
  }
}

TEST(Ranges, CriticalBeforeWarning) {
  Thresholds both{ParseRange("~:200"), ParseRange("~:250")};
  const struct {
    double value;
    AlertState state;
  } cases[] = {{21.5, AlertState::Ok},       {200, AlertState::Ok},       {200.5, AlertState::Warning},
               {250, AlertState::Warning},   {251, AlertState::Critical}, {-4294967296.0, AlertState::Ok}};
  for (const auto& c : cases) EXPECT_EQ(StateOf(both, c.value), c.state) << c.value;
  EXPECT_EQ(StateOf(Thresholds{}, 1e9), AlertState::Ok);
  EXPECT_EQ(StateOf(Thresholds{std::nullopt, ParseRange("1:1")}, 0), AlertState::Critical);
}

TEST(Ranges, AValueIsPlacedAsTheNumberTheDocumentsShow) {
  // A REAL is the decimal its text shows: 0.1 lies within ~:0.1, although
  // the float nearest 0.1 is a little more. Integers of every kind as they are.
  const struct {
    const char* line;
    Value value;
    const char* shown;
    AlertState state;
  } cases[] = {
      {"* DB10.DBD4:Oven;Real;Crit=~:0.1", Value::Real(0.1f), "0.1", AlertState::Ok},
      {"* DB10.DBD4:Oven;Real;Crit=~:0.1", Value::Real(0.10000001f), "0.10000001", AlertState::Critical},
      {"* DB10.DBD4:Oven;Real;Warn=@21.5:21.5", Value::Real(21.5f), "21.5", AlertState::Warning},
      {"* DB10.DBD0:Level;Int;Warn=-5:", Value::Signed(-6), "-6", AlertState::Warning},
      {"* DB10.DBD0:Count;Crit=4294967294", Value::Unsigned(4294967295), "4294967295", AlertState::Critical},
      {"* T5:Pause;Crit=~:127000", Value::Milliseconds(127000), "127000", AlertState::Ok},
      {"* T5:Pause;Crit=~:127000", Value::Milliseconds(127010), "127010", AlertState::Critical},
      // Seconds to the millisecond, as the PLC clock's offset.
      {"* CPU.ClockOffset:Clock;Crit=-60:60", Value::Seconds(3600012), "3600.012", AlertState::Critical},
      {"* CPU.ClockOffset:Clock;Crit=-60:60", Value::Seconds(-250), "-0.250", AlertState::Ok},
      {"* CPU.ClockOffset:Clock;Crit=-60:60", Value::Seconds(0), "0.000", AlertState::Ok},
      {"* CPU.ClockOffset:Clock;Crit=-60:60", Value::Seconds(-60000), "-60.000", AlertState::Ok},
      {"* CPU.ClockOffset:Clock;Crit=-60:60", Value::Seconds(-60001), "-60.001", AlertState::Critical},
      {"* CPU.ClockOffset:Clock;Crit=-60:60", Value::Seconds(60999), "60.999", AlertState::Critical},
  };
  for (const auto& c : cases) {
    const Item item = ParseItemLine(c.line);
    ASSERT_EQ(item.problem, "") << c.line;
    const ChannelReading reading = ReadingOf(item, c.value);
    EXPECT_EQ(FormatValue(reading.value), c.shown) << c.line;
    EXPECT_EQ(reading.state, c.state) << c.line << " " << c.shown;
  }
}

TEST(Ranges, IntegersAreComparedExactlyWithTheBoundsAsWritten) {
  // A double holds integers exactly only up to 2^53: the 64-bit kinds are
  // compared with the bound's digits, and a bound's fraction counts.
  const struct {
    const char* line;
    Value value;
    AlertState state;
  } cases[] = {
      {"* DB1.DBB0:Energy;Wh;LInt;Crit=~:9007199254740992", Value::Signed(9007199254740992), AlertState::Ok},
      {"* DB1.DBB0:Energy;Wh;LInt;Crit=~:9007199254740992", Value::Signed(9007199254740993),
       AlertState::Critical},
      {"* DB1.DBB0:Energy;Wh;LInt;Crit=-9007199254740992:", Value::Signed(-9007199254740993),
       AlertState::Critical},
      {"* DB1.DBB0:Energy;Wh;LInt;Crit=-9223372036854775808:", Value::Signed(INT64_MIN), AlertState::Ok},
      {"* DB1.DBB0:Energy;Wh;LInt;Crit=-9223372036854775807:", Value::Signed(INT64_MIN), AlertState::Critical},
      {"* DB1.DBB0:Energy;Wh;LInt;Crit=@9223372036854775807", Value::Signed(INT64_MAX), AlertState::Critical},
      {"* DB1.DBB0:Count;ULInt;Warn=18446744073709551615:", Value::Unsigned64(18446744073709551614u),
       AlertState::Warning},
      {"* DB1.DBB0:Count;ULInt;Warn=18446744073709551615:", Value::Unsigned64(18446744073709551615u),
       AlertState::Ok},
      {"* DB1.DBB0:Count;ULInt;Warn=~:18446744073709551614", Value::Unsigned64(18446744073709551615u),
       AlertState::Warning},
      // Bounds beyond 64 bits, and with many digits.
      {"* DB1.DBB0:Count;ULInt;Warn=~:99999999999999999999999", Value::Unsigned64(18446744073709551615u),
       AlertState::Ok},
      {"* DB1.DBB0:Energy;LInt;Warn=-99999999999999999999999:", Value::Signed(INT64_MIN), AlertState::Ok},
      {"* DB1.DBB0:Count;ULInt;Warn=18446744073709551616:", Value::Unsigned64(18446744073709551615u),
       AlertState::Warning},
      // A fraction: 5 lies outside ~:4.5, 4 inside; -5 inside -5.5:, -6 outside.
      {"* MW0:Level;Int;Crit=~:4.5", Value::Signed(5), AlertState::Critical},
      {"* MW0:Level;Int;Crit=~:4.5", Value::Signed(4), AlertState::Ok},
      {"* MW0:Level;Int;Crit=-5.5:", Value::Signed(-5), AlertState::Ok},
      {"* MW0:Level;Int;Crit=-5.5:", Value::Signed(-6), AlertState::Critical},
      {"* MW0:Level;Int;Crit=4.5:", Value::Signed(4), AlertState::Critical},
      {"* MW0:Level;Int;Crit=~:-4.5", Value::Signed(-4), AlertState::Critical},
      {"* MW0:Level;Int;Crit=4.0:4.000", Value::Signed(4), AlertState::Ok},
      {"* MW0:Level;Int;Crit=-0.5:0.5", Value::Signed(0), AlertState::Ok},
      {"* MW0:Level;Int;Crit=-0.5:0.5", Value::Signed(-1), AlertState::Critical},
      {"* MW0:Level;Int;Crit=-0:-0.0", Value::Signed(0), AlertState::Ok},
      {"* MW0:Level;Crit=@4.5:5.5", Value::Unsigned(5), AlertState::Critical},
      {"* MW0:Level;Crit=@4.5:5.5", Value::Unsigned(4), AlertState::Ok},
      {"* T5:Pause;Crit=~:127000.5", Value::Milliseconds(127001), AlertState::Critical},
      // An LREAL as before: 9007199254740993 is no double.
      {"* DB1.DBB0:Energy;LReal;Crit=~:9007199254740992", Value::Double(9007199254740994.0), AlertState::Critical},
      {"* DB1.DBB0:Energy;LReal;Crit=~:9007199254740992", Value::Double(9007199254740992.0), AlertState::Ok},
  };
  for (const auto& c : cases) {
    const Item item = ParseItemLine(c.line);
    ASSERT_EQ(item.problem, "") << c.line;
    EXPECT_EQ(ReadingOf(item, c.value).state, c.state) << c.line << " " << FormatValue(c.value);
    EXPECT_EQ(StateOf(item.thresholds, c.value, RealForm::Digits), c.state) << c.line << " " << FormatValue(c.value);
  }
}

TEST(Ranges, ItemLinesCarryThemBesideUnitAndMarker) {
  const struct {
    const char* line;
    const char* unit;
    const char* warning;  // empty: none
    const char* critical;
    const char* problem;
  } cases[] = {
      {"* DB10.DBD4:Oven;\xb0"
       "C;Real;Warn=~:200;Crit=~:250",
       "\xb0"
       "C",
       "~:200", "~:250", ""},
      {"* DB10.DBD4:Oven;Warn=~:200;Real", "Real", "~:200", "", ""},
      {"* DB10.DBD4:Oven;Crit=@0:1", "Value", "", "@0:1", ""},
      {"* Z1:Pieces;pcs;Warn=10:", "pcs", "10:", "", ""},
      {"* Z1:Pieces;Crit=5", "Value", "", "5", ""},
      {"* Z3:Lot;pcs;Bcd;Warn=0:900", "pcs", "0:900", "", ""},
      {"* CPU.State:CPU;Crit=1:1", "", "", "1:1", ""},
      {"* M0.0:Alarm;Crit=0:0", "Value", "", "0:0", ""},
      {"* DB10.DBW0:Level;Warn=abc", "Value", "", "", "invalid range Warn=abc"},
      {"* DB10.DBW0:Level;Warn=1;Warn=2", "Value", "", "", "invalid range Warn=2"},
      // The first field that breaks the rules decides; no range after it counts.
      {"* DB10.DBW0:Level;Warn=abc;Crit=1;Warn=def", "Value", "", "", "invalid range Warn=abc"},
      {"* Z1:Pieces;pcs;Crit=20:10", "pcs", "", "", "invalid range Crit=20:10"},
      // Only fields that start so: anything else stays a unit.
      {"* Z1:Pieces;warn=1", "warn=1", "", "", ""},
  };
  for (const auto& c : cases) {
    const Item item = ParseItemLine(c.line);
    EXPECT_EQ(item.unit, c.unit) << c.line;
    EXPECT_EQ(item.thresholds.warning ? item.thresholds.warning->text : "", c.warning) << c.line;
    EXPECT_EQ(item.thresholds.critical ? item.thresholds.critical->text : "", c.critical) << c.line;
    EXPECT_EQ(item.problem, c.problem) << c.line;
  }
}

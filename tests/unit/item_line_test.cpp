// item_line_test.cpp -- which profile lines are items, and what each says.
#include "profile/item_line.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "model/data_types.h"

using namespace tolvimark;

// The test is on the form of a line, not on its ranges: M10.8 has the form of a bit address and
// passes, while MX10 does not. The star must be in the first column with a blank after it, and the
// address must follow directly.
TEST(ItemLine, WhichLinesAreItems) {
  const struct {
    const char* line;
    // True means only that the line is taken as an item. Lines such as DB10.DW4 and M10.8 are
    // accepted here and get their problem text from ParseItemLine in the next test.
    bool item;
  } cases[] = {
      {"* Z12:Pieces", true},    {"* Z12 Oven", true},  // a counter line needs no colon
      {"* Z1", true},            {"* Z", false},  // the shortest counter line
      {"* Z-1:Negative", false}, {"* Zx:Oven", false},   {"* DB10.DBD4:Oven", true},
      {"* DB10.DW4:Temp", true},  // an item, though not understood
      {"* DBX:Bad", false},      {"* T10:Pause", true},  {"* T10 Pause", false},
      {"* Txx:Pause", false},    {"* MW10:Spare", true}, {"* MW 10 is spare", false},
      {"* M10.8:Bit", true},     {"* MX10:Bit", false},  {"* VW4:Level", true},
      {"* V4.0:Valve", true},    {"* E0.1:Door", true},  {"* I0.1:Door", true},
      {"* A1.0:Lamp", true},     {"* QB0:Lamps", true},  {"* Attention: rack 2", false},
      {"* MW10", false},  // no colon
      {"*MW10:x", false},        {"  * MW10:x", false},
      {"* CPU.State:CPU", true}, {"* CPU.Nonsense:x", true},  // an item, though not understood
      {"* CPU.State CPU", false}, {"* CPU State: x", false},  {"* CPUState:x", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsItemLine(c.line), c.item) << c.line;
}

// The name runs to the first semicolon and the rest is the unit, further semicolons included:
// "mm;x;y" stays whole. A type marker is looked for in the last part. When it is the only part, as
// in "Oven;Real", it counts as marker and as unit; in "B;;Int" the marker is taken off and the
// unit is empty.
TEST(ItemLine, AddressesNamesUnitsAndMarkers) {
  const struct {
    const char* line;
    ItemArea area;
    // Timers and health values have widths of their own, since their addresses name no byte, word
    // or double word.
    ItemWidth width;
    // The block is 1 for V memory and 0 for areas without blocks. A timer keeps its number in the
    // offset. Leading zeros do not count: DB007.DBX0003.7 is block 7, offset 3, bit 7.
    std::uint64_t block, offset;
    int bit;
    // Markers are matched with their exact case, so "INT" is just a unit and leaves None. With two
    // markers the last one is kept, and the line gets a problem.
    TypeMarker marker;
    const char* name;
    // No semicolon and an empty unit are different: "T5:Pause" gets the default "ms", while
    // "T5:Pause;" has no unit. The default depends on the address and is "Value" where no better
    // one is known.
    const char* unit;
    // Empty for an item that can be read as written. A marker that does not fit is still stored in
    // the item, and the problem repeats the address without its name, as in "Real does not fit
    // MW10".
    const char* problem;
  } cases[] = {
      {"* DB10.DBD4:Oven;\xb0"
       "C;Real",
       ItemArea::DataBlock, ItemWidth::DoubleWord, 10, 4, 0, TypeMarker::Real, "DB10.DBD4:Oven",
       "\xb0"
       "C",
       ""},
      {"* DB10.DBD4:Oven;Real", ItemArea::DataBlock, ItemWidth::DoubleWord, 10, 4, 0, TypeMarker::Real,
       "DB10.DBD4:Oven", "Real", ""},
      {"* DB10.DBD4:Oven", ItemArea::DataBlock, ItemWidth::DoubleWord, 10, 4, 0, TypeMarker::None,
       "DB10.DBD4:Oven", "Value", ""},
      {"* DB1.DBW2:Level;mm;x;y", ItemArea::DataBlock, ItemWidth::Word, 1, 2, 0, TypeMarker::None,
       "DB1.DBW2:Level", "mm;x;y", ""},
      {"* DB007.DBX0003.7:Run", ItemArea::DataBlock, ItemWidth::Bit, 7, 3, 7, TypeMarker::None,
       "DB007.DBX0003.7:Run", "Value", ""},
      {"* DB2.DBB9:B;;Int", ItemArea::DataBlock, ItemWidth::Byte, 2, 9, 0, TypeMarker::Int, "DB2.DBB9:B", "",
       ""},
      {"* VW4:Level;cm", ItemArea::DataBlock, ItemWidth::Word, 1, 4, 0, TypeMarker::None, "VW4:Level", "cm",
       ""},
      {"* V10.2:Valve", ItemArea::DataBlock, ItemWidth::Bit, 1, 10, 2, TypeMarker::None, "V10.2:Valve",
       "Value", ""},
      {"* MD8:Total;pcs;Bcd", ItemArea::Merker, ItemWidth::DoubleWord, 0, 8, 0, TypeMarker::Bcd, "MD8:Total",
       "pcs", ""},
      {"* I0.0:Door", ItemArea::Input, ItemWidth::Bit, 0, 0, 0, TypeMarker::None, "I0.0:Door", "Value", ""},
      {"* EB1:Inputs", ItemArea::Input, ItemWidth::Byte, 0, 1, 0, TypeMarker::None, "EB1:Inputs", "Value",
       ""},
      {"* QW2:Out", ItemArea::Output, ItemWidth::Word, 0, 2, 0, TypeMarker::None, "QW2:Out", "Value", ""},
      {"* A1.1:Lamp", ItemArea::Output, ItemWidth::Bit, 0, 1, 1, TypeMarker::None, "A1.1:Lamp", "Value", ""},
      {"* T5:Pause;ms", ItemArea::Timer, ItemWidth::Timer, 0, 5, 0, TypeMarker::None, "T5:Pause", "ms", ""},
      // The CPU's health: cycle times in ms and an entry's age in s unless the line says otherwise; its
      // state, connection counts and event ID no unit.
      {"* CPU.State:CPU", ItemArea::Cpu, ItemWidth::Health, 0, 0, 0, TypeMarker::None, "CPU.State:CPU", "",
       ""},
      {"* CPU.Connections:Used", ItemArea::Cpu, ItemWidth::Health, 0, 0, 0, TypeMarker::None,
       "CPU.Connections:Used", "", ""},
      {"* CPU.ConnectionsFree:Free", ItemArea::Cpu, ItemWidth::Health, 0, 0, 0, TypeMarker::None,
       "CPU.ConnectionsFree:Free", "", ""},
      {"* CPU.DiagEvent:Event", ItemArea::Cpu, ItemWidth::Health, 0, 0, 0, TypeMarker::None,
       "CPU.DiagEvent:Event", "", ""},
      {"* CPU.Connections:Used;links", ItemArea::Cpu, ItemWidth::Health, 0, 0, 0, TypeMarker::None,
       "CPU.Connections:Used", "links", ""},
      {"* CPU.CycleMax:Cycle", ItemArea::Cpu, ItemWidth::Health, 0, 0, 0, TypeMarker::None,
       "CPU.CycleMax:Cycle", "ms", ""},
      {"* CPU.DiagAge:Age", ItemArea::Cpu, ItemWidth::Health, 0, 0, 0, TypeMarker::None, "CPU.DiagAge:Age",
       "s", ""},
      {"* CPU.DiagAge:Age;min", ItemArea::Cpu, ItemWidth::Health, 0, 0, 0, TypeMarker::None,
       "CPU.DiagAge:Age", "min", ""},
      {"* CPU.State:CPU;Real", ItemArea::Cpu, ItemWidth::Health, 0, 0, 0, TypeMarker::Real, "CPU.State:CPU",
       "Real", "Real does not fit CPU.State"},
      {"* CPU.Temperature:T", ItemArea::Cpu, ItemWidth::Health, 0, 0, 0, TypeMarker::None,
       "CPU.Temperature:T", "Value", "address not understood"},
      // A timer's value is milliseconds: its unit unless the line names one, or none.
      {"* T5:Pause", ItemArea::Timer, ItemWidth::Timer, 0, 5, 0, TypeMarker::None, "T5:Pause", "ms", ""},
      {"* T5:Pause;", ItemArea::Timer, ItemWidth::Timer, 0, 5, 0, TypeMarker::None, "T5:Pause", "", ""},
      {"* DB0.DBW0:Zero", ItemArea::DataBlock, ItemWidth::Word, 0, 0, 0, TypeMarker::None, "DB0.DBW0:Zero",
       "Value", ""},  // out of range: refused when read
      // Not understood, markers that do not fit, two markers.
      {"* DB10.DW4:Temp", ItemArea::DataBlock, ItemWidth::Counter, 10, 0, 0, TypeMarker::None,
       "DB10.DW4:Temp", "Value", "address not understood"},
      {"* M10.8:Bit", ItemArea::Merker, ItemWidth::Counter, 0, 0, 0, TypeMarker::None, "M10.8:Bit", "Value",
       "address not understood"},
      {"* MW10x:W", ItemArea::Merker, ItemWidth::Word, 0, 10, 0, TypeMarker::None, "MW10x:W", "Value",
       "address not understood"},
      {"* DB1.DBB1.1:x", ItemArea::DataBlock, ItemWidth::Byte, 1, 1, 0, TypeMarker::None, "DB1.DBB1.1:x",
       "Value", "address not understood"},
      {"* MW10:Temp;Real", ItemArea::Merker, ItemWidth::Word, 0, 10, 0, TypeMarker::Real, "MW10:Temp", "Real",
       "Real does not fit MW10"},
      {"* M1.0:Bit;Int", ItemArea::Merker, ItemWidth::Bit, 0, 1, 0, TypeMarker::Int, "M1.0:Bit", "Int",
       "Int does not fit M1.0"},
      {"* T1:t;Bcd", ItemArea::Timer, ItemWidth::Timer, 0, 1, 0, TypeMarker::Bcd, "T1:t", "Bcd",
       "Bcd does not fit T1"},
      {"* MD4:x;Int;Real", ItemArea::Merker, ItemWidth::DoubleWord, 0, 4, 0, TypeMarker::Real, "MD4:x", "Int",
       "more than one type marker"},
      {"* MD4:x;INT", ItemArea::Merker, ItemWidth::DoubleWord, 0, 4, 0, TypeMarker::None, "MD4:x", "INT", ""},
  };
  for (const auto& c : cases) {
    const Item item = ParseItemLine(c.line);
    EXPECT_EQ(item.area, c.area) << c.line;
    // The address fields of a line that was not understood have no meaning, so those columns are
    // fillers in such rows. Area, marker, name, unit and problem are still compared. The
    // std::string is needed because comparing two char pointers would compare addresses, not text.
    if (std::string(c.problem) != "address not understood") {
      EXPECT_EQ(item.width, c.width) << c.line;
      EXPECT_EQ(item.block, c.block) << c.line;
      EXPECT_EQ(item.offset, c.offset) << c.line;
      EXPECT_EQ(item.bit, c.bit) << c.line;
    }
    // Checked for lines not understood as well, since name, unit and marker are split off whether
    // or not the address makes sense.
    EXPECT_EQ(item.marker, c.marker) << c.line;
    EXPECT_EQ(item.name, c.name) << c.line;
    EXPECT_EQ(item.unit, c.unit) << c.line;
    EXPECT_EQ(item.problem, c.problem) << c.line;
  }
  // Numbers too large for any range are kept as large, not wrapped.
  EXPECT_GT(ParseItemLine("* DB99999999999999999999.DBB0:x").block, 65535u);
  // This offset fits its 64-bit field, so the exact number is expected. The block above has twenty
  // nines, more than 64 bits can hold, so there only a value beyond 65535 can be asked for.
  EXPECT_EQ(ParseItemLine("* MB2097152:x").offset, 2097152u);
}

TEST(ItemLine, TypeMarkersSetTheBytesReadTheUnitAndTheirProblems) {
  const struct {
    const char* line;
    TypeMarker marker;
    std::uint32_t bytes;
    const char* unit;
    const char* problem;
  } cases[] = {
      // The type's size, whatever the address's letter says; its unit is the first field.
      {"* DB10.DBB0:Energy;kWh;LReal", TypeMarker::LReal, 8, "kWh", ""},
      {"* MB4:Total;;LInt", TypeMarker::LInt, 8, "", ""},
      {"* VB100:Big;;ULInt", TypeMarker::ULInt, 8, "", ""},
      {"* EB0:Stamp;;DT", TypeMarker::DT, 8, "s", ""},
      {"* QB2:Stamp;;DTL", TypeMarker::DTL, 12, "s", ""},
      {"* DB1.DBB0:C;;Char", TypeMarker::Char, 1, "", ""},
      {"* DB1.DBW0:C;;WChar", TypeMarker::WChar, 2, "", ""},
      // Durations and times of day are milliseconds, points in time have their age in seconds,
      // when the unit field is empty; a unit given stays.
      {"* DB10.DBD8:Run;;Time", TypeMarker::Time, 4, "ms", ""},
      {"* DB10.DBD8:Run;min;Time", TypeMarker::Time, 4, "min", ""},
      {"* DB10.DBB8:Run;;LTime", TypeMarker::LTime, 8, "ms", ""},
      {"* DB10.DBW8:Run;;S5Time", TypeMarker::S5Time, 2, "ms", ""},
      {"* DB10.DBD8:At;;TOD", TypeMarker::TOD, 4, "ms", ""},
      {"* DB10.DBW8:Day;;Date", TypeMarker::Date, 2, "s", ""},
      {"* DB10.DBD8:Run;Time", TypeMarker::Time, 4, "Time", ""},
      // Strings: N + 2 and 2N + 4 bytes, 254 characters without N.
      {"* DB10.DBB20:Recipe;;String[32]", TypeMarker::String, 34, "", ""},
      {"* DB10.DBB20:Recipe;;String", TypeMarker::String, 256, "", ""},
      {"* DB10.DBB20:Recipe;;String[1]", TypeMarker::String, 3, "", ""},
      {"* DB10.DBB20:Recipe;;String[254]", TypeMarker::String, 256, "", ""},
      {"* DB10.DBB20:Name;;WString", TypeMarker::WString, 512, "", ""},
      {"* DB10.DBB20:Name;;WString[16382]", TypeMarker::WString, 32768, "", ""},
      {"* DB10.DBB20:Recipe;;String[0]", TypeMarker::String, 2, "",
       "String length 0 out of range (1 to 254)"},
      {"* DB10.DBB20:Recipe;;String[255]", TypeMarker::String, 2, "",
       "String length 255 out of range (1 to 254)"},
      {"* DB10.DBB20:Name;;WString[16383]", TypeMarker::WString, 4, "",
       "WString length 16383 out of range (1 to 16382)"},
      {"* DB10.DBB20:Recipe;;String[x]", TypeMarker::String, 2, "", "String length x out of range (1 to 254)"},
      // The shape of the address must fit the type.
      {"* DB10.DBD4:Energy;kWh;LReal", TypeMarker::LReal, 8, "kWh", "LReal does not fit DB10.DBD4"},
      {"* DB10.DBX4.0:Recipe;;String[8]", TypeMarker::String, 2, "", "String[8] does not fit DB10.DBX4.0"},
      {"* DB10.DBB8:Run;;Time", TypeMarker::Time, 1, "ms", "Time does not fit DB10.DBB8"},
      {"* DB10.DBW8:At;;TOD", TypeMarker::TOD, 2, "ms", "TOD does not fit DB10.DBW8"},
      {"* T5:Run;;S5Time", TypeMarker::S5Time, 2, "ms", "S5Time does not fit T5"},
      {"* MB0:x;;LReal;Real", TypeMarker::Real, 1, "", "more than one type marker"},
      // A text has no number for a range; a point in time has its age.
      {"* DB10.DBB20:Recipe;;String[8];Warn=5", TypeMarker::String, 10, "", "ranges need a number"},
      {"* DB10.DBB60:Batch;;DTL;Crit=~:3600", TypeMarker::DTL, 12, "s", ""},
      // Spelled as the types are, or not a marker at all.
      {"* MB0:x;;LREAL", TypeMarker::None, 1, ";LREAL", ""},
      {"* MB0:x;string", TypeMarker::None, 1, "string", ""},
  };
  for (const auto& c : cases) {
    const Item item = ParseItemLine(c.line);
    EXPECT_EQ(item.marker, c.marker) << c.line;
    // An item with a problem is never read: its size does not matter.
    if (item.problem.empty() || item.problem == "ranges need a number") {
      EXPECT_EQ(ItemBytes(item), c.bytes) << c.line;
    }
    EXPECT_EQ(item.unit, c.unit) << c.line;
    EXPECT_EQ(item.problem, c.problem) << c.line;
  }
  // Today's lines keep their meaning: a field that is no marker stays in the unit.
  EXPECT_EQ(ParseItemLine("* DB10.DBB0:Energy;kWh;Lreal").unit, "kWh;Lreal");
}

TEST(ItemLine, CountersFirstThenEachAreaByAddress) {
  const std::vector<std::string> lines = {
      "* QB0:q",          "* DB2.DBW0:b",      "* M1.0:m",       "* I0.1:i1",        "* E0.0:e0",
      "* T3:t",           "* DB1.DBW4:a",      "* VW2:v",        "* M0.7:m",         "* Z10:c10",
      "* Z9:c9",          "* A0.1:a",          "* DB10.DW4:bad", "* DB1.DBX2.1:bit", "* MB0:mb",
      "* DB1.DBX2.0:bit", "* CPU.Identity:id", "* CPU.State:s",  "* CPU.Bad:b",      "* CPU.ClockOffset:o",
      "* CPU.CycleMax:c", "* CPU.CycleMax:a",
  };
  std::vector<std::pair<Item, std::string>> items;
  for (const std::string& line : lines) items.emplace_back(ParseItemLine(line), ItemSortKey(line));
  std::sort(items.begin(), items.end(),
            [](const auto& a, const auto& b) { return ReadsBefore(a.first, a.second, b.first, b.second); });
  std::vector<std::string> sorted;
  for (const auto& [item, key] : items) sorted.push_back(item.line);
  // Within an area by byte, then bit (a whole byte or word counts as bit 0),
  // then by line; V memory is DB1; E and I, A and Q read together; addresses
  // not understood, then the CPU's health last, in the order of its values,
  // then by line.
  EXPECT_EQ(
      sorted,
      (std::vector<std::string>{
          "* Z9:c9",           "* Z10:c10",          "* T3:t",        "* DB1.DBX2.0:bit", "* VW2:v",
          "* DB1.DBX2.1:bit",  "* DB1.DBW4:a",       "* DB2.DBW0:b",  "* MB0:mb",         "* M0.7:m",
          "* M1.0:m",          "* E0.0:e0",          "* I0.1:i1",     "* QB0:q",          "* A0.1:a",
          "* CPU.Bad:b",       "* DB10.DW4:bad",     "* CPU.State:s", "* CPU.CycleMax:a", "* CPU.CycleMax:c",
          "* CPU.Identity:id", "* CPU.ClockOffset:o"}));
}

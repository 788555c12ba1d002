// array_line_test.cpp -- array lines: the forms of a count, the elements a
// line makes (their addresses, names and fields), and the forms refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/data_types.h"
#include "profile/item_line.h"
#include "profile/profile.h"

using namespace tolvimark;

namespace {

// An element as "address name".
std::string Element(const Item& item) { return item.address + " " + item.name; }

}  // namespace

TEST(ArrayLine, EachElementHasItsAddressAndIndexedName) {
  const struct {
    const char* line;
    std::size_t count;
    // The first, second and last element as "address name".
    const char* first;
    const char* second;
    const char* last;
  } cases[] = {
      // A count: indices from 0; bounds: the PLC's own indices.
      {"* DB10.DBD0:Zone temp;C;Real[8]", 8, "DB10.DBD0 DB10.DBD0:Zone temp[0]",
       "DB10.DBD4 DB10.DBD0:Zone temp[1]", "DB10.DBD28 DB10.DBD0:Zone temp[7]"},
      {"* DB10.DBD0:Zone temp;C;Real[1..8]", 8, "DB10.DBD0 DB10.DBD0:Zone temp[1]",
       "DB10.DBD4 DB10.DBD0:Zone temp[2]", "DB10.DBD28 DB10.DBD0:Zone temp[8]"},
      {"* DB10.DBW2:Level;;Int[-2..2]", 5, "DB10.DBW2 DB10.DBW2:Level[-2]", "DB10.DBW4 DB10.DBW2:Level[-1]",
       "DB10.DBW10 DB10.DBW2:Level[2]"},
      // Elements of one byte are packed.
      {"* DB10.DBB3:Flags;;Int[3]", 3, "DB10.DBB3 DB10.DBB3:Flags[0]", "DB10.DBB4 DB10.DBB3:Flags[1]",
       "DB10.DBB5 DB10.DBB3:Flags[2]"},
      {"* MB1:Code;;Char[3]", 3, "MB1 MB1:Code[0]", "MB2 MB1:Code[1]", "MB3 MB1:Code[2]"},
      {"* VB100:Raw;;[1..3]", 3, "VB100 VB100:Raw[1]", "VB101 VB100:Raw[2]", "VB102 VB100:Raw[3]"},
      // Larger ones each start on an even byte after the one before; the
      // first stays where the line says, odd or not.
      {"* DB10.DBB0:Name;;String[5][3]", 3, "DB10.DBB0 DB10.DBB0:Name[0]", "DB10.DBB8 DB10.DBB0:Name[1]",
       "DB10.DBB16 DB10.DBB0:Name[2]"},
      {"* DB10.DBB0:Name;;String[4][1..2]", 2, "DB10.DBB0 DB10.DBB0:Name[1]", "DB10.DBB6 DB10.DBB0:Name[2]",
       "DB10.DBB6 DB10.DBB0:Name[2]"},
      {"* DB10.DBB0:Name;;WString[9][2]", 2, "DB10.DBB0 DB10.DBB0:Name[0]", "DB10.DBB22 DB10.DBB0:Name[1]",
       "DB10.DBB22 DB10.DBB0:Name[1]"},
      {"* DB10.DBB1:Batch;;DTL[3]", 3, "DB10.DBB1 DB10.DBB1:Batch[0]", "DB10.DBB13 DB10.DBB1:Batch[1]",
       "DB10.DBB25 DB10.DBB1:Batch[2]"},
      {"* DB10.DBB0:E;;LReal[2]", 2, "DB10.DBB0 DB10.DBB0:E[0]", "DB10.DBB8 DB10.DBB0:E[1]",
       "DB10.DBB8 DB10.DBB0:E[1]"},
      {"* MD8:Total;pcs;Bcd[2]", 2, "MD8 MD8:Total[0]", "MD12 MD8:Total[1]", "MD12 MD8:Total[1]"},
      {"* DB1.DBW0:Day;;Date[2]", 2, "DB1.DBW0 DB1.DBW0:Day[0]", "DB1.DBW2 DB1.DBW0:Day[1]",
       "DB1.DBW2 DB1.DBW0:Day[1]"},
      {"* QW2:Out;;[3]", 3, "QW2 QW2:Out[0]", "QW4 QW2:Out[1]", "QW6 QW2:Out[2]"},
      // Bits: from the line's bit on, 8 to a byte.
      {"* DB10.DBX4.0:Valve;;Bool[16]", 16, "DB10.DBX4.0 DB10.DBX4.0:Valve[0]",
       "DB10.DBX4.1 DB10.DBX4.0:Valve[1]", "DB10.DBX5.7 DB10.DBX4.0:Valve[15]"},
      {"* M2.3:Door;;Bool[1..10]", 10, "M2.3 M2.3:Door[1]", "M2.4 M2.3:Door[2]", "M3.4 M2.3:Door[10]"},
      {"* E0.6:In;;[3]", 3, "E0.6 E0.6:In[0]", "E0.7 E0.6:In[1]", "E1.0 E0.6:In[2]"},
      // Addresses are written without leading zeros; the name as the line has it.
      {"* DB007.DBD004:Zone;;Real[2]", 2, "DB007.DBD4 DB007.DBD004:Zone[0]",
       "DB007.DBD8 DB007.DBD004:Zone[1]", "DB007.DBD8 DB007.DBD004:Zone[1]"},
      // The limits.
      {"* DB1.DBB0:x;;[4096]", 4096, "DB1.DBB0 DB1.DBB0:x[0]", "DB1.DBB1 DB1.DBB0:x[1]",
       "DB1.DBB4095 DB1.DBB0:x[4095]"},
      {"* DB1.DBB0:x;;Int[-32768..-28673]", 4096, "DB1.DBB0 DB1.DBB0:x[-32768]",
       "DB1.DBB1 DB1.DBB0:x[-32767]", "DB1.DBB4095 DB1.DBB0:x[-28673]"},
      {"* DB1.DBB0:x;;Int[32767..32767]", 1, "DB1.DBB0 DB1.DBB0:x[32767]", "DB1.DBB0 DB1.DBB0:x[32767]",
       "DB1.DBB0 DB1.DBB0:x[32767]"},
  };
  for (const auto& c : cases) {
    const Item line = ParseItemLine(c.line);
    const std::vector<Item> elements = ItemsOfLine(c.line);
    ASSERT_EQ(elements.size(), c.count) << c.line;
    EXPECT_EQ(Element(elements.front()), c.first) << c.line;
    EXPECT_EQ(Element(elements[c.count > 1 ? 1 : 0]), c.second) << c.line;
    EXPECT_EQ(Element(elements.back()), c.last) << c.line;
    for (const Item& element : elements) {
      // Every element reads what the line's marker reads, one element's size.
      EXPECT_EQ(element.problem, "") << c.line;
      EXPECT_EQ(element.marker, line.marker) << c.line;
      EXPECT_EQ(element.unit, line.unit) << c.line;
      EXPECT_EQ(element.area, line.area) << c.line;
      EXPECT_EQ(element.block, line.block) << c.line;
      EXPECT_EQ(element.width, line.width) << c.line;
      EXPECT_EQ(ItemBytes(element), ItemBytes(line)) << c.line;
      EXPECT_EQ(element.line, line.line) << c.line;
    }
  }
}

TEST(ArrayLine, EveryFieldOfTheLineAppliesToEachElement) {
  const std::vector<Item> zones = ItemsOfLine(
      "* DB10.DBD0:Zone;\xb0"
      "C;Real[1..3];Warn=~:30;Crit=~:40");
  ASSERT_EQ(zones.size(), 3u);
  for (const Item& zone : zones) {
    EXPECT_EQ(zone.unit,
              "\xb0"
              "C");
    EXPECT_EQ(zone.marker, TypeMarker::Real);
    ASSERT_TRUE(zone.thresholds.warning && zone.thresholds.critical) << zone.name;
    EXPECT_EQ(zone.thresholds.warning->text, "~:30") << zone.name;
    EXPECT_EQ(zone.thresholds.critical->text, "~:40") << zone.name;
  }
  // A text's N: each element holds as many characters.
  for (const Item& name : ItemsOfLine("* DB10.DBB0:Name;;String[16][4]")) EXPECT_EQ(name.textLength, 16u);
  // An empty unit field is the type's unit, as for one item.
  for (const Item& time : ItemsOfLine("* DB10.DBD0:Run;;Time[2]")) EXPECT_EQ(time.unit, "ms");
}

TEST(ArrayLine, LinesWithoutACountStayOneItem) {
  const struct {
    const char* line;
    TypeMarker marker;
    const char* unit;
    const char* problem;
  } cases[] = {
      // Bool without a count reads the bit as the bare bit line does.
      {"* M2.3:Pump;;Bool", TypeMarker::Bool, "", ""},
      {"* M2.3:Pump;on", TypeMarker::None, "on", ""},
      {"* DB10.DBW4:Pump;;Bool", TypeMarker::Bool, "", "Bool does not fit DB10.DBW4"},
      // A text's one pair of brackets is its N.
      {"* DB10.DBB0:Name;;String[4]", TypeMarker::String, "", ""},
      // Brackets around anything but a count are a unit, as they always were.
      {"* DB1.DBW0:Level;[%]", TypeMarker::None, "[%]", ""},
      {"* DB1.DBW0:Speed;[m/s];x", TypeMarker::None, "[m/s];x", ""},
      {"* DB1.DBW0:Speed;[-1]", TypeMarker::None, "[-1]", ""},
      {"* DB1.DBW0:Speed;[1..]", TypeMarker::None, "[1..]", ""},
      // A counter's fields after its name are its unit.
      {"* Z1:Pieces;pcs;Int[4]", TypeMarker::None, "pcs;Int[4]", ""},
  };
  for (const auto& c : cases) {
    const std::vector<Item> items = ItemsOfLine(c.line);
    ASSERT_EQ(items.size(), 1u) << c.line;
    EXPECT_EQ(items[0].marker, c.marker) << c.line;
    EXPECT_EQ(items[0].unit, c.unit) << c.line;
    EXPECT_EQ(items[0].problem, c.problem) << c.line;
    const std::string line = c.line;
    EXPECT_EQ(items[0].name, line.substr(2, line.find(';') - 2)) << c.line;
  }
  const Item bit = ItemsOfLine("* M2.3:Pump;;Bool")[0];
  EXPECT_EQ(bit.address, "M2.3");
  EXPECT_EQ(bit.bit, 3);
  EXPECT_EQ(ItemBytes(bit), 1u);
}

TEST(ArrayLine, AFaultyCountIsTheLinesOwnRecord) {
  const struct {
    const char* line;
    const char* problem;
  } cases[] = {
      {"* DB10.DBD0:x;;Real[0]", "Real count 0 out of range (1 to 4096)"},
      {"* DB10.DBD0:x;;Real[4097]", "Real count 4097 out of range (1 to 4096)"},
      {"* DB10.DBD0:x;;Real[99999999999999999999]",
       "Real count 99999999999999999999 out of range (1 to 4096)"},
      {"* DB10.DBD0:x;;Real[x]", "Real count x out of range (1 to 4096)"},
      {"* DB10.DBD0:x;;Real[-3]", "Real count -3 out of range (1 to 4096)"},
      {"* DB10.DBD0:x;;Real[1][2]", "Real count 1][2 out of range (1 to 4096)"},
      {"* DB10.DBD0:x;;Real[3..1]", "Real count 3..1 out of range (1 to 4096)"},
      {"* DB10.DBD0:x;;Real[0..4096]", "Real count 0..4096 out of range (1 to 4096)"},
      {"* DB10.DBD0:x;;Real[-32768..32767]", "Real count -32768..32767 out of range (1 to 4096)"},
      {"* DB10.DBD0:x;;Real[-32769..0]", "Real bound -32769 out of range (-32768 to 32767)"},
      {"* DB10.DBD0:x;;Real[1..32768]", "Real bound 32768 out of range (-32768 to 32767)"},
      {"* DB10.DBD0:x;;Real[1..x]", "Real bound x out of range (-32768 to 32767)"},
      {"* DB10.DBD0:x;;Real[..2]", "Real bound  out of range (-32768 to 32767)"},
      {"* DB10.DBB0:x;;String[300][2]", "String length 300 out of range (1 to 254)"},
      {"* DB10.DBB0:x;;String[16][0]", "String count 0 out of range (1 to 4096)"},
      {"* DB10.DBB0:x;;WString[2][1..5000]", "WString count 1..5000 out of range (1 to 4096)"},
      {"* DB10.DBW0:x;;[0]", "count 0 out of range (1 to 4096)"},
      {"* DB10.DBW0:x;;[5000]", "count 5000 out of range (1 to 4096)"},
      {"* DB10.DBW0:x;;[2..1]", "count 2..1 out of range (1 to 4096)"},
      // The marker must fit the address, and a count fits memory only.
      {"* DB10.DBW0:x;;Real[4]", "Real[4] does not fit DB10.DBW0"},
      {"* DB10.DBW0:x;;Bool[4]", "Bool[4] does not fit DB10.DBW0"},
      {"* DB10.DBX0.0:x;;Int[4]", "Int[4] does not fit DB10.DBX0.0"},
      {"* T5:x;;[4]", "[4] does not fit T5"},
      {"* CPU.State:x;;[2]", "[2] does not fit CPU.State"},
      // One marker per line; a count is one.
      {"* DB10.DBD0:x;;Real[2];[2]", "more than one type marker"},
      {"* DB10.DBD0:x;;Real;Real[2]", "more than one type marker"},
      {"* DB10.DW0:x;;Real[2]", "address not understood"},
      {"* DB10.DBD0:x;;Real[2];Warn=abc", "invalid range Warn=abc"},
      {"* DB10.DBB0:x;;String[4][2];Warn=1:2", "ranges need a number"},
  };
  for (const auto& c : cases) {
    const std::vector<Item> items = ItemsOfLine(c.line);
    ASSERT_EQ(items.size(), 1u) << c.line;
    EXPECT_EQ(items[0].problem, c.problem) << c.line;
    // The record is the line's: its name without an index.
    const std::string line = c.line;
    EXPECT_EQ(items[0].name, line.substr(2, line.find(';') - 2)) << c.line;
  }
}

TEST(ArrayLine, ElementsAreReadInTheOrderOfTheirAddresses) {
  const Profile profile = ParseProfile(
      "* DB10.DBW4:B;;Int[2]\n"
      "* MB0:M;;[2]\n"
      "* DB10.DBW0:A;;Int[3]\n"
      "* Z1:Pieces\n",
      "All", false);
  std::vector<std::string> order;
  for (const Item& item : profile.items) order.push_back(Element(item));
  // Equal addresses by the whole line, as for separate lines.
  EXPECT_EQ(order,
            (std::vector<std::string>{"Z1 Z1:Pieces", "DB10.DBW0 DB10.DBW0:A[0]", "DB10.DBW2 DB10.DBW0:A[1]",
                                      "DB10.DBW4 DB10.DBW0:A[2]", "DB10.DBW4 DB10.DBW4:B[0]",
                                      "DB10.DBW6 DB10.DBW4:B[1]", "MB0 MB0:M[0]", "MB1 MB0:M[1]"}));
  // A selection picks the line, and so all of its elements.
  EXPECT_EQ(ParseProfile("* DB10.DBW0:A;;Int[3]\n* DB10.DBW8:B;;Int[2]\n", ":B", false).items.size(), 2u);
}

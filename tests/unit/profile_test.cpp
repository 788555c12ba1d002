// profile_test.cpp -- reading profiles: header keys, item selection and
// order, line ends, and the connection-parameter check.
#include "profile/profile.h"

#include <gtest/gtest.h>

#include "support/sandbox.h"
#include "text/text.h"

using namespace tolvimark;

using testing_support::Sandbox;

namespace {

// Reads `profile` with `selection` the way a run does, from a file.
Profile Read(const std::string& profile, const std::string& selection) {
  // The sandbox is local to the call, so each case writes Test.prf into a new one and the profile
  // must be read in full before the return.
  Sandbox box;
  box.Write("Test.prf", profile);
  return ReadProfile((box.Dir() / "Test.prf").string(), selection, false);
}

using Items = std::vector<std::string>;

// The lines of the profile's items, in their order.
Items ItemLines(const Profile& profile) {
  // The lines are copied, so the result stays valid when the Profile was a temporary, as in
  // ItemLines(Read(...)).
  Items lines;
  for (const Item& item : profile.items) lines.push_back(item.line);
  return lines;
}

}  // namespace

// Items sort by the number between the Z and the colon, of which the last eight digits count:
// Z200000001 sorts as 1 and Z100000002 as 2, both before Z3. Equal numbers fall back to the whole
// text, where "Z007" comes before "Z7" because '0' is less than '7'. The selection is looked for
// anywhere in the line, so "Z1" also finds "* Z5:Z1-Press"; "All" with this exact case takes every
// item. An item needs a capital Z in third place and a digit in fourth.
TEST(ReadProfile, SelectsAndOrdersItems) {
  const struct {
    const char* what;
    std::string profile;
    std::string selection;
    Items items;
  } cases[] = {
      {"10 after 9", "* Z10:Ten\n* Z9:Nine\n", "All", {"* Z9:Nine", "* Z10:Ten"}},
      {"equal keys by whole text",
       "* Z7:Oven\n* Z5:Beta\n* Z007:Press\n* Z5:Alpha\n",
       "All",
       {"* Z5:Alpha", "* Z5:Beta", "* Z007:Press", "* Z7:Oven"}},
      {"nine digits by the last eight",
       "* Z200000001:A\n* Z100000002:B\n* Z3:C\n",
       "All",
       {"* Z200000001:A", "* Z100000002:B", "* Z3:C"}},
      {"no colon sorts as 0", "* Z1:One\n* Z12 Oven\n", "All", {"* Z12 Oven", "* Z1:One"}},
      {"substring selection",
       "* Z1:A\n* Z2:B\n* Z10:C\n* Z19:D\n* Z100:E\n* Z5:Z1-Press\n* Z21:F\n",
       "Z1",
       {"* Z1:A", "* Z5:Z1-Press", "* Z10:C", "* Z19:D", "* Z100:E"}},
      {"lower-case all is no keyword", "* Z1:all parts\n* Z2:All parts\n", "all", {"* Z1:all parts"}},
      {"empty selection picks nothing", "* Z1:A\n* Z2:B\n", "", {}},
      {"no digit in fourth place",
       "* Z:Oven\n* Zx1:Oven\n*  Z1:Oven\n* z1:Oven\n* Z1:Ok\n",
       "All",
       {"* Z1:Ok"}},
      {"item cut to 99 characters",
       "* Z1:" + std::string(200, 'n') + "\n",
       "All",
       {"* Z1:" + std::string(94, 'n')}},
  };
  for (const auto& c : cases) {
    // Whole vectors are compared, so a missing, extra or misplaced item fails the case as surely
    // as a wrong text.
    EXPECT_EQ(ItemLines(Read(c.profile, c.selection)), c.items) << c.what;
  }
}

// LF alone ends a line and a CR is dropped wherever it stands, which is why a file with CR only
// runs its item into the description and has no items. Ctrl-Z ends the reading at once, but what
// came before it on the same line still counts. The NUL case gives its lengths because a plain
// literal would stop at the NUL: 13 characters of key, 3 of value and the LF make 17.
TEST(ReadProfile, ReadsLineEndsAsTheyCome) {
  const struct {
    const char* what;
    std::string profile;
    std::string description;
    Items items;
  } cases[] = {
      {"CR LF", "Description: Line 3\r\n* Z1:A;pcs\r\n", "Line 3", {"* Z1:A;pcs"}},
      {"LF only, no final line end", "Description: Line 3\n* Z1:A;pcs", "Line 3", {"* Z1:A;pcs"}},
      {"a lone CR is dropped", "Description: Li\rne 3\r\n* Z1:A\r\r\n", "Line 3", {"* Z1:A"}},
      {"CR-only line ends make one line", "Description: Line 3\r* Z1:A\r", "Line 3* Z1:A", {}},
      {"Ctrl-Z ends the file", "Description: Line 3\r\n\x1a* Z1:A\r\n", "Line 3", {}},
      {"Ctrl-Z mid-line", "Description: Line\x1a 3\r\n", "Line", {}},
      {"NUL bytes are text", std::string("Description: A\0B\n", 17), std::string("A\0B", 3), {}},
  };
  for (const auto& c : cases) {
    const Profile profile = Read(c.profile, "All");
    EXPECT_EQ(profile.header.description, c.description) << c.what;
    EXPECT_EQ(ItemLines(profile), c.items) << c.what;
  }
}

// The limit on an item's text must not limit the line read: were the rest of the long line left
// over, the description after it could be lost or misread. The kept text is 5 characters of "*
// Z1:" and 94 of the name, 99 in all.
TEST(ReadProfile, ReadsAMegabyteLineWhole) {
  const std::string name(1 << 20, 'x');
  const Profile profile = Read("* Z1:" + name + "\nDescription: after\n", "x");
  ASSERT_EQ(profile.items.size(), 1u);
  EXPECT_EQ(profile.items[0].line, "* Z1:" + name.substr(0, 94));
  EXPECT_EQ(profile.header.description, "after");
}

TEST(ReadProfile, HeaderKeys) {
  const ProfileHeader header = Read(
      "IP-Addr....: 10.0.0.1\n"
      "SPS-Rack...: 0\n"
      "SPS-Slot...: 2  \n"        // trailing blanks kept
      "SPS-Type...: S7 - 1500\n"  // normalised
      "SPS-Local..: 10.00\n"
      "SPS-Remote.: 20.01\n"
      "SPS-Profile: Line3\n"
      "Description: first\n"
      "Description: last wins\n"
      "IP-Addr....:10.0.0.9\n"        // key without its blank: not recognised
      "\xef\xbb\xbfSPS-Rack...: 7\n"  // a byte-order mark hides the key
      "SPS-ConTyp.: OP\n",
      "All").header;
  EXPECT_EQ(header.ipAddress, "10.0.0.1");
  EXPECT_EQ(header.rackText, "0");
  EXPECT_EQ(header.slotText, "2  ");
  EXPECT_EQ(header.plcType, "S7-1500");
  EXPECT_EQ(header.localTsapText, "10.00");
  EXPECT_EQ(header.remoteTsapText, "20.01");
  EXPECT_EQ(header.profileName, "Line3");
  EXPECT_EQ(header.description, "last wins");
  EXPECT_EQ(header.connectionTypeCode, 2);
}

// The 99 characters are counted on the value alone, without its key, whereas an item's 99 include
// its "* Z1:".
TEST(ReadProfile, ValueLimitsAndEmptyingKeys) {
  const ProfileHeader header =
      Read("Description: " + std::string(150, 'd') + "\nIP-Addr....: 10.0.0.1\nIP-Addr....: \n", "All").header;
  EXPECT_EQ(header.description, std::string(99, 'd'));
  EXPECT_EQ(header.ipAddress, "") << "a key alone empties its field";
}

// The first character of the value decides, and its case matters: P gives 1, O gives 2, S gives 3,
// anything else 0. A missing line and an empty value differ: the first keeps the default 1, the
// second gives 0.
TEST(ReadProfile, ConnectionTypeFromOneCharacter) {
  const struct {
    std::string line;
    int code;
  } cases[] = {
      {"", 1},  // no line: PG
      {"SPS-ConTyp.: P\n", 1},
      {"SPS-ConTyp.: PG\n", 1},
      {"SPS-ConTyp.: O\n", 2},
      {"SPS-ConTyp.: S7 Basic\n", 3},
      {"SPS-ConTyp.: p\n", 0},
      {"SPS-ConTyp.: \n", 0},
      {"SPS-ConTyp.: X\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Read(c.line, "All").header.connectionTypeCode, c.code) << c.line;
  }
}

TEST(ReadProfile, KeepsMoreThan128ItemsInCounterOrder) {
  std::string profile;
  // Written from 300 down to 1, so neither file order nor text order, which puts Z10 before Z2,
  // would pass.
  for (int i = 300; i >= 1; --i) profile += "* Z" + std::to_string(i) + ":C" + std::to_string(i) + "\n";
  const Items lines = ItemLines(Read(profile, "All"));
  // The loop below indexes up to 299, so a wrong count has to stop the test here.
  ASSERT_EQ(lines.size(), 300u);
  for (int i = 1; i <= 300; ++i)
    EXPECT_EQ(lines[i - 1], "* Z" + std::to_string(i) + ":C" + std::to_string(i));
}

TEST(ReadProfile, UnreadableProfileThrows) {
  EXPECT_THROW(ReadProfile("/nonexistent/dir/Test.prf", "All", false), std::runtime_error);
}

TEST(ParseProfile, ReadsTextAsTheFileWithIt) {
  // The items stand out of order and one follows the Ctrl-Z, so sorting and the end of the text
  // are checked without a file too.
  const std::string text = "IP-Addr....: 10.0.0.1\r\nDescription: Line 3\r\n* Z2:B\r\n* Z1:A\r\n\x1a* Z3:C\r\n";
  const Profile parsed = ParseProfile(text, "All", false);
  const Profile read = Read(text, "All");
  EXPECT_EQ(ItemLines(parsed), (Items{"* Z1:A", "* Z2:B"}));
  EXPECT_EQ(ItemLines(parsed), ItemLines(read));
  EXPECT_EQ(parsed.header.ipAddress, read.header.ipAddress);
  EXPECT_EQ(parsed.header.description, "Line 3");
}

TEST(CheckProfile, SettingsFromTheHeader) {
  const std::string base = "IP-Addr....: 1.2.3.4\nSPS-Rack...: 9\nSPS-Slot...: 40\n";
  const struct {
    std::string lines;
    PlcKind kind;
    RequestMode mode;
  } cases[] = {
      // A LOGO! sends no rack and slot: theirs may be anything.
      {"SPS-Type...: LOGO!\nSPS-Request: Single\n", PlcKind::Logo, RequestMode::Single},
      {"SPS-Type...: LOGO!\nSPS-Request: single\n", PlcKind::Logo, RequestMode::Combined},
  };
  for (const auto& c : cases) {
    const std::optional<ConnectionSettings> settings = CheckProfile(
        Read(base + c.lines + "SPS-Local..: 10.00\nSPS-Remote.: 20.01\nSPS-Password: pw\nSPS-ConTyp.: O\n", "All")
            .header);
    // The settings are dereferenced below, so an empty result must end the test first.
    ASSERT_TRUE(settings) << c.lines;
    EXPECT_EQ(settings->kind, c.kind) << c.lines;
    EXPECT_EQ(settings->requestMode, c.mode) << c.lines;
    EXPECT_EQ(settings->localTsap, "10.00");
    EXPECT_EQ(settings->remoteTsap, "20.01");
    EXPECT_EQ(settings->password, "pw");
    EXPECT_EQ(settings->connectionTypeCode, 2);
  }
  // Not exactly "LOGO!": the S7 way, whose rack and slot must fit.
  EXPECT_FALSE(CheckProfile(Read(base + "SPS-Type...: LOGO! \n", "All").header));
}

// Each profile lacks one of address, rack and slot; in the last the address key is there without a
// value, which counts as missing. The answer is an empty optional, not an exception.
TEST(CheckProfile, MissingParametersGiveError1007) {
  for (const char* profile : {"SPS-Rack...: 0\nSPS-Slot...: 2\n", "IP-Addr....: 1.2.3.4\nSPS-Slot...: 2\n",
                              "IP-Addr....: 1.2.3.4\nSPS-Rack...: 0\n", "IP-Addr....: \nSPS-Rack...: 0\nSPS-Slot...: 2\n"}) {
    EXPECT_FALSE(CheckProfile(Read(profile, "All").header)) << profile;
  }
}

TEST(CheckProfile, ConvertsRackAndSlot) {
  const std::optional<ConnectionSettings> settings =
      CheckProfile(Read("IP-Addr....: 1.2.3.4\nSPS-Rack...: 0\nSPS-Slot...: 02\n", "All").header);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->address, "1.2.3.4");
  EXPECT_EQ(settings->rack, 0);
  EXPECT_EQ(settings->slot, 2);
  EXPECT_EQ(settings->kind, PlcKind::S7);
  // The header keeps the blank after the rack's 0, and the conversion does not pass over it. Text
  // that is no number throws, unlike a missing value.
  EXPECT_THROW(CheckProfile(Read("IP-Addr....: 1.2.3.4\nSPS-Rack...: 0 \nSPS-Slot...: 2\n", "All").header),
               ConversionError);
}

TEST(CheckProfile, ConnectionSettings) {
  // The three ways CheckProfile can end: settings returned, an empty optional, or a
  // ConversionError thrown.
  enum Outcome { kAccepted, kError1007, kMalformed };
  // Complete and valid by itself, so the lines a case adds decide its outcome.
  const std::string base = "IP-Addr....: 1.2.3.4\nSPS-Rack...: 0\nSPS-Slot...: 2\n";
  const struct {
    std::string lines;
    Outcome outcome;
    // What the settings hold when the profile names no port or timeout; rows that leave these out
    // check the defaults. The limits are tried on both sides: ports 1 to 65535, timeouts 100 to
    // 60000, passwords of up to 8 characters.
    int port = 102;
    int timeoutMs = 0;
  } cases[] = {
      {"", kAccepted},
      {"SPS-Port...: 1\n", kAccepted, 1},
      {"SPS-Port...: 65535\n", kAccepted, 65535},
      {"SPS-Port...: $44E\n", kAccepted, 1102},           // hexadecimal, as for rack and slot
      {"SPS-Port...: 1102\nSPS-Port...: \n", kAccepted},  // the key alone empties it: 102
      {"SPS-Port...: 0\n", kError1007},
      {"SPS-Port...: 65536\n", kError1007},
      {"SPS-Port...: -102\n", kError1007},
      {"SPS-Port...: 1102 \n", kMalformed},
      {"SPS-Timeout: 100\n", kAccepted, 102, 100},
      {"SPS-Timeout: 60000\n", kAccepted, 102, 60000},
      {"SPS-Timeout: 99\n", kError1007},
      {"SPS-Timeout: 60001\n", kError1007},
      {"SPS-Timeout: 3 s\n", kMalformed},
      {"SPS-Password: 12345678\n", kAccepted},
      {"SPS-Password: 123456789\n", kError1007},
      {"SPS-Password: 123456789\nSPS-Password: \n", kAccepted},
      // One key after the other: the first faulty one decides.
      {"SPS-Port...: 0\nSPS-Timeout: fast\n", kError1007},
      {"SPS-Port...: fast\nSPS-Timeout: 0\n", kMalformed},
      {"SPS-Timeout: fast\nSPS-Password: 123456789\n", kMalformed},
  };
  for (const auto& c : cases) {
    const ProfileHeader header = Read(base + c.lines, "All").header;
    if (c.outcome == kMalformed) {
      EXPECT_THROW(CheckProfile(header), ConversionError) << c.lines;
      // The check below calls CheckProfile again, and there the exception would escape the loop
      // and leave the remaining cases untried.
      continue;
    }
    const std::optional<ConnectionSettings> settings = CheckProfile(header);
    EXPECT_EQ(settings.has_value(), c.outcome == kAccepted) << c.lines;
    if (settings) {
      EXPECT_EQ(settings->port, c.port) << c.lines;
      EXPECT_EQ(settings->timeoutMs, c.timeoutMs) << c.lines;
    }
  }
}

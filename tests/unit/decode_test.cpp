// decode_test.cpp -- the bytes a PLC answers, turned into numbers and texts;
// no PLC needed.
#include "plc/decode.h"

#include <gtest/gtest.h>

#include <vector>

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

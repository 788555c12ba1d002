// plc_replies_test.cpp -- the real Snap7 client against replies given byte
// for byte, the fuzz target's seeds: each reply as a CPU sends it is read,
// and each that lies about a value's length is turned down, never read.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plc_replies.h"

namespace {

struct Seed {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(TOLVIMARK_PLC_REPLY_SEEDS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    seeds.push_back({entry.path().filename().string(),
                     {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}});
  }
  return seeds;
}

// Generous: every reply is on its way at once, but the machine may be busy.
constexpr std::int32_t kTimeoutMs = 3000;
// Snap7's code for a value the CPU says it does not have.
constexpr int kItemNotAvailable = 0x00C00000;

TEST(PlcRepliesTest, WellFormedRepliesAreReadAndLyingOnesTurnedDown) {
  const auto seeds = Seeds();
  ASSERT_GE(seeds.size(), 15u);
  for (const auto& seed : seeds) {
    const int code = ExercisePlcReplies(seed.bytes.data(), seed.bytes.size(), kTimeoutMs);
    if (seed.name.starts_with("ok-")) {
      EXPECT_EQ(code, 0) << seed.name;
    } else if (seed.name.starts_with("refused-")) {
      EXPECT_EQ(code, kItemNotAvailable) << seed.name;
    } else {
      EXPECT_NE(code, 0) << seed.name;
    }
  }
}

}  // namespace

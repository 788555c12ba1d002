// ua_replies_test.cpp -- the real OPC UA client against a server's replies
// given byte for byte, the fuzz target's seeds recorded from the simulator:
// each whole exchange is read to its end, each refusal or cut ends the calls
// where it happens. (The fuzz target checks the calls' time bounds.)
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ua_replies.h"

namespace {

struct Seed {
  std::string name;
  std::vector<std::uint8_t> bytes;
};

std::vector<Seed> Seeds() {
  std::vector<Seed> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(TOLVIMARK_UA_REPLY_SEEDS)) {
    std::ifstream file(entry.path(), std::ios::binary);
    seeds.push_back({entry.path().filename().string(),
                     {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()}});
  }
  return seeds;
}

// Generous for a busy machine; a silent peer costs it once for each call.
constexpr std::int32_t kTimeoutMs = 1000;

TEST(UaRepliesTest, RecordedExchangesReadToTheirEndAndCutOnesStopWhereCut) {
  const auto seeds = Seeds();
  ASSERT_GE(seeds.size(), 8u);
  for (const auto& seed : seeds) {
    const int steps = ExerciseUaReplies(seed.bytes.data(), seed.bytes.size(), kTimeoutMs, false);
    if (seed.name.starts_with("ok-")) {
      EXPECT_EQ(steps, static_cast<int>(UaStep::Read)) << seed.name;
    } else if (seed.name.starts_with("cut-")) {
      // The session stands; nothing after it is answered.
      EXPECT_EQ(steps, static_cast<int>(UaStep::Connect)) << seed.name;
    } else {
      EXPECT_EQ(steps, 0) << seed.name;
    }
  }
}

}  // namespace

// addresses_test.cpp -- the table of loopback addresses: a block hands out
// its own addresses only, and every address a test, script or benchmark
// writes out lies in a block the table keeps for it.
#include "support/addresses.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace tolvimark;

using testing_support::Address;
using testing_support::AddressBlock;

TEST(Addresses, ABlockHandsOutItsOwnAddressesOnly) {
  constexpr AddressBlock plc = testing_support::BlockOf("tests/unit/plc_test.cpp");
  EXPECT_EQ(Address(plc, 0), "127.0.0." + std::to_string(plc.first));
  EXPECT_EQ(Address(plc, plc.count - 1), "127.0.0." + std::to_string(plc.first + plc.count - 1));
  // Past 255 the blocks lie in the next /24.
  constexpr AddressBlock types = testing_support::BlockOf("tests/e2e/types_test.cpp");
  EXPECT_EQ(Address(types, 0), "127.0.1." + std::to_string(types.first - 256));
  EXPECT_THROW(Address(plc, plc.count), std::out_of_range);
  EXPECT_THROW(Address(plc, -1), std::out_of_range);
}

TEST(Addresses, EveryLiteralAddressLiesInABlockKeptForIt) {
#ifdef _WIN32
  GTEST_SKIP() << "the sources are the same; the native suite checks them";
#endif
  // Test sources take their addresses from their block; a script keeps its
  // own literally, inside the block that names it; work still to adopt the
  // table may use the blocks kept free for it; 127.0.0.1 is the default.
  namespace fs = std::filesystem;
  const fs::path top = TOLVIMARK_SOURCE_DIR;
  const std::regex literal(R"(127\.0\.(\d+)\.(\d+))");
  int files = 0;
  for (const char* folder : {"tests", "sim/tests", "tools", "bench"}) {
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top / folder)) {
      const std::string extension = entry.path().extension().string();
      if (!entry.is_regular_file() || (extension != ".cpp" && extension != ".h" && extension != ".sh")) continue;
      const std::string file = entry.path().lexically_relative(top).generic_string();
      if (file == "tests/support/addresses.h") continue;
      ++files;
      std::ostringstream text;
      text << std::ifstream(entry.path()).rdbuf();
      const std::string content = text.str();
      for (std::sregex_iterator m(content.begin(), content.end(), literal), end; m != end; ++m) {
        const int octet = std::stoi((*m)[1]) * 256 + std::stoi((*m)[2]);
        if (octet == 1) continue;
        bool kept = false;
        for (const AddressBlock& block : testing_support::kAddressBlocks) {
          if (octet < block.first || octet >= block.first + block.count) continue;
          kept = block.owner.starts_with("kept free") ||
                 (extension == ".sh" && block.owner.find(file) != std::string_view::npos);
        }
        EXPECT_TRUE(kept) << file << " names " << m->str()
                          << ": take it from support/addresses.h (Address), or give the script a block there";
      }
    }
  }
  EXPECT_GT(files, 50);
}

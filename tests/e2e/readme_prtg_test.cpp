// readme_prtg_test.cpp -- the document the README shows as what PRTG
// receives is what the PRTG executable writes for the example profile.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e/plc_runs.h"
#include "sim_formats.h"

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

const std::filesystem::path kSourceDir = std::filesystem::path(TOLVIMARK_README).parent_path();

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The lines of the first ```xml block of the README's section `heading`.
std::vector<std::string> ReadmeXmlBlock(const std::string& heading) {
  std::istringstream readme(ReadFile(TOLVIMARK_README));
  std::vector<std::string> lines;
  bool inSection = false, inBlock = false;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == heading;
    if (!inSection) continue;
    if (inBlock && line == "```") return lines;
    if (inBlock) lines.push_back(line);
    inBlock = inBlock || line == "```xml";
  }
  ADD_FAILURE() << "no ```xml block in " << heading;
  return {};
}

}  // namespace

TEST(ReadmePrtg, TheDocumentPrtgReceivesIsTheExampleProfilesRun) {
  const std::string address = Address(kAddresses, 0);
  // examples/Line3.prf as it ships, for the PLC at this test's address.
  std::string profile = ReadFile(kSourceDir / "examples" / "Line3.prf");
  const std::string ip = "IP-Addr....: 127.0.0.1\r\n";
  const std::size_t at = profile.find(ip);
  ASSERT_NE(at, std::string::npos) << "examples/Line3.prf names another PLC";
  profile.replace(at, ip.size(), "IP-Addr....: " + address + "\r\n");
  Sandbox box;
  box.Write("Line3.prf", profile);

  // The simulator with examples/Line3.counters, as the README runs it.
  sim::Options options = PlcAt(address);
  const auto error = sim::LoadValueFile((kSourceDir / "examples" / "Line3.counters").string(), options);
  ASSERT_EQ(error, std::nullopt) << *error;
  auto plc = StartPlc(options);

  const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, CrLf(ReadmeXmlBlock("## Installing in PRTG")));
  ExpectWellFormedXml(run.out);
}

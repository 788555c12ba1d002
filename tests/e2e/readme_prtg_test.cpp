// readme_prtg_test.cpp -- the document the README shows as what PRTG
// receives is what the PRTG executable writes for the example profile.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "e2e/plc_runs.h"
#include "sim_formats.h"
#include "support/dialect_table.h"
#include "support/documents.h"

using namespace tolvimark;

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

// The lines of the ```xml block number `index` (from 0) of the README's
// section `heading`.
std::vector<std::string> ReadmeXmlBlock(const std::string& heading, int index = 0) {
  std::istringstream readme(ReadFile(TOLVIMARK_README));
  std::vector<std::string> lines;
  bool inSection = false, inBlock = false;
  int blocks = 0;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("## ", 0) == 0) inSection = line == heading;
    if (!inSection) continue;
    if (inBlock && line == "```") {
      if (blocks++ == index) return lines;
      lines.clear();
      inBlock = false;
      continue;
    }
    if (inBlock) lines.push_back(line);
    inBlock = inBlock || line == "```xml";
  }
  ADD_FAILURE() << "no ```xml block " << index << " in " << heading;
  return {};
}

// examples/Line3.prf as it ships, for the PLC at `address`, and `more` lines.
std::string Line3Profile(const std::string& address, const std::string& more = "") {
  std::string profile = ReadFile(kSourceDir / "examples" / "Line3.prf");
  const std::string ip = "IP-Addr....: 127.0.0.1\r\n";
  const std::size_t at = profile.find(ip);
  EXPECT_NE(at, std::string::npos) << "examples/Line3.prf names another PLC";
  if (at != std::string::npos) profile.replace(at, ip.size(), "IP-Addr....: " + address + "\r\n");
  return profile + more;
}

// The simulator with examples/Line3.counters, as the README runs it, on
// `port`.
std::unique_ptr<sim::Simulator> StartLine3Plc(const std::string& address, std::uint16_t port = 102) {
  sim::Options options = PlcAt(address);
  options.port = port;
  const auto error = sim::LoadValueFile((kSourceDir / "examples" / "Line3.counters").string(), options);
  EXPECT_EQ(error, std::nullopt) << *error;
  return StartPlc(options);
}

}  // namespace

TEST(ReadmePrtg, TheDocumentPrtgReceivesIsTheExampleProfilesRun) {
  const std::string address = Address(kAddresses, 0);
  Sandbox box;
  box.Write("Line3.prf", Line3Profile(address));
  auto plc = StartLine3Plc(address);

  const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, CrLf(ReadmeXmlBlock("## Installing in PRTG")));
  ExpectWellFormedXml(run.out);
}

// An item that fails, with and without "SPS-OnError.: Channel": the values
// kept and the errors counted as the README shows it, or the error record as
// ever; other values of the line, and the other dialects, as ever.
TEST(ReadmePrtg, ItemErrorsAsAChannelKeepTheValues) {
  // Another port of the block's one address: the test above may run beside it.
  const std::string address = Address(kAddresses, 0);
  auto plc = StartLine3Plc(address, 10102);
  const std::string failing = "SPS-Port...: 10102\r\n* DB99.DBW0:Oven level;cm\r\n";
  const std::string missing = "DB99.DBW0-Read: SPS CPU : Item not available";
  // Without the line: the error record where the item's channel would be.
  const std::string asBefore = CrLf(ReadmeXmlBlock("## Installing in PRTG"));
  const std::string before =
      asBefore.substr(0, asBefore.find("\r\n<Text>")) + XmlErrorRecord(missing) + "\r\n</Prtg>\r\n\r\n";
  const struct {
    const char* what;
    std::string header;
    std::string out;
  } rows[] = {
      {"counted in a channel", "SPS-OnError.: Channel\r\n", CrLf(ReadmeXmlBlock("## Installing in PRTG", 1))},
      {"no such line", "", before},
      {"another value", "SPS-OnError.: channel\r\n", before},
      {"the key without its dot", "SPS-OnError: Channel\r\n", before},
  };
  for (const auto& row : rows) {
    Sandbox box;
    box.Write("Line3.prf", Line3Profile(address, row.header + failing));
    const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"});
    EXPECT_EQ(run.exitCode, 0) << row.what;
    EXPECT_EQ(run.out, row.out) << row.what;
    ExpectWellFormedXml(run.out);
  }

  // Nothing failed: the channel is there with 0, before the description.
  Sandbox box;
  box.Write("Line3.prf", Line3Profile(address, "SPS-OnError.: Channel\r\nSPS-Port...: 10102\r\n"));
  const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"});
  const std::string readme = CrLf(ReadmeXmlBlock("## Installing in PRTG"));
  const std::size_t text = readme.find("\r\n<Text>");
  EXPECT_EQ(run.out, readme.substr(0, text) +
                         "\r\n<Result><Channel>Errors</Channel>\r\n<LimitMode>1</LimitMode>\r\n"
                         "<LimitMaxError>0</LimitMaxError>\r\n<Value>0</Value></Result>\r\n" +
                         readme.substr(text));

  // The other dialects are not touched by the line.
  for (const DialectRow& dialect : kDialects) {
    if (dialect.dialect == OutputDialect::Xml) continue;
    const std::string_view sensor = dialect.executable;
    Sandbox with, without;
    with.Write("Line3.prf", Line3Profile(address, "SPS-OnError.: Channel\r\n" + failing));
    without.Write("Line3.prf", Line3Profile(address, failing));
    const ProcessResult a = RunSensorIn(with, sensor, {"Line3.prf", "Slct=All"});
    const ProcessResult b = RunSensorIn(without, sensor, {"Line3.prf", "Slct=All"});
    EXPECT_EQ(a.out, b.out) << sensor;
    EXPECT_NE(a.out.find(missing), std::string::npos) << sensor << "\n" << a.out;
  }

  // A run that fails as a whole keeps its error record, and has no Errors
  // channel: there are no values.
  plc.reset();
  const ProcessResult refused = RunSensorIn(box, "tolvimark", {"Line3.prf", "Slct=All"});
  EXPECT_EQ(refused.out, XmlDocument({XmlErrorRecord("Unit Connection: SPS TCP : Connection refused")}, ""));
}

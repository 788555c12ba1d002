// bad_input_test.cpp -- profiles, arguments and counter numbers as a hand
// or a broken editor might leave them. Every row: no crash, no hang, the
// exact document and exit status.
#include <gtest/gtest.h>

#include <random>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "e2e/plc_runs.h"
#include "support/documents.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

const std::string kError1007 = XmlStartupError("Error 1007: Profile Parameters invalid...");

std::string Described(const std::string& body, const std::string& label) {
  return XmlDocument({body}, "(SPS) Line 3 press shop: Counter-Values for " + label);
}

std::string Channel(const std::string& name, int value, const std::string& unit = "Value") {
  return XmlChannel(name, value, unit);
}

// A run that a failure stopped: the channels read before it, then the
// message as the document's error record, and the document closed.
std::string Stopped(const std::string& channels, const std::string& message) {
  return "\r\n<Prtg>\r\n" + channels + XmlErrorRecord(message) + "</Prtg>\r\n";
}

const std::string kNoColonZ12 =
    "item line \"* Z12 Oven\": '' is not a valid integer value (no \":\" after the number?)";
const std::string kNoColonZ1 =
    "item line \"* Z1\": '' is not a valid integer value (no \":\" after the number?)";
const std::string kLetters = "item line \"* Z8x:Letters\": '8x' is not a valid integer value";

std::string RandomBytes(std::size_t size) {
  std::mt19937 bytes(7);
  std::string text(size, '\0');
  for (char& c : text) c = static_cast<char>(bytes() & 0xFF);
  return text;
}

struct Row {
  Row(const char* what, std::string profile, std::vector<std::string> arguments, std::string out,
      int exitCode = 0, std::string err = "")
      : what(what),
        profile(std::move(profile)),
        arguments(std::move(arguments)),
        out(std::move(out)),
        exitCode(exitCode),
        err(std::move(err)) {}
  const char* what;
  std::string profile;
  std::vector<std::string> arguments;
  std::string out;
  int exitCode;
  std::string err;
};

}  // namespace

TEST(BadInput, ProfilesArgumentsAndCounterNumbers) {
  const std::string address = Address(kAddresses, 0);
  auto plc = StartPlc(address, {{1, {0x00, 0x01}}, {16, {0x00, 0x10}}, {7, {0x00, 0x07}}});
  const std::string header = Header(address);
  const std::vector<std::string> all{"Line.prf", "Slct=All"};
  const std::string longName(1 << 20, 'n');

  const Row rows[] = {
      {"empty profile", "", all, kError1007},
      {"byte-order mark hides the first key", "\xef\xbb\xbf" + header, all, kError1007},
      {"CR-only line ends make one line", "IP-Addr....: " + address + "\rSPS-Rack...: 0\rSPS-Slot...: 2\r",
       all, kError1007},
      {"Ctrl-Z mid-file ends it", header + "\x1a* Z1:A\r\n", all, Described("", "Slct=All")},
      {"a NUL byte, which XML cannot hold, shows as ?", header + std::string("* Z1:A\0B;pcs\r\n", 14), all,
       Described(Channel("Z1:A?B", 1, "pcs"), "Slct=All")},
      {"a 1 MB item line is cut", header + "* Z1:" + longName + "\r\n", all,
       Described(Channel("Z1:" + longName.substr(0, 94), 1), "Slct=All")},
      {"random binary", RandomBytes(65536), all, kError1007},
      {"an argument of 10 000 characters",
       header + "* Z1:A\r\n",
       {"Line.prf", "Slct=" + std::string(10000, 'x')},
       Described("", "Slct=" + std::string(94, 'x'))},
      {"quotes and blanks in arguments",
       header + "* Z1:A\r\n",
       {"Line.prf", "\"Slct=All\"", " Slct=Z1 "},
       Described("", "\"Slct=All\"")},
      {"Slct= at the very end", header + "* Z1:A\r\n", {"Line.prf", "Slct="}, Described("", "Slct=")},
      {"a negative number is no item", header + "* Z-1:Negative\r\n", all, Described("", "Slct=All")},
      {"a number above 65535 is sent", header + "* Z70000:Big\r\n", all,
       Described(Channel("Z70000:Big", 0), "Slct=All")},
      {"hexadecimal numbers", header + "* Z0x10:Hex\r\n* Z0xFFFFFFFF:Minus one\r\n", all,
       "\r\n<Prtg>\r\n" + Channel("Z0x10:Hex", 16) +
           "<Error>1</Error>\r\n<Text>Z-Read: SPS CLI : invalid param(s) "
           "supplied</Text>\r\n\r\n\r\n</Prtg>\r\n\r\n"},
      {"a ninth hex digit is out of range, as 2^31 is",
       header + "* Z7:A\r\n* Z0x123456789:Nine\r\n* Z2147483648:Big\r\n", all,
       XmlDocument({Channel("Z7:A", 7), XmlErrorRecord("Z-Read: SPS CLI : invalid param(s) supplied"),
                    XmlErrorRecord("Z-Read: SPS CLI : invalid param(s) supplied")},
                   "")},
      {"an item without a colon sorts first and ends the run, in a complete document",
       header + "* Z1:A\r\n* Z12 Oven\r\n", all, Stopped("", kNoColonZ12), 1,
       "tolvimark: " + kNoColonZ12 + "\r\n"},
      {"so does a counter line of four characters", header + "* Z7:A\r\n* Z1\r\n", all,
       Stopped("", kNoColonZ1), 1, "tolvimark: " + kNoColonZ1 + "\r\n"},
      {"and a counter number of letters, after the values read", header + "* Z7:A\r\n* Z8x:Letters\r\n", all,
       Stopped(Channel("Z7:A", 7), kLetters), 1, "tolvimark: " + kLetters + "\r\n"},
      {"a malformed rack, before the document began",
       "IP-Addr....: " + address + "\r\nSPS-Rack...: 0 \r\nSPS-Slot...: 2\r\n",
       {"Line.prf"},
       XmlStartupError("'0 ' is not a valid integer value"),
       1,
       "tolvimark: '0 ' is not a valid integer value\r\n"},
      {"a port of 0", header + "SPS-Port...: 0\r\n* Z1:A\r\n", all, kError1007},
      {"a port above 65535", header + "SPS-Port...: 65536\r\n* Z1:A\r\n", all, kError1007},
      {"a malformed port", header + "SPS-Port...: 1102 \r\n* Z1:A\r\n", all,
       XmlStartupError("'1102 ' is not a valid integer value"), 1,
       "tolvimark: '1102 ' is not a valid integer value\r\n"},
      {"a timeout below 100 ms", header + "SPS-Timeout: 99\r\n* Z1:A\r\n", all, kError1007},
      {"a timeout above 60 s", header + "SPS-Timeout: 60001\r\n* Z1:A\r\n", all, kError1007},
      {"a malformed timeout", header + "SPS-Timeout: 3s\r\n* Z1:A\r\n", all,
       XmlStartupError("'3s' is not a valid integer value"), 1,
       "tolvimark: '3s' is not a valid integer value\r\n"},
      {"a password of 9 characters", header + "SPS-Password: 123456789\r\n* Z1:A\r\n", all, kError1007},
      {"a password of 8 characters, which an unprotected CPU ignores",
       header + "SPS-Password: 12345678\r\n* Z1:A\r\n", all, Described(Channel("Z1:A", 1), "Slct=All")},
  };
  for (const Row& row : rows) {
    Sandbox box;
    box.Write("Line.prf", row.profile);
    const ProcessResult run = RunSensorIn(box, "tolvimark", row.arguments);
    EXPECT_EQ(run.exitCode, row.exitCode) << row.what;
    EXPECT_EQ(run.out, row.out) << row.what;
    EXPECT_EQ(run.err, row.err) << row.what;
    // Every document PRTG gets is whole: the failures that stop a run too.
    if (!run.out.empty()) ExpectWellFormedXml(run.out);
  }
}

TEST(BadInput, TenThousandItemLines) {
  const std::string address = Address(kAddresses, 1);
  auto plc = StartPlc(address, {});
  // One item per request, so that the simulator's count shows every read.
  std::string profile = Header(address) + "SPS-Request: Single\r\n";
  for (int i = 10000; i >= 1; --i) profile += "* Z" + std::to_string(i) + ":C;pcs\r\n";
  Sandbox box;
  box.Write("Line.prf", profile);
  // All 10 000 lines are read and sorted; the selection picks Z99, Z990 to Z999 and Z9900 to Z9999.
  const ProcessResult run = RunSensorIn(box, "tolvimark", {"Line.prf", "Slct=Z99"});
  EXPECT_EQ(run.exitCode, 0);
  std::vector<int> expected{99};
  for (int i = 990; i <= 999; ++i) expected.push_back(i);
  for (int i = 9900; i <= 9999; ++i) expected.push_back(i);
  const std::vector<std::string> lines = SplitCrLf(run.out);
  ASSERT_EQ(lines.size(), 2 + expected.size() * 5 + 5);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(lines[3 + i * 5], "<Result><Channel>Z" + std::to_string(expected[i]) + ":C</Channel>");
  }
  EXPECT_EQ(plc->ReadCount(), static_cast<long>(expected.size()));
  ExpectWellFormedXml(run.out);
}

#ifndef _WIN32
TEST(BadInput, UnreadableProfileIsAFailure) {
  Sandbox box;
  box.Write("Line.prf", Header(Address(kAddresses, 2)));
  std::filesystem::permissions(box.Dir() / "Line.prf", std::filesystem::perms::none);
  std::vector<std::string> command{ExecutablePath("tolvimark"), "Line.prf"};
  std::string program = command[0];
  if (geteuid() == 0) {
    // Root reads any file: run the sensor as nobody, as a monitor's service user would be.
    command.insert(command.begin(), {"--reuid=65534", "--regid=65534", "--clear-groups"});
    program = "/usr/bin/setpriv";
  } else {
    command.erase(command.begin());
  }
  const ProcessResult run = RunChild(program, command, box.DirText());
  EXPECT_EQ(run.exitCode, 1);
  const std::string message = "cannot open " + box.DirText() + "/Line.prf: Permission denied";
  // PRTG gets the reason in a document of its own; standard error has it too.
  EXPECT_EQ(run.out, XmlStartupError(message));
  EXPECT_EQ(run.err, "tolvimark: " + message + "\r\n");
}
#endif

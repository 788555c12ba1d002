// startup_test.cpp -- the sensor executables started as processes: a missing
// profile, the argument limit and the trace file that another run holds.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <filesystem>
#include <fstream>

#include "core/version.h"
#include "platform/platform.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"
#include "support/documents.h"
#include "support/sandbox.h"

using namespace tolvimark;

using namespace testing_support;

namespace {

const std::string kSeparator(platform::kPathSeparator);

std::string Error1006Xml(const std::string& path) {
  return XmlStartupError("Error 1006: Profile " + path + " missing...");
}

}  // namespace

TEST(Startup, MissingProfileIsError1006InEveryLineDialect) {
  Sandbox box;
  const std::string path = box.DirText() + kSeparator + "Missing.prf";
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml, Error1006Xml(path)},
      {OutputDialect::MessageStatistic, CrLf({"Error 1006: Profile " + path + " missing..."})},
      {OutputDialect::ConText, CrLf({"Error 1006: Profile " + path + " missing..."})},
  };
  for (const DialectRow& dialect : LineDialects()) {
    const std::string* expected = ExpectedFor(documents, dialect);
    if (expected == nullptr) continue;
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Missing.prf", "Slct=All", "Profiler.Prf"});
    EXPECT_EQ(run.exitCode, 0) << dialect.executable;
    EXPECT_EQ(run.out, *expected) << dialect.executable;
    EXPECT_EQ(run.err, "") << dialect.executable;
    ExpectParsedAsItsDialect(dialect.dialect, run.out);
  }
  EXPECT_FALSE(box.Exists("Profiler.Trc")) << "no trace file before the profile is found";
}

TEST(Startup, NoArgumentsNamesTheDirectoryItself) {
  Sandbox box;
  const ProcessResult run = RunSensorIn(box, "tolvimark", {});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, Error1006Xml(box.DirText() + kSeparator));
}

TEST(Startup, ADirectoryIsNoProfile) {
  Sandbox box;
  std::filesystem::create_directory(box.Dir() / "Line3.prf");
  const ProcessResult run = RunSensorIn(box, "tolvimark-context", {"Line3.prf"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, CrLf({"Error 1006: Profile " + box.DirText() + kSeparator + "Line3.prf missing..."}));
}

TEST(Startup, SixthArgumentHasNoEffect) {
  Sandbox box;
  // The trace switch as a sixth argument: ignored, so no trace file appears.
  const ProcessResult run =
      RunSensorIn(box, "tolvimark-msgstat", {"Missing.prf", "a", "b", "c", "d", "Profiler.Prf"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, CrLf({"Error 1006: Profile " + box.DirText() + kSeparator + "Missing.prf missing..."}));
  EXPECT_FALSE(box.Exists("Profiler.Trc"));
}

TEST(Startup, TraceFileHeldByAnotherRunEndsTheRun) {
  Sandbox box;
  box.Write("Line3.prf", "IP-Addr....: 127.0.0.1\r\n");
  box.Write("Profiler.Trc", "earlier run\r\n");
  // Another traced run holds the file the way the sensor holds it.
  platform::ExclusiveFile holder;
  ASSERT_TRUE(holder.Create((box.Dir() / "Profiler.Trc").string()));
  holder.Write("first run's trace\r\n");
  // The dialects that write as they go write the bare message.
  for (const DialectRow& dialect : LineDialects()) {
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"Line3.prf", "Profiler.Prf"});
    EXPECT_EQ(run.exitCode, 0) << dialect.executable;
    EXPECT_EQ(run.out, "* Trace-File failed...\r\n") << dialect.executable;
  }
  EXPECT_EQ(box.Read("Profiler.Trc"), "first run's trace\r\n") << "the holder's trace stays whole";
}

#ifndef _WIN32
TEST(Startup, FailedWriteToStandardOutputIsAFailure) {
  Sandbox box;
  // /dev/full refuses every write, as a full disk or a closed pipe would.
  const ProcessResult run = RunChild(
      "/bin/sh", {"-c", "exec \"$0\" Missing.prf >/dev/full", ExecutablePath("tolvimark")}, box.DirText());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, "tolvimark: cannot write to standard output: No space left on device\r\n");
}
#endif

#ifdef _WIN32
TEST(Startup, WorkingDirectoryAtADriveRoot) {
  // Drive T: is a folder of the tests' own (the Wine prefix maps it); the
  // sensor runs in "T:\".
  const std::filesystem::path root = "T:\\";
  ASSERT_TRUE(std::filesystem::is_directory(root)) << "no drive T: for the tests";
  const ProcessResult missing = RunChild(ExecutablePath("tolvimark-context"), {"Missing.prf"}, root.string());
  EXPECT_EQ(missing.out, "Error 1006: Profile T:\\\\Missing.prf missing...\r\n")
      << "the root already ends in a separator; Windows reads the doubled one as one";
  {
    std::ofstream profile(root / "Root.prf", std::ios::binary);
    profile << "IP-Addr....: 127.0.0.1\r\n";
  }
  std::filesystem::remove(root / "Profiler.Trc");
  const ProcessResult found =
      RunChild(ExecutablePath("tolvimark-context"), {"Root.prf", "Profiler.Prf"}, root.string());
  EXPECT_EQ(found.out, "Error 1007: Profile Parameters invalid...\r\n");
  EXPECT_TRUE(std::filesystem::exists(root / "Profiler.Trc")) << "the trace file lands in the drive's root";
  std::filesystem::remove(root / "Root.prf");
  std::filesystem::remove(root / "Profiler.Trc");
}
#endif

namespace {

// The exit status of --help and --version: the Nagios plugin answers with
// UNKNOWN, as the plugin guidelines ask.
int InformationStatus(const DialectRow& dialect) { return dialect.exitStatus == ExitStatusRule::Plugin ? 3 : 0; }

}  // namespace

TEST(Startup, HelpAnswersAndTouchesNothing) {
  for (const DialectRow& dialect : kDialects) {
    const std::string executable(dialect.executable);
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--help"}, {"-h", "Slct=All"}}) {
      Sandbox box;
      const ProcessResult run = RunSensorIn(box, executable, arguments);
      EXPECT_EQ(run.exitCode, InformationStatus(dialect)) << executable << " " << arguments[0];
      EXPECT_TRUE(run.out.starts_with("Usage: " + executable + " PROFILE [Slct=SELECTION]")) << run.out;
      EXPECT_NE(run.out.find("Exit status: "), std::string::npos) << run.out;
      EXPECT_NE(run.out.find("tolvimark(1)"), std::string::npos) << run.out;
      EXPECT_EQ(run.err, "") << executable;
      EXPECT_TRUE(std::filesystem::is_empty(box.Dir())) << executable << " " << arguments[0] << " wrote a file";
    }
  }
}

TEST(Startup, VersionAnswersAndTouchesNothing) {
  const std::string version = "tolvimark " + std::string(kVersion) + "\nSnap7 " + std::string(kSnap7Version) + "\n";
  for (const DialectRow& dialect : kDialects) {
    const std::string executable(dialect.executable);
    for (const std::vector<std::string>& arguments :
         std::vector<std::vector<std::string>>{{"--version", "Profiler.Prf"}, {"-V"}}) {
      Sandbox box;
      const ProcessResult run = RunSensorIn(box, executable, arguments);
      EXPECT_EQ(run.exitCode, InformationStatus(dialect)) << executable << " " << arguments[0];
      EXPECT_EQ(run.out, version) << executable;
      EXPECT_EQ(run.err, "") << executable;
      EXPECT_TRUE(std::filesystem::is_empty(box.Dir())) << executable << " " << arguments[0] << " wrote a file";
    }
  }
}

TEST(Startup, AnyOtherFirstArgumentIsAProfilesName) {
  for (const DialectRow& dialect : kDialects) {
    Sandbox box;
    const ProcessResult run = RunSensorIn(box, dialect.executable, {"--helpme"});
    EXPECT_NE(run.out.find("Error 1006: Profile "), std::string::npos) << dialect.executable << ": " << run.out;
  }
}

TEST(Startup, TheSimulatorAnswersItsVersion) {
  Sandbox box;
  const ProcessResult sim = RunSensorIn(box, "tolvimark-sim", {"--version"});
  EXPECT_EQ(sim.exitCode, 0);
  std::string simOut = sim.out;  // the simulator writes text lines, CR LF on Windows
  std::erase(simOut, '\r');
  EXPECT_EQ(simOut, "tolvimark-sim " + std::string(kVersion) + "\nSnap7 " + std::string(kSnap7Version) + "\n");
}

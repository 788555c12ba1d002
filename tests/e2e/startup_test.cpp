// startup_test.cpp -- the sensor executables started as processes: a missing
// profile, the argument limit and the trace file that another run holds.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <fstream>

#include "platform/platform.h"
#include "support/documents.h"
#include "support/sandbox.h"

using namespace testing_support;

namespace {

const std::string kSeparator(platform::kPathSeparator);

std::string Error1006Xml(const std::string& path) {
  return XmlStartupError("Error 1006: Profile " + path + " missing...");
}

}  // namespace

TEST(Startup, MissingProfileIsError1006InEveryDialect) {
  Sandbox box;
  const std::string path = box.DirText() + kSeparator + "Missing.prf";
  const struct {
    const char* sensor;
    std::string out;
  } cases[] = {
      {"tolvimark", Error1006Xml(path)},
      {"tolvimark-msgstat", CrLf({"Error 1006: Profile " + path + " missing..."})},
      {"tolvimark-context", CrLf({"Error 1006: Profile " + path + " missing..."})},
  };
  for (const auto& c : cases) {
    const ProcessResult run = RunSensorIn(box, c.sensor, {"Missing.prf", "Slct=All", "Profiler.Prf"});
    EXPECT_EQ(run.exitCode, 0) << c.sensor;
    EXPECT_EQ(run.out, c.out) << c.sensor;
    EXPECT_EQ(run.err, "") << c.sensor;
    if (c.sensor == std::string("tolvimark")) ExpectWellFormedXml(run.out);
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
  for (const char* sensor : {"tolvimark", "tolvimark-msgstat", "tolvimark-context"}) {
    const ProcessResult run = RunSensorIn(box, sensor, {"Line3.prf", "Profiler.Prf"});
    EXPECT_EQ(run.exitCode, 0) << sensor;
    EXPECT_EQ(run.out, "* Trace-File failed...\r\n") << sensor;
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

// trace_test.cpp -- the run's trace: off, kept in memory, or a file that one
// trace holds at a time.
#include "core/trace.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/sandbox.h"

using namespace tolvimark;

TEST(Trace, OffWritesNothing) {
  Trace off;
  off.Write("dropped");
  EXPECT_FALSE(off.IsOn());
  EXPECT_EQ(off.Text(), "");
}

TEST(Trace, BufferedLinesStartWithTheTime) {
  Trace buffered = Trace::Buffered();
  ASSERT_TRUE(buffered.IsOn());
  buffered.Write("SPS Starting Connection...");
  buffered.Write("");
  const std::vector<std::string> lines = testing_support::SplitCrLf(buffered.Text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0],
                               std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9] SPS Starting Connection[.]{3}")))
      << lines[0];
  EXPECT_EQ(lines[1].size(), 9u) << "the time and its blank";
}

TEST(Trace, ABufferClosedKeepsItsLinesAndTakesNoMore) {
  Trace buffered = Trace::Buffered();
  buffered.Write("SPS Starting Connection...");
  buffered.Write("");
  buffered.Close();
  buffered.Write("after the end");
  EXPECT_FALSE(buffered.IsOn());
  EXPECT_EQ(testing_support::SplitCrLf(buffered.Text()).size(), 2u)
      << "the lines stay, nothing more is added";
}

TEST(Trace, AFileIsHeldByOneTraceAtATime) {
  // A second trace cannot hold it while the first does.
  testing_support::Sandbox box;
  const std::string path = (box.Dir() / "Profiler.Trc").string();
  Trace file;
  ASSERT_TRUE(file.OpenFile(path));
  Trace second;
  EXPECT_FALSE(second.OpenFile(path));
  EXPECT_FALSE(second.IsOn());
  file.Write("ZRV IP=10.0.0.1,SPS=S7-1500");
  file.Close();
  EXPECT_EQ(testing_support::TraceMessages(box), std::vector<std::string>{"ZRV IP=10.0.0.1,SPS=S7-1500"});
  EXPECT_TRUE(second.OpenFile(path)) << "closed, the file is free again";
}

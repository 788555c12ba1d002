// run_test.cpp -- the texts a run derives from its command line, and its trace.
#include <gtest/gtest.h>

#include <regex>

#include "core/trace.h"
#include "run/run_sequence.h"
#include "run/startup.h"
#include "support/sandbox.h"

TEST(JoinArguments, JoinsTheFirstFiveNonEmptyArguments) {
  EXPECT_EQ(JoinArguments({}), "");
  EXPECT_EQ(JoinArguments({"Line3.prf", "Slct=All"}), "Line3.prf Slct=All");
  EXPECT_EQ(JoinArguments({"", "Line3.prf", "", "Slct=All"}), "Line3.prf Slct=All");
  EXPECT_EQ(JoinArguments({"My Line.prf", " Slct=All "}), "My Line.prf  Slct=All");
  EXPECT_EQ(JoinArguments({"a", "b", "c", "d", "e", "Profiler.Prf"}), "a b c d e");
}

TEST(TakeSelection, TakesTheWordAfterSlct) {
  const struct {
    const char* argumentText;
    const char* selection;
  } cases[] = {
      {"Line3.prf Slct=All", "All"}, {"Line3.prf Slct=Press,Oven Label", "Press"}, {"Line3.prf", ""},
      {"Line3.prf Slct=", ""},       {"Line3.prf Slct=Z1 Slct=Z2", "Z1"},  // the first one counts
      {"Line3.prf XSlct=Z7", "Z7"},                                        // found anywhere
      {"Line3.prf Slct=,Z1", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(TakeSelection(c.argumentText), c.selection) << c.argumentText;
  EXPECT_EQ(TakeSelection("Slct=" + std::string(150, 's')), std::string(99, 's'));
}

TEST(ParameterSummary, CutsCommentsAndNamesTheTraceProfile) {
  const struct {
    const char* argumentText;
    const char* summary;
  } cases[] = {
      {"Line3.prf Slct=All", "Line3.prf Slct=All"},
      {"Line3.prf Slct=All #note (x)", "Line3.prf Slct=All"},
      {"Line3.prf Slct=All (Press) #x", "Line3.prf Slct=All"},
      {"(Params) Slct=All", ""},
      {"Profiler.Prf Slct=All", "Line3 Slct=All"},
      {"Profiler.PrfX", "Line3X"},
      {"Line3.prf Profiler.Prf", "Line3.prf Profiler.Prf"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ParameterSummary(c.argumentText, "Line3"), c.summary) << c.argumentText;
}

TEST(DescriptionLabel, IsTheFirstWordAfterTheProfile) {
  const struct {
    const char* argumentText;
    const char* label;
  } cases[] = {
      {"Line3.prf Slct=All", "Slct=All"},
      {"Line3.prf Press2 Slct=Press", "Press2"},
      {"Line3.prf", "Line3.prf"},
      {"My Line.prf Slct=All", "Line.prf"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(DescriptionLabel(c.argumentText), c.label) << c.argumentText;
}

TEST(Trace, OffBufferedOrAFile) {
  Trace off;
  off.Write("dropped");
  EXPECT_FALSE(off.IsOn());
  EXPECT_EQ(off.Text(), "");

  Trace buffered = Trace::Buffered();
  ASSERT_TRUE(buffered.IsOn());
  buffered.Write("SPS Starting Connection...");
  buffered.Write("");
  const std::vector<std::string> lines = testing_support::SplitCrLf(buffered.Text());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex("[0-2][0-9]:[0-5][0-9]:[0-5][0-9] SPS Starting Connection[.]{3}")))
      << lines[0];
  EXPECT_EQ(lines[1].size(), 9u) << "the time and its blank";
  buffered.Close();
  buffered.Write("after the end");
  EXPECT_FALSE(buffered.IsOn());
  EXPECT_EQ(testing_support::SplitCrLf(buffered.Text()).size(), 2u) << "the lines stay, nothing more is added";

  // A file: a second trace cannot hold it while the first does.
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

// run_test.cpp -- the texts a run derives from its command line.
#include <gtest/gtest.h>

#include "run/run_sequence.h"
#include "run/startup.h"

using namespace tolvimark;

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

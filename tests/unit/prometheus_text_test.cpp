// prometheus_text_test.cpp -- the table of the Prometheus families: the
// documents the README and the textfile script show hold its HELP and TYPE
// lines.
#include "output/prometheus_text.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

using namespace tolvimark;

TEST(PrometheusFamilies, TheReadmeAndTheTextfileScriptShowTheFamiliesAsTheTableHoldsThem) {
  // Their documents' HELP and TYPE lines are copies of the table's; a text
  // reworded in the table must be reworded there too.
  for (const char* file : {"README.md", "examples/monitors/prometheus/tolvimark-textfile"}) {
    std::ifstream text(std::string(TOLVIMARK_SOURCE_DIR) + "/" + file, std::ios::binary);
    ASSERT_TRUE(text) << file;
    int shown = 0;
    int number = 0;
    for (std::string line; std::getline(text, line);) {
      ++number;
      for (const std::string_view head : {"# HELP ", "# TYPE "}) {
        if (!line.starts_with(head)) continue;
        const std::string name = line.substr(head.size(), line.find(' ', head.size()) - head.size());
        const prometheus::MetricFamily* family = prometheus::FindFamily(name);
        if (family == nullptr) {
          ADD_FAILURE() << file << ":" << number << ": " << name << " is no family of the table";
          continue;
        }
        const std::string_view shows = head == "# HELP " ? family->help : prometheus::TypeName(family->type);
        EXPECT_EQ(line, std::string(head) + name + " " + std::string(shows)) << file << ":" << number;
        ++shown;
      }
    }
    EXPECT_GT(shown, 0) << file << " shows no HELP or TYPE line any more: what does it show instead?";
  }
}

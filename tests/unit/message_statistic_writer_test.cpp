// message_statistic_writer_test.cpp -- the Message/Statistic dialect: its
// ten pairs at most, and the comment lines that go with them.
#include <gtest/gtest.h>

#include "support/run_script.h"

using namespace tolvimark;

using testing_support::ChannelOf;
using testing_support::RunScript;
using testing_support::TextOf;
using testing_support::WriteDocument;

TEST(MessageStatisticWriter, StopsAtTenPairs) {
  RunScript run;
  for (int i = 1; i <= 12; ++i)
    run.records.push_back(ChannelOf("* Z" + std::to_string(i) + ":C;u", Value::Unsigned(i)));
  const std::string out = WriteDocument(OutputDialect::MessageStatistic, run).out;
  EXPECT_NE(out.find("Statistic.Z10_C: 10\r\n"), std::string::npos);
  EXPECT_EQ(out.find("Z11"), std::string::npos);
}

TEST(MessageStatisticWriter, ShowsTheStampsOfItsTenChannelsAndEveryText) {
  // A text is no channel and takes none of the ten places; a stamp goes with
  // its channel's pair, and is left out with it.
  RunScript run;
  for (int i = 1; i <= 9; ++i)
    run.records.push_back(ChannelOf("* Z" + std::to_string(i) + ":C;u", Value::Unsigned(i)));
  run.records.push_back(TextOf("* DB6.DBB0:Recipe;;String", "Rye"));
  run.records.push_back(ChannelOf("* DB5.DBB32:Tenth;;DT", Value::Seconds(1000), "2024-05-17T08:30:00.250"));
  run.records.push_back(
      ChannelOf("* DB5.DBB40:Eleventh;;DT", Value::Seconds(2000), "2024-05-17T08:30:01.250"));
  run.records.push_back(TextOf("* DB7.DBB0:Label;;String", "Wheat"));
  const std::string out = WriteDocument(OutputDialect::MessageStatistic, run).out;
  EXPECT_NE(out.find("Statistic.Z9_C: 9\r\n\r\n# DB6.DBB0:Recipe: Rye\r\nMessage.DB5.DBB32_Tenth: "
                     "DB5.DBB32:Tenth (s)\r\n"
                     "Statistic.DB5.DBB32_Tenth: 1.000\r\n\r\n# DB5.DBB32:Tenth: 2024-05-17T08:30:00.250\r\n"
                     "# DB7.DBB0:Label: Wheat\r\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Eleventh"), std::string::npos) << out;
}

// trace_test.cpp -- the run's trace: off, kept in memory, or a file that one
// trace holds at a time.
#include "core/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <regex>
#include <thread>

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

namespace {

// The time zone of the process for a test's span (POSIX: TZ; on Windows the
// system's zone stays).
class TimeZone {
 public:
  explicit TimeZone([[maybe_unused]] const char* zone) {
#ifndef _WIN32
    if (const char* was = std::getenv("TZ")) was_ = was;
    setenv("TZ", zone, 1);
    tzset();
#endif
  }
  TimeZone(const TimeZone&) = delete;
  TimeZone& operator=(const TimeZone&) = delete;
  ~TimeZone() {
#ifndef _WIN32
    if (was_) {
      setenv("TZ", was_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
#endif
  }

 private:
  std::optional<std::string> was_;
};

}  // namespace

TEST(Trace, StampsAreTheLocalTimeInAnyZone) {
  // Zones half an hour off a whole hour, east and west of UTC: an offset
  // taken wrongly, or its sign, shows in the minutes or the hours.
  for (const char* zone : {"TMK-5:30", "TMK+9:30", "UTC0"}) {
    const TimeZone in(zone);
    // Read within one second of the C library's local time, so that both
    // must give the same.
    bool compared = false;
    for (int attempt = 0; attempt < 100 && !compared; ++attempt) {
      const DateTime before = platform::LocalTimeNow();
      const platform::LocalClock clock;
      const DateTime now = clock.Now();
      Trace buffered = Trace::Buffered();
      buffered.Write("SPS Starting Connection...");
      if (platform::LocalTimeNow() != before) continue;
      compared = true;
      EXPECT_EQ(now, before) << zone;
      EXPECT_EQ(buffered.Text(), FormatTime(before) + " SPS Starting Connection...\r\n") << zone;
    }
    EXPECT_TRUE(compared) << zone;
  }
}

TEST(Trace, EachLinesStampIsTheTimeItWasWritten) {
  // Lines of one second share its stamp, and the first line of the next
  // second shows that one. A try over which the second turns at the wrong
  // moment is made again.
  for (int attempt = 0; attempt < 10; ++attempt) {
    Trace buffered = Trace::Buffered();
    const DateTime first = platform::LocalTimeNow();
    buffered.Write("SPS Starting Connection...");
    buffered.Write("SPS Connection-Type: PG");
    DateTime next = platform::LocalTimeNow();
    if (next != first) continue;
    while ((next = platform::LocalTimeNow()) == first)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    buffered.Write("SPS Ending Connection...");
    if (platform::LocalTimeNow() != next) continue;
    EXPECT_EQ(buffered.Text(), FormatTime(first) + " SPS Starting Connection...\r\n" + FormatTime(first) +
                                   " SPS Connection-Type: PG\r\n" + FormatTime(next) +
                                   " SPS Ending Connection...\r\n");
    return;
  }
  FAIL() << "the second turned at the wrong moment ten times";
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

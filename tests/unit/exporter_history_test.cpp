// exporter_history_test.cpp -- the last probes: bounded to their limit, the
// oldest leaving first; found by id or by module and target; a trace that
// comes after the answer; the log /logs answers for one.
#include <gtest/gtest.h>

#include "exporter/history.h"

using namespace tolvimark;

using namespace exporter;

namespace {

// Checks ProbeHistory, which files a record under the id Begin returns and completes it later
// through Answered, for result and duration, and Traced, for the trace, in either order. Probe
// builds a record with a fixed start, selection and bound, so the log text can be compared
// exactly, and Ids reduces Summaries to its ids. Past the limit the oldest record goes, and later
// calls with its id do nothing. ProbeLog words a record by which of the two calls have come.
ProbeRecord Probe(const std::string& module, const std::string& target, const std::string& plc) {
  ProbeRecord record;
  record.start = std::chrono::system_clock::time_point(std::chrono::milliseconds(1799067600123));
  record.module = module;
  record.target = target;
  record.plc = plc;
  record.select = "All";
  record.bound = std::chrono::milliseconds(9500);
  return record;
}

std::vector<std::uint64_t> Ids(const ProbeHistory& history) {
  std::vector<std::uint64_t> ids;
  for (const ProbeRecord& record : history.Summaries()) ids.push_back(record.id);
  return ids;
}

}  // namespace

TEST(ProbeHistory, KeepsTheLastProbesUpToItsLimit) {
  ProbeHistory history(3);
  for (std::uint64_t id = 1; id <= 5; ++id) {
    // Ids count up from 1 and are not reused when a record leaves, so the fourth probe is 4
    // although only three are kept.
    EXPECT_EQ(history.Begin(Probe("Line3", "", "192.0.2.7:102")), id);
    history.Traced(id, "trace " + std::to_string(id) + "\r\n");
    history.Answered(id, ProbeResult::Success, 0.25);
  }
  EXPECT_EQ(Ids(history), (std::vector<std::uint64_t>{5, 4, 3}));  // newest first
  // 1 and 2 were pushed out by 4 and 5, 6 was not given out yet, and 0 is no probe's id.
  for (const std::uint64_t gone : {0, 1, 2, 6}) EXPECT_FALSE(history.Find(gone)) << gone;
  ASSERT_TRUE(history.Find(3));
  // The trace went in with CRLF and is found with LF.
  EXPECT_EQ(history.Find(3)->trace, "trace 3\n");
  // A trace or answer for a probe gone already changes nothing.
  history.Traced(1, "late");
  history.Answered(2, ProbeResult::Timeout, 9);
  EXPECT_EQ(Ids(history), (std::vector<std::uint64_t>{5, 4, 3}));
  EXPECT_FALSE(history.Summaries().front().trace) << "the list holds no traces";

  ProbeHistory none(0);
  // With nothing kept, Begin returns 0 as the id.
  EXPECT_EQ(none.Begin(Probe("Line3", "", "192.0.2.7:102")), 0u);
  EXPECT_TRUE(none.Summaries().empty());
}

TEST(ProbeHistory, TheNewestOfAModuleAndTarget) {
  ProbeHistory history(10);
  history.Begin(Probe("Line3", "plc7", "192.0.2.7:102"));       // 1
  history.Begin(Probe("Oven", "plc7", "192.0.2.7:102"));        // 2
  history.Begin(Probe("Line3", "192.0.2.8", "192.0.2.8:102"));  // 3
  history.Begin(Probe("Line3", "plc7:102", "192.0.2.7:102"));   // 4
  history.Begin(Probe("Line3", "", "192.0.2.9:1102"));          // 5: the profile's own PLC
  const struct {
    const char* module;
    const char* target;
    std::uint64_t id;  // 0: none
  } cases[] = {
      {"Line3", "plc7", 1}, {"Line3", "192.0.2.7:102", 4}, {"Oven", "", 2},  {"", "plc7", 2},
      {"Line3", "", 5},     {"", "192.0.2.9:1102", 5},     {"Press", "", 0}, {"Oven", "192.0.2.8", 0},
  };
  for (const auto& c : cases) {
    const std::optional<ProbeRecord> found = history.Newest(c.module, c.target);
    EXPECT_EQ(found ? found->id : 0, c.id) << c.module << " " << c.target;
  }
}

TEST(ProbeHistory, TheLogOfAProbeBeforeDuringAndAfterItsRun) {
  ProbeHistory history(2);
  ProbeRecord record = Probe("Line3", "plc7", "192.0.2.7:102");
  record.auth = "line3";
  const std::uint64_t id = history.Begin(record);
  // The same head opens the log in all three states below; only what follows it changes.
  const std::string head =
      "id: 1\ntime: 2027-01-04T13:00:00.123Z\nmodule: Line3\ntarget: plc7\nplc: 192.0.2.7:102\nselect: All\n"
      "auth: line3\nbound: 9.5s\n";
  EXPECT_EQ(ProbeLog(*history.Find(id)),
            head + "result: (under way)\n\n(the run is still going: its trace comes when it is over)\n");
  // Out of time: answered before its run is over.
  history.Answered(id, ProbeResult::Timeout, 9.5);
  EXPECT_EQ(ProbeLog(*history.Find(id)), head +
                                             "result: timeout\nduration: 9.5s\n\n"
                                             "(the run is still going: its trace comes when it is over)\n");
  history.Traced(id, "13:00:00 ZRV IP=192.0.2.7\r\n13:00:19 SPS Ending Connection...\r\n");
  // The late trace replaces the note but leaves result and duration alone: they describe the
  // answer, not the run's end.
  EXPECT_EQ(ProbeLog(*history.Find(id)),
            head +
                "result: timeout\nduration: 9.5s\n\n"
                "13:00:00 ZRV IP=192.0.2.7\n13:00:19 SPS Ending Connection...\n");

  const std::uint64_t refused = history.Begin(Probe("Line3", "", "192.0.2.7:102"));
  history.Answered(refused, ProbeResult::Overloaded, 0.001);
  // An overloaded probe has no run, so its log must say so rather than promise a trace.
  const std::string log = ProbeLog(*history.Find(refused));
  EXPECT_NE(log.find("target: (the profile's own PLC)\n"), std::string::npos) << log;
  EXPECT_NE(log.find("auth: (none)\n"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with("result: overloaded\nduration: 0.001s\n\n(no run: too many probes at once)\n"))
      << log;
}

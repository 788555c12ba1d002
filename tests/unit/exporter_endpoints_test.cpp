// exporter_endpoints_test.cpp -- the endpoints behind the HTTP server: the
// 400 answers of /probe that connect nothing, what a probe hands its run,
// the reload that leaves a broken profile out, the counters and the histogram
// of /metrics, the process's figures, the page and the log lines. The profiles are real files; the runs the
// test's own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <regex>

#include "exporter/endpoints.h"
#include "support/sandbox.h"

using namespace tolvimark;

using namespace exporter;

namespace {

constexpr std::string_view kLine3 =
    "Line 3 press shop\nIP-Addr....: 192.0.2.7\nSPS-Rack...: 0\nSPS-Slot...: 2\nSPS-Type...: S7-300\n"
    "SPS-Port...: 1102\nSPS-Timeout: 500\nDescription: Line 3\n* Z1:Pieces;pcs\n";
// It ends in a newline, so a test mends it by appending just "SPS-Slot...: 2\n".
constexpr std::string_view kBroken = "IP-Addr....: 192.0.2.8\nSPS-Rack...: 0\n";  // no slot: Error 1007

// An exporter over a folder of profiles, with runs that note their orders.
class EndpointsTest : public testing::Test {
 protected:
  // Only writes files and sets the folder, so a test can still change flags_ or add files before
  // Make() builds the exporter. Of the five files two become modules, Line3 and Oven: broken.prf
  // fails to load, "my line.prf" is skipped with a warning and notes.txt is no profile.
  EndpointsTest() {
    box_.Write("Line3.prf", kLine3);
    box_.Write("Oven.prf", std::string(kLine3).replace(kLine3.find("192.0.2.7"), 9, "192.0.2.9"));
    box_.Write("broken.prf", kBroken);
    box_.Write("my line.prf", kLine3);
    box_.Write("notes.txt", "not a profile");
    flags_.profilesDirectory = box_.DirText();
  }

  // The runs use mutex_, letGo_ and orders_ of this fixture, so they must end before the members
  // go. Letting them go comes first: a run still held would never finish, and the wait would last
  // its whole minute.
  ~EndpointsTest() override {
    Hold(false);
    if (exporter_)
      exporter_->Probes().WaitForWorkers(std::chrono::steady_clock::now() + std::chrono::minutes(1));
  }

  // While held, the runs wait until they are let go.
  void Hold(bool held) {
    {
      // held_ changes under the mutex the waiting runs check it with, so a run cannot miss the
      // change between its check and its sleep. The block ends the lock before the notify, so that
      // woken runs need not wait for it.
      const std::lock_guard lock(mutex_);
      held_ = held;
    }
    letGo_.notify_all();
  }

  // Builds the exporter with a fake run in place of a PLC connection and loads the profiles once.
  // A test calls it after its flags and files are in place, and before Probe(), which uses
  // exporter_ unchecked.
  Exporter& Make() {
    exporter_ = std::make_unique<Exporter>(flags_, logger_, [this](const ProbeOrder& order) {
      // The order is noted before the wait, so a held run has left its order already. The wait
      // gives mutex_ back while it blocks, so Hold() and Log() still get in.
      std::unique_lock lock(mutex_);
      orders_.push_back(order);
      letGo_.wait(lock, [this] { return !held_; });
      const bool failing = order.address == "192.0.2.9";
      RunSummary summary;
      summary.connected = true;
      if (failing) summary.errors = {ErrorKind::ItemNotAvailable};
      return RunOutcome{"tolvimark_up{select=\"" + order.select + "\"} 1\ntolvimark_errors{select=\"" +
                            order.select + "\"} " + (failing ? "1" : "0") + "\n",
                        "trace of " + order.select + "\r\n", summary};
    });
    // The result is dropped because the usual folder holds broken.prf, so this first reload
    // reports a failure. Tests that need a good one mend the file and reload again, or mend it
    // before calling Make().
    exporter_->Reload();
    return *exporter_;
  }

  // Stands in for the HTTP server: the lookup gives nullopt for a parameter that is absent and an
  // empty string for one that came empty. The exporter tells them apart: an absent target means
  // the profile's own PLC, an empty one is refused.
  Answer Probe(const std::map<std::string, std::string>& parameters,
               std::optional<std::string> scrapeTimeout = std::nullopt) {
    return exporter_->Probe(
        [&](const std::string& name) -> std::optional<std::string> {
          const auto p = parameters.find(name);
          return p == parameters.end() ? std::nullopt : std::optional<std::string>(p->second);
        },
        scrapeTimeout);
  }

  // Returns a copy made under the lock, because the logger may append from another thread.
  std::string Log() {
    const std::lock_guard lock(mutex_);
    return log_;
  }

  testing_support::Sandbox box_;
  ExporterFlags flags_;
  // Guards held_, log_ and orders_. It is not recursive, and the logger's sink takes it too, so
  // nothing may log while holding it. The tests read orders_ without it, once the probes that add
  // to it have answered.
  std::mutex mutex_;
  std::condition_variable letGo_;
  bool held_ = false;
  std::string log_;
  Logger logger_{LogLevel::Info, LogFormat::Logfmt, [this](std::string_view line) {
                   const std::lock_guard lock(mutex_);
                   log_ += line;
                 }};
  std::vector<ProbeOrder> orders_;
  // Declared last, so it is destroyed first, while the flags, the logger and the mutex it was
  // built around still exist.
  std::unique_ptr<Exporter> exporter_;
};

// Reads the value of one series from a metrics text, or "(none)" if there is no such series. The
// newline before and the space after make the match a whole name with its labels, so "..._count"
// is not found inside a longer name. A series on the very first line would not be found.
std::string Sample(const std::string& metrics, const std::string& series) {
  const std::size_t at = metrics.find("\n" + series + " ");
  if (at == std::string::npos) return "(none)";
  // Skips the newline, the series and the space: for "\na 5\n" and series "a", at is 0, from is 3
  // and the value is "5".
  const std::size_t from = at + series.size() + 2;
  return metrics.substr(from, metrics.find('\n', from) - from);
}

}  // namespace

// Each case must be refused before a run is ordered. The table goes through the checks in turn:
// first the module's name, then whether it is loaded, then the target, then the selection. Exactly
// 100 characters of selection is the first length refused.
TEST_F(EndpointsTest, BadRequestsConnectNothing) {
  Make();
  const struct {
    std::map<std::string, std::string> parameters;
    const char* answer;
  } cases[] = {
      {{}, "module missing: add module=<profile name>\n"},
      {{{"module", ""}}, "module missing: add module=<profile name>\n"},
      {{{"module", "../x"}}, "invalid module \"../x\"\n"},
      {{{"module", "Line3.prf\n"}}, "invalid module \"Line3.prf\\x0a\"\n"},
      // The client's text as it came, but for quotes, backslashes and control characters.
      {{{"module", "a\"b\\c"}}, "invalid module \"a\\\"b\\\\c\"\n"},
      {{{"module", "line 3~\x1f\x7f\xc3\xa4"}}, "invalid module \"line 3~\\x1f\\x7f\xc3\xa4\"\n"},
      {{{"module", "Nowhere"}}, "unknown module \"Nowhere\"\n"},
      {{{"module", "broken"}}, "unknown module \"broken\"\n"},  // left out
      {{{"module", "Line3"}, {"target", "10.0.0.1:99999"}},
       "invalid target \"10.0.0.1:99999\": the port is not a number from 1 to 65535\n"},
      {{{"module", "Line3"}, {"target", ""}}, "invalid target \"\": empty\n"},
      {{{"module", "Line3"}, {"target", "no-such-plc.invalid"}},
       "invalid target \"no-such-plc.invalid\": no IPv4 address for the name: "},
      {{{"module", "Line3"}, {"select", std::string(100, 'Z')}},
       "invalid select "
       "\"ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ"
       "ZZZZZZZZ\": longer than 99 characters\n"},
      {{{"module", "Line3"}, {"select", "Z\"1\x01"}},
       "invalid select \"Z\\\"1\\x01\": a control character\n"},
  };
  for (const auto& c : cases) {
    const Answer answer = Probe(c.parameters);
    EXPECT_EQ(answer.status, 400) << c.answer;
    EXPECT_EQ(answer.contentType, "text/plain; charset=utf-8");
    // Only the start is compared, because the answer for a name that does not resolve goes on with
    // a reason this test does not fix.
    EXPECT_TRUE(answer.body.starts_with(c.answer)) << answer.body;
    // One newline, the closing one: a newline in the client's text, as in "Line3.prf\n", must come
    // back as \x0a and not split the answer.
    EXPECT_EQ(std::count(answer.body.begin(), answer.body.end(), '\n'), 1) << answer.body;
  }
  EXPECT_TRUE(orders_.empty());
  const std::string metrics = exporter_->Metrics().body;
  // Eight cases name no loaded module and share the empty label, so text a client makes up never
  // becomes a label value. The other five name Line3 and fail on target or selection.
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probes_total{module=\"\",result=\"bad_request\"}"), "8");
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probes_total{module=\"Line3\",result=\"bad_request\"}"), "5");
}

// Three probes, and then the orders they left, in the same order. It covers where address, port,
// selection, time bound and debug come from when the client gives them and when it does not.
TEST_F(EndpointsTest, AProbeRunsItsModuleAgainstItsTargetWithinItsBound) {
  Make();
  // Without a target: the profile's own PLC and port; the flag's bound.
  EXPECT_EQ(Probe({{"module", "Line3"}}).status, 200);
  // A target replaces the address; its port, when given, the profile's.
  EXPECT_EQ(Probe({{"module", "Line3"}, {"target", "10.0.0.5"}, {"select", "Z1"}}, "4").status, 200);
  EXPECT_EQ(Probe({{"module", "Line3"}, {"target", "localhost:102"}, {"debug", "true"}}).status, 200);
  // ASSERT rather than EXPECT, because the lines below index into orders_ and must not run with
  // fewer than three.
  ASSERT_EQ(orders_.size(), 3u);
  EXPECT_EQ(orders_[0].module->name, "Line3");
  EXPECT_EQ(orders_[0].address, "192.0.2.7");
  EXPECT_EQ(orders_[0].port, 1102);
  EXPECT_EQ(orders_[0].select, "All");
  // No scrape timeout was passed, so the bound is the flag's default of ten seconds.
  EXPECT_EQ(orders_[0].bound, std::chrono::milliseconds(10000));
  EXPECT_FALSE(orders_[0].debug);
  EXPECT_EQ(orders_[1].address, "10.0.0.5");
  EXPECT_EQ(orders_[1].port, 1102);
  EXPECT_EQ(orders_[1].select, "Z1");
  // The scrape timeout of 4 s less half a second, so that the answer is out before the scraper
  // gives up: 4000 - 500 = 3500 ms.
  EXPECT_EQ(orders_[1].bound, std::chrono::milliseconds(3500));
  EXPECT_EQ(orders_[2].address, "127.0.0.1");
  EXPECT_EQ(orders_[2].port, 102);
  EXPECT_TRUE(orders_[2].debug);
  // The profile's SPS-Timeout travels with the module and is separate from the bound of the whole
  // probe.
  EXPECT_EQ(orders_[0].module->timeoutMs, 500);
}

// Three Line3 probes and one of Oven, whose own address makes the fake run report an error. The
// result label, not the HTTP status, tells them apart.
TEST_F(EndpointsTest, ProbesAreCountedByModuleAndResult) {
  Make();
  EXPECT_EQ(Probe({{"module", "Line3"}}).status, 200);
  EXPECT_EQ(Probe({{"module", "Line3"}, {"target", "10.0.0.5"}, {"select", "Z1"}}, "4").status, 200);
  EXPECT_EQ(Probe({{"module", "Line3"}, {"target", "localhost:102"}, {"debug", "true"}}).status, 200);
  // An error the run reports is a plc_error, the rest successes.
  const Answer oven = Probe({{"module", "Oven"}});
  // An error from the PLC is still a 200, so that the scraper takes in the metrics that describe
  // it.
  EXPECT_EQ(oven.status, 200);
  EXPECT_EQ(oven.contentType, "text/plain; version=0.0.4; charset=utf-8");
  const std::string metrics = exporter_->Metrics().body;
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probes_total{module=\"Line3\",result=\"success\"}"), "3");
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probes_total{module=\"Oven\",result=\"plc_error\"}"), "1");
  // All four ran, the failing one too, so all four have a duration: 3 successes + 1 plc_error = 4.
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probe_duration_seconds_count"), "4");
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probe_duration_seconds_bucket{le=\"+Inf\"}"), "4");
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probes_in_flight"), "0");
  // Line3 and Oven; the broken and the skipped profile do not count.
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_modules"), "2");
}

// Only the exact text "true" turns debugging on; "false" and a parameter given empty both leave
// the order without it, and the answer keeps the metrics content type.
TEST_F(EndpointsTest, DebugOtherThanTrueAnswersTheMetrics) {
  Make();
  for (const char* debug : {"false", ""}) {
    const Answer answer = Probe({{"module", "Line3"}, {"debug", debug}});
    EXPECT_EQ(answer.contentType, "text/plain; version=0.0.4; charset=utf-8") << debug;
    EXPECT_TRUE(answer.body.starts_with("tolvimark_up{select=\"All\"} 1\n")) << answer.body;
    EXPECT_FALSE(orders_.back().debug) << debug;
  }
}

// A probe that ran out of time ran: its duration is in the histogram. One
// refused for want of a place never ran: it is counted, but has no duration.
TEST_F(EndpointsTest, TimedOutProbesAreInTheHistogramRefusedOnesAreNot) {
  // Must be set before Make(), which hands the flags to the exporter.
  flags_.maxConcurrent = 1;
  Make();
  // Only after Make() and before the probe: the next run blocks in its wait, so its probe is
  // certain to run out of time.
  Hold(true);
  // A scrape timeout of 0.6 s: a bound of 0.1 s. The held run keeps the one place.
  const Answer late = Probe({{"module", "Line3"}}, "0.6");
  // A probe that ran out of time still answers with metrics, and the reason stands in a label of
  // one of them.
  EXPECT_NE(late.body.find("text=\"Probe: ran out of time after 0.1 s\"} 1\n"), std::string::npos)
      << late.body;
  // The first probe has answered, but its run is still held and keeps the one place, so this one
  // gets 503 and no run starts.
  const Answer refused = Probe({{"module", "Oven"}}, "0.6");
  EXPECT_EQ(refused.status, 503) << refused.body;
  Hold(false);

  const std::string metrics = exporter_->Metrics().body;
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probes_total{module=\"Line3\",result=\"timeout\"}"), "1");
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probes_total{module=\"Oven\",result=\"overloaded\"}"), "1");
  // Two probes were counted above but only one has a duration: the timeout is in, the overloaded
  // one is not.
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probe_duration_seconds_count"), "1") << metrics;
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probe_duration_seconds_bucket{le=\"+Inf\"}"), "1");
  // At least its bound, in seconds.
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_probe_duration_seconds_bucket{le=\"0.05\"}"), "0");
  // The lower limit is the bound of 0.1 s. The upper one is wide enough for a slow machine, yet
  // catches milliseconds taken for seconds, where the sum would be 100 or more.
  const double sum = std::stod(Sample(metrics, "tolvimark_exporter_probe_duration_seconds_sum"));
  EXPECT_GE(sum, 0.1);
  EXPECT_LT(sum, 100);
}

namespace {

// The descriptors open in this process, each tried in turn.
int OpenDescriptors() {
  rlimit limit{};
  EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  // The limit may be huge or infinite; the cap of 65536 keeps the loop short. It is applied before
  // the cast, which would not hold such a value. A descriptor above the cap would not be counted.
  const int highest = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 16));
  int open = 0;
  // F_GETFD changes nothing and gives -1 for a number that is not open.
  for (int fd = 0; fd < highest; ++fd) open += fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  return open;
}

// The CPU time of this process so far: user and system time.
std::pair<double, double> CpuSeconds() {
  rusage usage{};
  EXPECT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

}  // namespace

// The process's figures as they are, for this test's own process.
TEST_F(EndpointsTest, TheProcessMetricsArePlausible) {
  Exporter& exporter = Make();
  // User and system time both, more than the clock ticks /proc counts in
  // could hide: the calls themselves spend them.
  for (auto cpu = CpuSeconds(); cpu.first < 0.05 || cpu.second < 0.05;) cpu = CpuSeconds();
  // From here on the order matters: CPU time, descriptors, metrics, CPU time again. A file opened
  // between the count and the metrics would upset the comparison of the two.
  const auto [userBefore, systemBefore] = CpuSeconds();
  const int open = OpenDescriptors();
  const std::string metrics = exporter.Metrics().body;
  const auto [userAfter, systemAfter] = CpuSeconds();
  // Turns one sample into a number. A missing one fails the test here and gives -1, because
  // std::stod would throw on "(none)".
  const auto Value = [&](const char* family) {
    const std::string sample = Sample(metrics, family);
    EXPECT_NE(sample, "(none)") << family;
    return sample == "(none)" ? -1.0 : std::stod(sample);
  };
  EXPECT_NE(metrics.find("\n# TYPE process_resident_memory_bytes gauge\nprocess_resident_memory_bytes "),
            std::string::npos);
  const double resident = Value("process_resident_memory_bytes");
  // From 1 MiB to 1 GiB: wide on purpose, but a figure left in pages or kilobytes is likely to
  // fall below it.
  EXPECT_GE(resident, 1 << 20);
  EXPECT_LE(resident, 1 << 30);
  EXPECT_GE(Value("process_virtual_memory_bytes"), resident);
  // Standard input, output and error at the least, a check on the count itself.
  EXPECT_GE(open, 3);
  // Equal, not just close: a descriptor opened only to take the figure must not be part of it.
  EXPECT_EQ(Value("process_open_fds"), open);
  EXPECT_GE(Value("process_max_fds"), open);
  // /proc counts whole clock ticks (a hundredth), for user and system time each.
  const double cpu = Value("process_cpu_seconds_total");
  // Each of the two times is cut to whole hundredths and may lose almost 0.01 s, together under
  // 0.02; 0.025 leaves a little room. Cutting never adds, so the upper limit needs only 0.005.
  EXPECT_GE(cpu, userBefore + systemBefore - 0.025);
  EXPECT_LE(cpu, userAfter + systemAfter + 0.005);
  // Started a moment ago: the boot time is whole seconds.
  const double now =
      std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  const double started = Value("process_start_time_seconds");
  // Two seconds of room ahead, since a start worked out from a rounded boot time can land slightly
  // after the clock's now.
  EXPECT_LE(started, now + 2);
  EXPECT_GE(started, now - 3600);
}

// Checks what the first reload in Make() leaves behind: an error line for the profile that does
// not load, and a mere warning for the file whose name has a space.
TEST_F(EndpointsTest, AProfileThatDoesNotLoadIsLeftOutAndLogged) {
  Exporter& exporter = Make();
  EXPECT_NE(Log().find("level=error msg=\"profile left out\" module=broken "
                       "reason=\"Error 1007: Profile Parameters invalid...\"\n"),
            std::string::npos)
      << Log();
  EXPECT_NE(Log().find("level=warn msg=\"profile skipped\" file=\"my line.prf\""), std::string::npos);
  std::string metrics = exporter.Metrics().body;
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_config_last_reload_successful"), "0");
  // Zero because no reload has succeeded yet; a partly failed one does not set the time.
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_config_last_reload_success_timestamp_seconds"), "0");
}

// The first reload, in Make(), failed on broken.prf; the second finds the file complete. The
// skipped "my line.prf" is still there, so a skipped file does not make a reload fail.
TEST_F(EndpointsTest, AMendedProfileLoadsAtTheNextReload) {
  Exporter& exporter = Make();
  // The load succeeds, and the page lists it.
  box_.Write("broken.prf", std::string(kBroken) + "SPS-Slot...: 2\n");
  EXPECT_EQ(exporter.Reload(), "");
  const std::string metrics = exporter.Metrics().body;
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_config_last_reload_successful"), "1");
  EXPECT_NE(Sample(metrics, "tolvimark_exporter_config_last_reload_success_timestamp_seconds"), "0");
  // Line3, Oven and now the module named broken.
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_modules"), "3");
  EXPECT_NE(exporter.Page().body.find("<a href=\"probe?module=broken\">"), std::string::npos);
}

// Two ways for a module to go: its file no longer loads, or its file is no longer there. Both
// answer as unknown afterwards, while the module called broken, mended at the start, keeps
// running.
TEST_F(EndpointsTest, AReloadLeavesBrokenAndRemovedProfilesOutAndKeepsTheOthers) {
  Exporter& exporter = Make();
  box_.Write("broken.prf", std::string(kBroken) + "SPS-Slot...: 2\n");
  ASSERT_EQ(exporter.Reload(), "");
  // Oven broken and Line3 gone: Oven is left out, the mended one stays.
  box_.Write("Oven.prf", "IP-Addr....: 192.0.2.9\nSPS-Rack...: 0\nSPS-Slot...: 99\n");
  std::filesystem::remove(box_.Dir() / "Line3.prf");
  // Names Oven alone: a file that was removed is not an error. Slot 99 gives the same Error 1007
  // as no slot at all.
  EXPECT_EQ(exporter.Reload(), "module \"Oven\" left out: Error 1007: Profile Parameters invalid...\n");
  EXPECT_EQ(Probe({{"module", "Oven"}}).body, "unknown module \"Oven\"\n");
  EXPECT_EQ(Probe({{"module", "Line3"}}).body, "unknown module \"Line3\"\n");
  EXPECT_EQ(Probe({{"module", "broken"}}).status, 200);
  const std::string metrics = exporter.Metrics().body;
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_config_last_reload_successful"), "0");
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_modules"), "1");
}

TEST_F(EndpointsTest, AReloadOfAFolderThatWentAwayKeepsTheModules) {
  // A folder of its own below the sandbox, so that the test can delete it whole.
  flags_.profilesDirectory = box_.DirText() + "/profiles";
  std::filesystem::create_directory(flags_.profilesDirectory);
  box_.Write("profiles/Line3.prf", kLine3);
  box_.Write("profiles/Oven.prf", kLine3);
  Exporter& exporter = Make();
  ASSERT_EQ(Sample(exporter.Metrics().body, "tolvimark_exporter_modules"), "2");

  std::filesystem::remove_all(flags_.profilesDirectory);
  // In a folder that can be read, a file that is gone takes its module with it; a folder that
  // cannot be read takes none, so both modules stay and Oven still answers below.
  EXPECT_NE(exporter.Reload().find("cannot read the profiles folder"), std::string::npos);
  const std::string metrics = exporter.Metrics().body;
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_config_last_reload_successful"), "0");
  EXPECT_EQ(Sample(metrics, "tolvimark_exporter_modules"), "2");
  EXPECT_EQ(Probe({{"module", "Oven"}}).status, 200);
}

TEST_F(EndpointsTest, ThePageEscapesAProfilesAddressAndTheFolderName) {
  box_.Write("Odd.prf", std::string(kLine3).replace(kLine3.find("192.0.2.7"), 9, "plc<1>&\"2\""));
  EXPECT_NE(Make().Page().body.find("<tr><td>Odd</td><td>plc&lt;1&gt;&amp;&quot;2&quot;:1102</td>"),
            std::string::npos)
      << exporter_->Page().body;

  flags_.profilesDirectory = box_.DirText() + "/<b>&\"x\"";
  std::filesystem::create_directory(flags_.profilesDirectory);
  // A second exporter, over an empty folder this time. Its reload returns "", so a folder without
  // profiles is a success, and the page names the folder instead of a table.
  Exporter empty(flags_, logger_, [](const ProbeOrder&) { return RunOutcome{}; });
  EXPECT_EQ(empty.Reload(), "");
  EXPECT_NE(empty.Page().body.find("<p>No profile loaded from " + box_.DirText() +
                                   "/&lt;b&gt;&amp;&quot;x&quot;.</p>"),
            std::string::npos)
      << empty.Page().body;
}

TEST_F(EndpointsTest, AProfilesFolderThatWentAwayIsReported) {
  // A folder that went away keeps the modules there were.
  flags_.profilesDirectory = box_.DirText() + "/gone";
  Exporter elsewhere(flags_, logger_, [](const ProbeOrder&) { return RunOutcome{}; });
  EXPECT_NE(elsewhere.Reload().find("cannot read the profiles folder"), std::string::npos);
  EXPECT_NE(elsewhere.Page().body.find("No profile loaded"), std::string::npos);
}

// Each duration in the buckets whose bound it does not pass, a duration on a
// bound in that bound's bucket: the buckets as the count of durations up to
// their bound, never fewer from one to the next, +Inf all of them as _count.
TEST(ExporterHistogram, EachBucketCountsTheDurationsUpToItsBound) {
  // One duration below the bounds and two above the last. With each of the nine bounds and the
  // next double after it, that makes 3 + 2 * 9 = 21. The pairs tell "up to" from "below": 0.05
  // belongs in le="0.05", the double after it only in le="0.1".
  std::vector<double> durations = {0, 31, 3600};
  for (const double bound : kDurationBuckets) {
    durations.push_back(bound);
    durations.push_back(std::nextafter(bound, 1e9));
  }
  ExporterMetrics metrics;
  double sum = 0;
  for (const double seconds : durations) {
    metrics.CountProbe("Line3", ProbeResult::Success, seconds);
    sum += seconds;
  }
  metrics.CountProbe("Line3", ProbeResult::Overloaded, std::nullopt);  // never ran: no duration
  const std::string text = metrics.Text(0);

  // The raw string needs its own delimiter, re, because the pattern itself contains a bracket
  // followed by a quote, which would end a plain one.
  const std::regex kBucket(
      R"re(tolvimark_exporter_probe_duration_seconds_bucket\{le="([^"]+)"\} ([0-9]+)\n)re");
  std::vector<std::string> bounds;
  unsigned long long previous = 0;
  for (auto bucket = std::sregex_iterator(text.begin(), text.end(), kBucket);
       bucket != std::sregex_iterator(); ++bucket) {
    const std::string le = (*bucket)[1];
    const unsigned long long count = std::stoull((*bucket)[2]);
    bounds.push_back(le);
    const double bound = le == "+Inf" ? HUGE_VAL : std::stod(le);
    // Worked out afresh from the list: 2 for le="0.05" (0 and 0.05), 4 for le="0.1", 18 for
    // le="30" and 21 for le="+Inf".
    const auto upToBound =
        std::count_if(durations.begin(), durations.end(), [&](double d) { return d <= bound; });
    EXPECT_EQ(count, static_cast<unsigned long long>(upToBound)) << "le=" << le;
    EXPECT_GE(count, previous) << "le=" << le;
    previous = count;
  }
  // Fixes the labels as text and in order, and also makes sure the loop above saw every bucket;
  // with no match at all it would have checked nothing.
  EXPECT_EQ(bounds,
            (std::vector<std::string>{"0.05", "0.1", "0.25", "0.5", "1", "2.5", "5", "10", "30", "+Inf"}));
  EXPECT_EQ(Sample(text, "tolvimark_exporter_probe_duration_seconds_count"),
            std::to_string(durations.size()));
  EXPECT_EQ(Sample(text, "tolvimark_exporter_probe_duration_seconds_bucket{le=\"+Inf\"}"),
            std::to_string(durations.size()));
  // sum was added up in the same order as the probes were counted, so the printed value must agree
  // to within a few units in the last place, which takes enough digits in the text.
  EXPECT_DOUBLE_EQ(std::stod(Sample(text, "tolvimark_exporter_probe_duration_seconds_sum")), sum);
  EXPECT_EQ(Sample(text, "tolvimark_exporter_probes_total{module=\"Line3\",result=\"success\"}"),
            std::to_string(durations.size()));
}

namespace {

// Two sets, one a module's default; their passwords must show nowhere.
constexpr std::string_view kAuthFile =
    "auths:\n  line3:\n    password: pw4711\n  oven:\n    password_file: oven.pw\nmodules:\n  Oven: oven\n";
// n3w-pw comes in only when a test rewrites auth.yml. A new password in these tests belongs in
// this list, or the searches for leaks pass it by.
constexpr const char* kSecrets[] = {"pw4711", "ov3n-pw", "n3w-pw"};

}  // namespace

TEST_F(EndpointsTest, AnAuthSetsPasswordReachesTheRunInPlaceOfTheProfiles) {
  // Both files stand in the sandbox: the password_file in auth.yml is a bare name, found next to
  // auth.yml. The newline that ends oven.pw must not become part of the password.
  box_.Write("auth.yml", kAuthFile);
  box_.Write("oven.pw", "ov3n-pw\n");
  flags_.authFile = box_.DirText() + "/auth.yml";
  Make();
  const struct {
    std::map<std::string, std::string> parameters;
    std::optional<std::string> password;  // what the run is handed
  } cases[] = {
      {{{"module", "Line3"}}, std::nullopt},  // the profile's own, if any
      {{{"module", "Line3"}, {"auth", "line3"}}, "pw4711"},
      {{{"module", "Oven"}}, "ov3n-pw"},  // the module's default
      {{{"module", "Oven"}, {"auth", "line3"}}, "pw4711"},
  };
  // Each probe must succeed for orders_[i] to belong to cases[i] below.
  for (const auto& c : cases) ASSERT_EQ(Probe(c.parameters).status, 200);
  ASSERT_EQ(orders_.size(), std::size(cases));
  for (std::size_t i = 0; i < orders_.size(); ++i) EXPECT_EQ(orders_[i].password, cases[i].password) << i;

  // A name that is well formed but not there is unknown, any other is invalid. An empty auth is
  // refused too, and does not fall back to Oven's default set.
  const struct {
    std::string auth;
    const char* answer;
  } refused[] = {
      {"nope", "unknown auth \"nope\"\n"},
      {"../oven", "invalid auth \"../oven\"\n"},
      {"", "invalid auth \"\"\n"},
      {"line3\n", "invalid auth \"line3\\x0a\"\n"},
  };
  for (const auto& r : refused) {
    const Answer answer = Probe({{"module", "Oven"}, {"auth", r.auth}});
    EXPECT_EQ(answer.status, 400) << r.answer;
    EXPECT_EQ(answer.body, r.answer);
  }
  EXPECT_EQ(orders_.size(), std::size(cases)) << "a refused auth ran";
  // The module was found before the auth failed, so the four refusals count under Oven and not
  // under the empty label.
  EXPECT_EQ(Sample(exporter_->Metrics().body,
                   "tolvimark_exporter_probes_total{module=\"Oven\",result=\"bad_request\"}"),
            "4");
  for (const char* secret : kSecrets) EXPECT_EQ(Log().find(secret), std::string::npos) << Log();
}

TEST_F(EndpointsTest, AnAuthFileThatNoLongerReadsKeepsTheLastGoodSets) {
  // Mended first, so that from here on the auth file alone decides whether a reload succeeds.
  box_.Write("broken.prf", std::string(kBroken) + "SPS-Slot...: 2\n");
  box_.Write("auth.yml", kAuthFile);
  box_.Write("oven.pw", "ov3n-pw\n");
  flags_.authFile = box_.DirText() + "/auth.yml";
  Exporter& exporter = Make();
  EXPECT_NE(Log().find("level=info msg=\"auth sets loaded\" sets=2 file="), std::string::npos) << Log();
  const std::string metrics = exporter.Metrics().body;
  ASSERT_EQ(Sample(metrics, "tolvimark_exporter_config_last_reload_successful"), "1");

  // The password file gone, then a set of an unknown key: each reload keeps the sets there were.
  std::filesystem::remove(box_.Dir() / "oven.pw");
  const std::string path = box_.DirText() + "/auth.yml";
  // The set line3 could still be read, but the sets are replaced together or not at all. The
  // message names the key and the resolved path.
  EXPECT_EQ(exporter.Reload(), "auth file not read, the last good auth sets kept: " + path +
                                   ": auths.oven.password_file: cannot read the file " + box_.DirText() +
                                   "/oven.pw\n");
  // The key is misspelt on purpose. The error shows the key and its line, but not the value beside
  // it, which the search at the end confirms.
  box_.Write("auth.yml", "auths:\n  line3:\n    pasword: n3w-pw\n");
  EXPECT_EQ(exporter.Reload(),
            "auth file not read, the last good auth sets kept: " + path +
                ": unknown key auths.line3.pasword (line 3) (known: password, password_file, opcua_user, "
                "opcua_password, opcua_password_file)\n");
  EXPECT_NE(Log().find("level=error msg=\"auth file not read, the last good auth sets kept\" reason="),
            std::string::npos)
      << Log();
  EXPECT_EQ(Sample(exporter.Metrics().body, "tolvimark_exporter_config_last_reload_successful"), "0");
  EXPECT_EQ(Sample(exporter.Metrics().body, "tolvimark_exporter_modules"), "3")
      << "the profiles loaded all the same";
  // Runs after two failed reloads, to show through orders_[0] and orders_[1] that both old
  // passwords and Oven's default are still in force.
  ASSERT_EQ(Probe({{"module", "Oven"}}).status, 200);
  ASSERT_EQ(Probe({{"module", "Line3"}, {"auth", "line3"}}).status, 200);

  // Mended, with a new password and no default any more.
  box_.Write("auth.yml", "auths:\n  line3:\n    password: n3w-pw\n");
  EXPECT_EQ(exporter.Reload(), "");
  EXPECT_EQ(Sample(exporter.Metrics().body, "tolvimark_exporter_config_last_reload_successful"), "1");
  // Oven has no default set any more, so it runs without a password of its own (orders_[2]) and is
  // not refused.
  ASSERT_EQ(Probe({{"module", "Oven"}}).status, 200);
  ASSERT_EQ(Probe({{"module", "Line3"}, {"auth", "line3"}}).status, 200);
  EXPECT_EQ(Probe({{"module", "Line3"}, {"auth", "oven"}}).body, "unknown auth \"oven\"\n");
  // Two probes before the mended file and two after it; the one with the unknown auth left no
  // order.
  ASSERT_EQ(orders_.size(), 4u);
  EXPECT_EQ(orders_[0].password, "ov3n-pw");
  EXPECT_EQ(orders_[1].password, "pw4711");
  EXPECT_EQ(orders_[2].password, std::nullopt);
  EXPECT_EQ(orders_[3].password, "n3w-pw");
  for (const char* secret : kSecrets) EXPECT_EQ(Log().find(secret), std::string::npos) << Log();
}

// The last probes, bounded, on /logs; the selection is the client's text,
// escaped on the page.
TEST_F(EndpointsTest, TheLastProbesAndTheirLogs) {
  box_.Write("auth.yml", kAuthFile);
  box_.Write("oven.pw", "ov3n-pw\n");
  flags_.authFile = box_.DirText() + "/auth.yml";
  // Three probes run below, so the limit of 2 makes the first drop out of the history.
  flags_.historyLimit = 2;
  Make();
  // The same kind of lookup as in Probe(), with an absent parameter told apart from an empty one.
  const auto Logs = [&](const std::map<std::string, std::string>& parameters) {
    return exporter_->Logs([&](const std::string& name) -> std::optional<std::string> {
      const auto p = parameters.find(name);
      return p == parameters.end() ? std::nullopt : std::optional<std::string>(p->second);
    });
  };
  EXPECT_EQ(Logs({}).body.find("<table>"), std::string::npos) << "no probe yet";
  EXPECT_EQ(Probe({{"module", "Line3"}}).status, 200);  // 1
  // Reported as a success although the module is Oven, because the target replaces the address at
  // which the fake run fails. The selection is markup, to be escaped on the page.
  EXPECT_EQ(Probe({{"module", "Oven"}, {"target", "10.0.0.5:1102"}, {"select", "<b>&\"Z1\""}}).status,
            200);                                                                            // 2
  EXPECT_EQ(Probe({{"module", "Line3"}, {"select", "Z1"}, {"auth", "line3"}}).status, 200);  // 3
  EXPECT_EQ(Probe({{"module", "nope"}}).status, 400);  // not a probe that ran: not kept
  // With a history to fill, each run is asked to keep its trace, even though none of these probes
  // asked for debugging.
  for (const ProbeOrder& order : orders_) EXPECT_TRUE(order.keepTrace);

  const Answer page = Logs({});
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.contentType, "text/html; charset=utf-8");
  EXPECT_NE(
      page.body.find(
          "<td>Oven</td><td>10.0.0.5:1102</td><td>10.0.0.5:1102</td><td>&lt;b&gt;&amp;&quot;Z1&quot;</td>"
          "<td>oven</td><td>success</td><td>"),
      std::string::npos)
      << page.body;
  EXPECT_EQ(page.body.find("<b>"), std::string::npos) << page.body;
  EXPECT_NE(page.body.find("<a href=\"logs?id=3\">"), std::string::npos) << page.body;
  EXPECT_LT(page.body.find("logs?id=3"), page.body.find("logs?id=2")) << "newest first";
  // The closing quote in the search keeps it to id 1 alone, not a longer id that starts with 1.
  EXPECT_EQ(page.body.find("logs?id=1\""), std::string::npos) << "beyond the limit of 2:\n" << page.body;

  const Answer third = Logs({{"id", "3"}});
  EXPECT_EQ(third.status, 200);
  EXPECT_EQ(third.contentType, "text/plain; charset=utf-8");
  EXPECT_TRUE(third.body.starts_with("id: 3\ntime: ")) << third.body;
  EXPECT_NE(
      third.body.find("\nmodule: Line3\ntarget: (the profile's own PLC)\nplc: 192.0.2.7:1102\nselect: Z1\n"
                      "auth: line3\nbound: 10s\nresult: success\nduration: "),
      std::string::npos)
      << third.body;
  // The run's trace ends in \r\n and is shown here with a plain newline.
  EXPECT_TRUE(third.body.ends_with("s\n\ntrace of Z1\n")) << third.body;
  // A record can be asked for by id or by module and target; both ways must give the same text.
  // With the module alone, Line3 gives probe 3, since probe 1 has dropped out.
  EXPECT_EQ(Logs({{"module", "Oven"}, {"target", "10.0.0.5:1102"}}).body, Logs({{"id", "2"}}).body);
  EXPECT_EQ(Logs({{"module", "Line3"}}).body, third.body);
  // An id that is a number but no longer kept is a 404, as is a module and target without a probe.
  // An id that is no number, or empty, is a 400.
  const struct {
    std::map<std::string, std::string> parameters;
    int status;
    const char* body;
  } missing[] = {
      {{{"id", "1"}}, 404, "no probe 1: the history keeps the last 2 probes\n"},
      {{{"id", "x1"}}, 400, "invalid id \"x1\"\n"},
      {{{"id", ""}}, 400, "invalid id \"\"\n"},
      {{{"module", "Oven"}, {"target", "10.0.0.6"}},
       404,
       "no probe of module \"Oven\" and target \"10.0.0.6\": the history keeps the last 2 probes\n"},
  };
  for (const auto& m : missing) {
    const Answer answer = Logs(m.parameters);
    EXPECT_EQ(answer.status, m.status) << m.body;
    EXPECT_EQ(answer.body, m.body);
  }
  EXPECT_NE(exporter_->Page().body.find("<a href=\"logs\">"), std::string::npos);
  for (const std::string& text : {page.body, third.body, Logs({{"id", "2"}}).body, exporter_->Page().body})
    for (const char* secret : kSecrets) EXPECT_EQ(text.find(secret), std::string::npos) << text;
}

TEST_F(EndpointsTest, WithoutAHistoryNoTraceIsAskedFor) {
  // A limit of 0 turns the history off, so a run is spared the keeping of a trace nobody could ask
  // for.
  flags_.historyLimit = 0;
  Make();
  EXPECT_EQ(Probe({{"module", "Line3"}}).status, 200);
  ASSERT_EQ(orders_.size(), 1u);
  EXPECT_FALSE(orders_[0].keepTrace);
  // Kept probes are numbered from 1, so 0 is free to stand for a probe that is not in the history.
  EXPECT_EQ(orders_[0].historyId, 0u);
  EXPECT_NE(exporter_->Logs([](const std::string&) { return std::nullopt; }).body.find("No probe yet"),
            std::string::npos);
}

// /config: YAML that reads back as the exporter holds it, the sets' names
// and never what they hold.
TEST_F(EndpointsTest, TheConfigurationWithTheAuthSetsNamesOnly) {
  box_.Write("auth.yml", kAuthFile);
  box_.Write("oven.pw", "ov3n-pw\n");
  flags_.authFile = box_.DirText() + "/auth.yml";
  // The quotes, the # and the colon with a space would each break or change the value in
  // carelessly quoted YAML; it must read back unchanged.
  flags_.webConfigFile = "/etc/tolvimark/web \"#1\": x.yml";  // shown, not read here
  flags_.probeTimeout = std::chrono::milliseconds(2500);
  Exporter& exporter = Make();
  const Answer config = exporter.Config();
  EXPECT_EQ(config.status, 200);
  EXPECT_EQ(config.contentType, "text/plain; charset=utf-8");
  for (const char* secret : kSecrets) EXPECT_EQ(config.body.find(secret), std::string::npos) << config.body;
  const YAML::Node yaml = YAML::Load(config.body);
  EXPECT_EQ(yaml["flags"]["web.config.file"].as<std::string>(), flags_.webConfigFile);
  EXPECT_EQ(yaml["flags"]["config.auth"].as<std::string>(), flags_.authFile);
  EXPECT_EQ(yaml["flags"]["config.profiles"].as<std::string>(), box_.DirText());
  EXPECT_EQ(yaml["flags"]["probe.timeout"].as<std::string>(), "2500ms");
  EXPECT_EQ(yaml["flags"]["history.limit"].as<std::string>(), "100");
  // Ties the page to FlagValues(): a flag it lists must appear here too, without this test naming
  // every one.
  EXPECT_EQ(yaml["flags"].size(), FlagValues(flags_).size());
  EXPECT_EQ(yaml["modules"].size(), 2u);
  EXPECT_EQ(yaml["modules"]["Line3"]["plc"].as<std::string>(), "192.0.2.7:1102");
  // A key that is not there gives a node that tests as false: Line3 has no default set, so it
  // shows none.
  EXPECT_FALSE(yaml["modules"]["Line3"]["auth"]);
  EXPECT_EQ(yaml["modules"]["Oven"]["auth"].as<std::string>(), "oven");
  // A plain list of names, so there is no place in it for a password or for the file one comes
  // from.
  EXPECT_EQ(yaml["auths"].as<std::vector<std::string>>(), (std::vector<std::string>{"line3", "oven"}));
  EXPECT_NE(exporter.Page().body.find("<a href=\"config\">"), std::string::npos);
}

namespace {

// A fixed time in milliseconds since the epoch, so that the lines can be compared whole:
// 2027-01-04T13:00:00.123Z, the last three digits being the milliseconds.
const auto kLogTime = std::chrono::system_clock::time_point(std::chrono::milliseconds(1799067600123));

}  // namespace

// Quotes appear only where needed: the message has a space and gets them, the address with its
// colons and dots does not.
TEST(ExporterLog, LogfmtLine) {
  EXPECT_EQ(LogLine(LogFormat::Logfmt, kLogTime, LogLevel::Warn, "authentication failed",
                    {{"user", "prometheus"}, {"remote", "127.0.0.1:40000"}}),
            "ts=2027-01-04T13:00:00.123Z level=warn msg=\"authentication failed\" user=prometheus "
            "remote=127.0.0.1:40000\n");
}

// A plain value stays bare, while an empty one needs quotes to be seen at all. Inside quotes the
// quote and the backslash get a backslash and a newline becomes \n, so an entry stays on one line.
TEST(ExporterLog, LogfmtValuesQuotedAndEscapedWhereTheyMustBe) {
  EXPECT_EQ(
      LogLine(LogFormat::Logfmt, kLogTime, LogLevel::Error, "profile left out",
              {{"module", "a"}, {"reason", "say \"x\"=1"}, {"user", ""}, {"path", "C:\\x\n"}}),
      "ts=2027-01-04T13:00:00.123Z level=error msg=\"profile left out\" module=a reason=\"say \\\"x\\\"=1\" "
      "user=\"\" path=\"C:\\\\x\\n\"\n");
}

TEST(ExporterLog, JsonLine) {
  EXPECT_EQ(
      LogLine(LogFormat::Json, kLogTime, LogLevel::Info, "listening",
              {{"address", ":9753"}, {"x", "\"\x01"}}),
      "{\"ts\":\"2027-01-04T13:00:00.123Z\",\"level\":\"info\",\"msg\":\"listening\",\"address\":\":9753\","
      "\"x\":\"\\\"\\u0001\"}\n");
}

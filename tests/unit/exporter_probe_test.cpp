// exporter_probe_test.cpp -- what a /probe request names (module, target,
// selection, bound) and how probes wait: one run per PLC at a time, at most
// so many runs at once and so many probes waiting (the rest refused at once),
// an answer by the bound while the run goes on. The runs are the test's own,
// held and let go through condition variables: no PLC, and nothing depends on
// how fast anything is.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "exporter/modules.h"
#include "exporter/probe_request.h"
#include "exporter/prober.h"
#include "support/documents.h"

using namespace tolvimark;

using namespace exporter;
using std::chrono::milliseconds;
using testing_support::GaugeHead;

TEST(ProbeRequest, ModuleNames) {
  for (const char* name : {"Line3", "oven_1500", "hall-b.line.3", "A", "0"})
    EXPECT_TRUE(IsModuleName(name)) << name;
  for (const char* name :
       {"", ".hidden", "..", "../x", "a/b", "a\\b", "line 3", "Line3.prf\n", "ä", "a:b", "x%2F"}) {
    EXPECT_FALSE(IsModuleName(name)) << name;
  }
}

TEST(ProbeRequest, ATargetIsAnIpv4AddressOrHostNameAndAPort) {
  const struct {
    const char* text;
    const char* host;  // nullptr: refused with `why`
    int port;          // 0: none given
    const char* why;
  } cases[] = {
      {"192.168.0.10", "192.168.0.10", 0, nullptr},
      {"192.168.0.10:1102", "192.168.0.10", 1102, nullptr},
      {"plc-7.hall.example", "plc-7.hall.example", 0, nullptr},
      {"plc7:102", "plc7", 102, nullptr},
      {"", nullptr, 0, "empty"},
      {"1.2.3", nullptr, 0, "not an IPv4 address or host name"},
      {"1.2.3.256", nullptr, 0, "not an IPv4 address or host name"},
      {"1.2.3.4.5", nullptr, 0, "not an IPv4 address or host name"},
      {"plc..hall", nullptr, 0, "not an IPv4 address or host name"},
      {"plc/7", nullptr, 0, "not an IPv4 address or host name"},
      {"plc 7", nullptr, 0, "not an IPv4 address or host name"},
      {"10.0.0.1:0", nullptr, 0, "the port is not a number from 1 to 65535"},
      {"10.0.0.1:65536", nullptr, 0, "the port is not a number from 1 to 65535"},
      {"10.0.0.1:", nullptr, 0, "the port is not a number from 1 to 65535"},
      {"10.0.0.1:1o2", nullptr, 0, "the port is not a number from 1 to 65535"},
      {":102", nullptr, 0, "no host before the port"},
      {"[::1]:102", nullptr, 0, "not an IPv4 address or host name (the PLCs speak IPv4)"},
      {"fe80::1", nullptr, 0, "not an IPv4 address or host name (the PLCs speak IPv4)"},
  };
  for (const auto& c : cases) {
    const std::variant<TargetText, std::string> target = ParseTarget(c.text);
    if (c.host == nullptr) {
      ASSERT_TRUE(std::holds_alternative<std::string>(target)) << c.text;
      EXPECT_EQ(std::get<std::string>(target), c.why) << c.text;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<TargetText>(target)) << c.text;
    EXPECT_EQ(std::get<TargetText>(target).host, c.host) << c.text;
    EXPECT_EQ(std::get<TargetText>(target).port.value_or(0), c.port) << c.text;
  }
}

TEST(ProbeRequest, ATargetNameResolvesToItsIpv4Address) {
  EXPECT_EQ(std::get<0>(ResolveIpv4("10.1.2.3")), "10.1.2.3");
  EXPECT_EQ(std::get<0>(ResolveIpv4("localhost")), "127.0.0.1");
  EXPECT_EQ(ResolveIpv4("no-such-plc.invalid").index(), 1u);
}

// By a deadline: an address needs no lookup; a name is looked up only while
// there is time left. (A resolver that never answers: tests/exporter.)
TEST(ProbeRequest, ATargetNameResolvesByTheDeadline) {
  const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  const auto over = std::chrono::steady_clock::now() - milliseconds(1);
  const auto address = ResolveIpv4By("localhost", later);
  ASSERT_TRUE(address);
  EXPECT_EQ(std::get<0>(*address), "127.0.0.1");
  const auto unknown = ResolveIpv4By("no-such-plc.invalid", later);
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->index(), 1u);
  const auto numeric = ResolveIpv4By("10.1.2.3", over);
  ASSERT_TRUE(numeric);
  EXPECT_EQ(std::get<0>(*numeric), "10.1.2.3");
  EXPECT_FALSE(ResolveIpv4By("localhost", over));
}

TEST(ProbeRequest, ASelectionOfUpTo99CharactersIsTaken) {
  EXPECT_EQ(SelectProblem("All"), std::nullopt);
  EXPECT_EQ(SelectProblem(""), std::nullopt);  // Slct= with nothing: a connection check
  EXPECT_EQ(SelectProblem(std::string(99, 'Z')), std::nullopt);
}

TEST(ProbeRequest, ASelectionLongerThan99CharactersIsRefused) {
  EXPECT_EQ(SelectProblem(std::string(100, 'Z')), "longer than 99 characters");
}

TEST(ProbeRequest, ASelectionWithAControlCharacterIsRefused) {
  EXPECT_EQ(SelectProblem("Z1\tZ2"), "a control character");
  EXPECT_EQ(SelectProblem("Z1\x7f"), "a control character");
}

TEST(ProbeRequest, ASelectionWithABlankOrACommaIsRefused) {
  // The sensor's command line would end the selection there.
  EXPECT_EQ(SelectProblem("Z1 Z2"), "a blank or a comma, which would end the selection");
  EXPECT_EQ(SelectProblem("Z1,Z2"), "a blank or a comma, which would end the selection");
}

TEST(ProbeRequest, BoundFromTheScrapeTimeout) {
  const milliseconds timeout(10000);
  const milliseconds offset(500);
  const struct {
    std::optional<std::string> header;
    long long bound;
  } cases[] = {
      {std::nullopt, 10000}, {"10", 9500},  {"2.5", 2000},   {"0.55", 100},  // never below 0.1 s
      {"0.6", 100},          {"0.75", 250}, {"soon", 10000},                 // no number: the flag's
      {"", 10000},           {"-3", 100},   {"1e9", 30000},                  // the cap's default at most
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProbeBound(c.header, timeout, offset), milliseconds(c.bound)) << c.header.value_or("(none)");
  }
  EXPECT_EQ(ProbeBound(std::nullopt, milliseconds(50), offset), milliseconds(100));
}

// --probe.max-timeout caps what the header asks for, after the offset; the
// bound without the header is --probe.timeout's, whatever the cap.
TEST(ProbeRequest, TheScrapeTimeoutCappedByTheLongestBound) {
  const milliseconds timeout(10000);
  const milliseconds offset(500);
  const struct {
    std::optional<std::string> header;
    long long longest;
    long long bound;
  } cases[] = {
      {"3600", 2000, 2000}, {"1e300", 2000, 2000},       {"inf", 2000, 10000},  // not finite: no number
      {"2.5", 2000, 2000},  {"2.4", 2000, 1900},         {"2.6", 2000, 2000},
      {"10", 60000, 9500},  {std::nullopt, 2000, 10000}, {"3600", 50, 100},  // the floor stays
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProbeBound(c.header, timeout, offset, milliseconds(c.longest)), milliseconds(c.bound))
        << c.header.value_or("(none)") << " capped at " << c.longest;
  }
}

TEST(ProbeRequest, ConnectionWaitsFitTheBound) {
  // Two attempts and the 2 s pause between them take half of the bound at most.
  EXPECT_EQ(ConnectionWaitMs(milliseconds(9500), 0), 1875);
  EXPECT_EQ(ConnectionWaitMs(milliseconds(9500), 500), 500);  // the profile's own, shorter
  EXPECT_EQ(ConnectionWaitMs(milliseconds(9500), 5000), 1875);
  EXPECT_EQ(ConnectionWaitMs(milliseconds(1000), 0), 100);       // SPS-Timeout's least
  EXPECT_EQ(ConnectionWaitMs(milliseconds(3600000), 0), 60000);  // and its most
}

TEST(ProbeRequest, SecondsWrittenWithTheDecimalsTheyNeed) {
  EXPECT_EQ(SecondsText(milliseconds(9500)), "9.5");
  EXPECT_EQ(SecondsText(milliseconds(10000)), "10");
  EXPECT_EQ(SecondsText(milliseconds(250)), "0.25");
  EXPECT_EQ(SecondsText(milliseconds(1001)), "1.001");
}

TEST(ProbeDocuments, ATimeoutIsUpZeroWithItsError) {
  EXPECT_EQ(TimeoutDocument("All", milliseconds(9500)),
            GaugeHead("tolvimark_up") + "tolvimark_up{select=\"All\"} 0\n" + GaugeHead("tolvimark_errors") +
                "tolvimark_errors{select=\"All\"} 1\n" + GaugeHead("tolvimark_error_info") +
                "tolvimark_error_info{select=\"All\",text=\"Probe: ran out of time after 9.5 s\"} 1\n");
}

TEST(ProbeDocuments, ResultLabelsInSnakeCase) {
  EXPECT_EQ(ResultLabel(ProbeResult::PlcError), "plc_error");
  EXPECT_EQ(ResultLabel(ProbeResult::BadRequest), "bad_request");
  EXPECT_EQ(ResultLabel(ProbeResult::Overloaded), "overloaded");
}

namespace {

// The summary of a run that read its PLC and met no failure.
RunSummary CleanRun() {
  RunSummary summary;
  summary.connected = true;
  return summary;
}

}  // namespace

TEST(ProbeResult, SuccessOnlyWhenThePlcWasReadAndNothingFailed) {
  struct Case {
    const char* what;
    void (*change)(RunSummary&);
    ProbeResult expected;
  };
  const Case cases[] = {
      {"read, nothing failed", [](RunSummary&) {}, ProbeResult::Success},
      {"no connection", [](RunSummary& s) { s.connected = false; }, ProbeResult::PlcError},
      {"an item's error", [](RunSummary& s) { s.errors = {ErrorKind::ItemNotAvailable}; }, ProbeResult::PlcError},
      {"a problem of the line", [](RunSummary& s) { s.errors = {ErrorKind::ItemLine}; }, ProbeResult::PlcError},
      {"aborted", [](RunSummary& s) { s.aborted = true; }, ProbeResult::PlcError},
      {"the profile refused", [](RunSummary& s) { s.startupError = true; }, ProbeResult::PlcError},
      {"an unhandled failure", [](RunSummary& s) { s.failed = true; }, ProbeResult::PlcError},
  };
  for (const Case& c : cases) {
    RunSummary summary = CleanRun();
    c.change(summary);
    EXPECT_EQ(ResultOf(summary), c.expected) << c.what;
  }
}

namespace {

// Runs that each wait until the test lets them go, and tell who is in.
class HeldRuns {
 public:
  RunFunction Function() {
    return [this](const ProbeOrder& order) {
      std::unique_lock lock(mutex_);
      const std::string target = order.address + ":" + std::to_string(order.port);
      const int inside = ++inside_[target];
      mostAtOnce_ = std::max(mostAtOnce_, inside);
      entered_.push_back(order.address);
      changed_.notify_all();
      changed_.wait(lock, [&] { return released_.count(order.address) > 0 || releaseAll_; });
      --inside_[target];
      return RunOutcome{"tolvimark_up{select=\"" + order.select + "\"} 1\n",
                        "trace of " + order.address + "\n", CleanRun()};
    };
  }
  // Waits until `count` runs have begun.
  void AwaitEntered(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return entered_.size() >= count; });
  }
  void Release(const std::string& address) {
    const std::lock_guard lock(mutex_);
    released_.insert(address);
    changed_.notify_all();
  }
  void ReleaseAll() {
    const std::lock_guard lock(mutex_);
    releaseAll_ = true;
    changed_.notify_all();
  }
  std::size_t Entered() {
    const std::lock_guard lock(mutex_);
    return entered_.size();
  }
  int MostAtOnce() {
    const std::lock_guard lock(mutex_);
    return mostAtOnce_;
  }
  ~HeldRuns() { ReleaseAll(); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, int> inside_;
  int mostAtOnce_ = 0;
  std::vector<std::string> entered_;
  std::set<std::string> released_;
  bool releaseAll_ = false;
};

ProbeOrder Order(const std::string& address, milliseconds bound, std::string select = "All") {
  static const auto modules = [] {
    Module line3;
    line3.name = "Line3";
    return std::make_shared<const ModuleSet>(ModuleSet{{"Line3", line3}});
  }();
  ProbeOrder order;
  order.modules = modules;
  order.module = &modules->at("Line3");
  order.address = address;
  order.port = 102;
  order.select = std::move(select);
  order.bound = bound;
  return order;
}

constexpr milliseconds kLong(60000);  // a bound no test reaches
constexpr milliseconds kShort(100);   // a bound that passes while a run is held

}  // namespace

TEST(Prober, AProbeOfAPlcWhoseRunIsHeldTimesOutAtItsBound) {
  HeldRuns runs;
  Prober prober(64, runs.Function());
  auto first = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.1", kLong)); });
  runs.AwaitEntered(1);

  // The wait ends at the bound, as a timeout, and its run never began.
  const ProbeAnswer waited = prober.Probe(Order("10.0.0.1", kShort));
  EXPECT_EQ(waited.result, ProbeResult::Timeout);
  EXPECT_EQ(waited.status, 200);
  EXPECT_NE(waited.body.find("text=\"Probe: ran out of time after 0.1 s\"} 1\n"), std::string::npos);
  EXPECT_NE(waited.body.find("\ntolvimark_probe_duration_seconds "), std::string::npos);
  // The bound it ran under, in seconds, last.
  EXPECT_TRUE(waited.body.ends_with("\n" + GaugeHead("tolvimark_probe_timeout_seconds") +
                                    "tolvimark_probe_timeout_seconds 0.1\n"))
      << waited.body;
  EXPECT_EQ(runs.Entered(), 1u);
  runs.ReleaseAll();
  EXPECT_EQ(first.get().result, ProbeResult::Success);
}

TEST(Prober, AnotherPlcIsNotHeldUp) {
  HeldRuns runs;
  Prober prober(64, runs.Function());
  auto first = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.1", kLong)); });
  runs.AwaitEntered(1);

  auto other = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.2", kLong)); });
  runs.AwaitEntered(2);
  runs.Release("10.0.0.2");
  const ProbeAnswer otherAnswer = other.get();
  EXPECT_EQ(otherAnswer.result, ProbeResult::Success);
  EXPECT_EQ(otherAnswer.contentType, "text/plain; version=0.0.4; charset=utf-8");
  EXPECT_TRUE(otherAnswer.body.starts_with("tolvimark_up{select=\"All\"} 1\n" +
                                           GaugeHead("tolvimark_probe_duration_seconds")))
      << otherAnswer.body;
  EXPECT_TRUE(otherAnswer.body.ends_with("tolvimark_probe_timeout_seconds 60\n")) << otherAnswer.body;
  runs.ReleaseAll();
  EXPECT_EQ(first.get().result, ProbeResult::Success);
}

TEST(Prober, ProbesOfOnePlcRunEachInTurnNeverTwoAtOnce) {
  HeldRuns runs;
  Prober prober(64, runs.Function());
  auto first = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.1", kLong)); });
  runs.AwaitEntered(1);

  std::vector<std::future<ProbeAnswer>> queued;
  for (int i = 0; i < 12; ++i) {
    queued.push_back(std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.1", kLong)); }));
  }
  runs.ReleaseAll();
  EXPECT_EQ(first.get().result, ProbeResult::Success);
  for (auto& answer : queued) EXPECT_EQ(answer.get().result, ProbeResult::Success);
  EXPECT_EQ(runs.MostAtOnce(), 1);
  EXPECT_EQ(runs.Entered(), 13u);
}

TEST(Prober, TheOneBeyondTheLimitWaitsThenIsRefused) {
  HeldRuns runs;
  Prober prober(64, runs.Function());
  std::vector<std::future<ProbeAnswer>> held;
  for (int i = 0; i < 64; ++i) {
    held.push_back(std::async(std::launch::async, [&prober, i] {
      return prober.Probe(Order("10.0.1." + std::to_string(i), kLong));
    }));
  }
  runs.AwaitEntered(64);
  EXPECT_EQ(prober.InFlight(), 64);

  const ProbeAnswer refused = prober.Probe(Order("10.0.2.1", kShort));
  EXPECT_EQ(refused.status, 503);
  EXPECT_EQ(refused.result, ProbeResult::Overloaded);
  EXPECT_EQ(refused.body, "too many probes at once (64): try again later\n");
  EXPECT_EQ(runs.Entered(), 64u);

  // The 65th with time to wait gets the place the first one leaves.
  auto waiting = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.2.2", kLong)); });
  runs.Release("10.0.1.0");
  runs.AwaitEntered(65);
  EXPECT_EQ(held[0].get().result, ProbeResult::Success);
  runs.ReleaseAll();
  EXPECT_EQ(waiting.get().result, ProbeResult::Success);
  for (std::size_t i = 1; i < held.size(); ++i) EXPECT_EQ(held[i].get().result, ProbeResult::Success);
}

TEST(Prober, ARunPastItsBoundKeepsItsPlcUntilItIsOver) {
  HeldRuns runs;
  Prober prober(2, runs.Function());
  const ProbeAnswer late = prober.Probe(Order("10.0.0.1", kShort));
  EXPECT_EQ(late.result, ProbeResult::Timeout);
  EXPECT_EQ(prober.InFlight(), 1);  // its run goes on
  EXPECT_EQ(prober.Workers(), 1);

  EXPECT_EQ(prober.Probe(Order("10.0.0.1", kShort)).result, ProbeResult::Timeout);
  EXPECT_EQ(runs.Entered(), 1u);  // the PLC was still taken

  runs.Release("10.0.0.1");
  prober.WaitForWorkers(std::chrono::steady_clock::now() + kLong);
  EXPECT_EQ(prober.Workers(), 0);
  EXPECT_EQ(prober.InFlight(), 0);
  const ProbeAnswer next = prober.Probe(Order("10.0.0.1", kLong));
  EXPECT_EQ(next.result, ProbeResult::Success);
  EXPECT_EQ(runs.Entered(), 2u);
}

// A probe whose request waited past its bound before the probe began (in
// the server's queue) is answered as timed out at once; its PLC is not asked,
// and its duration counts from the request's arrival.
TEST(Prober, AProbeQueuedPastItsBoundTimesOutAtOnceAndRunsNothing) {
  HeldRuns runs;
  runs.ReleaseAll();
  Prober prober(4, runs.Function());
  ProbeOrder order = Order("10.0.0.1", milliseconds(1500));
  order.arrived = std::chrono::steady_clock::now() - std::chrono::seconds(2);
  const ProbeAnswer late = prober.Probe(order);
  EXPECT_EQ(late.result, ProbeResult::Timeout);
  EXPECT_NE(late.body.find("text=\"Probe: ran out of time after 1.5 s\"} 1\n"), std::string::npos)
      << late.body;
  const std::size_t at = late.body.find("\ntolvimark_probe_duration_seconds ");
  ASSERT_NE(at, std::string::npos) << late.body;
  EXPECT_GE(std::stod(late.body.substr(at + 34)), 2.0) << late.body;
  EXPECT_EQ(runs.Entered(), 0u);
  EXPECT_EQ(prober.InFlight(), 0);

  // Queued less than its bound: it runs, in the time left.
  order.arrived = std::chrono::steady_clock::now() - std::chrono::milliseconds(500);
  order.bound = kLong;
  EXPECT_EQ(prober.Probe(order).result, ProbeResult::Success);
  EXPECT_EQ(runs.Entered(), 1u);
}

TEST(Prober, DebugAnswersTheTrace) {
  HeldRuns runs;
  runs.ReleaseAll();
  Prober prober(4, runs.Function());
  ProbeOrder order = Order("10.0.0.1", kLong);
  order.debug = true;
  const ProbeAnswer trace = prober.Probe(order);
  EXPECT_EQ(trace.contentType, "text/plain; charset=utf-8");
  EXPECT_EQ(trace.body, "trace of 10.0.0.1\n");
}

TEST(Prober, TheTraceIsAnsweredInLfLines) {
  Prober prober(4, [](const ProbeOrder&) {
    return RunOutcome{{}, "12:00:00 SPS Connected\r\n12:00:01 Z1 = 322\r\n", CleanRun()};
  });
  ProbeOrder order = Order("10.0.0.1", kLong);
  order.debug = true;
  EXPECT_EQ(prober.Probe(order).body, "12:00:00 SPS Connected\n12:00:01 Z1 = 322\n");
}

// A probe that ran out of time took its bound at least: 0.1 s, in seconds.
TEST(Prober, TheProbesDurationIsInSeconds) {
  HeldRuns runs;
  Prober prober(4, runs.Function());
  const ProbeAnswer late = prober.Probe(Order("10.0.0.1", kShort));
  ASSERT_EQ(late.result, ProbeResult::Timeout);
  const std::string line = "\ntolvimark_probe_duration_seconds ";
  const std::size_t at = late.body.find(line);
  ASSERT_NE(at, std::string::npos) << late.body;
  const double seconds = std::stod(late.body.substr(at + line.size()));
  EXPECT_GE(seconds, 0.1) << late.body;
  EXPECT_LT(seconds, 100) << late.body;
  runs.ReleaseAll();
  prober.WaitForWorkers(std::chrono::steady_clock::now() + kLong);
}

TEST(Prober, ARunThatThrowsIsAPlcErrorDocument) {
  Prober failing(4, [](const ProbeOrder&) -> RunOutcome { throw std::runtime_error("no memory"); });
  const ProbeAnswer failed = failing.Probe(Order("10.0.0.1", kLong, "Z1"));
  EXPECT_EQ(failed.result, ProbeResult::PlcError);
  EXPECT_NE(failed.body.find("tolvimark_error_info{select=\"Z1\",text=\"Probe: no memory\"} 1\n"),
            std::string::npos);
}

namespace {

// Waits until `count` probes wait for a turn or a place (true), or `probe`
// has been answered instead (false).
bool AwaitWaiting(const Prober& prober, int count, const std::future<ProbeAnswer>& probe) {
  while (prober.Waiting() < count) {
    if (probe.wait_for(milliseconds(1)) == std::future_status::ready) return false;
  }
  return true;
}

}  // namespace

// Two places, one seat to wait in: a probe that finds its turn and a place
// free runs, whatever waits; one that would have to wait for either while the
// seat is taken is refused at once.
TEST(Prober, ProbesThatWouldWaitBeyondTheSeatsAreRefusedAtOnce) {
  HeldRuns runs;
  Prober prober(2, runs.Function(), 1);
  auto first = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.1", kLong)); });
  runs.AwaitEntered(1);
  auto inTheSeat = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.1", kLong)); });
  ASSERT_TRUE(AwaitWaiting(prober, 1, inTheSeat)) << inTheSeat.get().body;
  auto free = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.3", kLong)); });
  runs.AwaitEntered(2);

  // 10.0.0.1: its turn is taken; 10.0.0.4: every place is.
  for (const char* address : {"10.0.0.1", "10.0.0.4"}) {
    const ProbeAnswer refused = prober.Probe(Order(address, kLong));
    EXPECT_EQ(refused.status, 503) << address;
    EXPECT_EQ(refused.result, ProbeResult::Overloaded) << address;
    EXPECT_EQ(refused.body, "too many probes waiting (1): try again later\n") << address;
  }
  EXPECT_EQ(runs.Entered(), 2u);
  runs.ReleaseAll();
  for (auto* answer : {&first, &inTheSeat, &free}) EXPECT_EQ(answer->get().result, ProbeResult::Success);
  EXPECT_EQ(runs.Entered(), 3u);
  EXPECT_EQ(prober.Waiting(), 0);
}

// The seat is free again as soon as its probe runs, not when it is over.
TEST(Prober, ASeatIsFreeAgainOnceItsProbeRuns) {
  HeldRuns runs;
  Prober prober(1, runs.Function(), 1);
  auto first = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.1", kLong)); });
  runs.AwaitEntered(1);
  auto second = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.2", kLong)); });
  ASSERT_TRUE(AwaitWaiting(prober, 1, second)) << second.get().body;
  runs.Release("10.0.0.1");
  runs.AwaitEntered(2);  // the second has the place; its run is held
  EXPECT_EQ(prober.Waiting(), 0);
  auto third = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.2", kLong)); });
  ASSERT_TRUE(AwaitWaiting(prober, 1, third)) << "refused: " << third.get().body;
  runs.ReleaseAll();
  for (auto* answer : {&first, &second, &third}) EXPECT_EQ(answer->get().result, ProbeResult::Success);
}

// No seats: a probe runs when its turn and a place are free, and is refused
// at once otherwise.
TEST(Prober, WithoutSeatsNothingWaits) {
  HeldRuns runs;
  Prober prober(1, runs.Function(), 0);
  auto first = std::async(std::launch::async, [&] { return prober.Probe(Order("10.0.0.1", kLong)); });
  runs.AwaitEntered(1);
  for (const char* address : {"10.0.0.1", "10.0.0.2"}) {
    const ProbeAnswer refused = prober.Probe(Order(address, kLong));
    EXPECT_EQ(refused.result, ProbeResult::Overloaded) << address;
    EXPECT_EQ(refused.body, "too many probes waiting (0): try again later\n") << address;
  }
  runs.ReleaseAll();
  EXPECT_EQ(first.get().result, ProbeResult::Success);
  prober.WaitForWorkers(std::chrono::steady_clock::now() + kLong);
  EXPECT_EQ(prober.Probe(Order("10.0.0.2", kLong)).result, ProbeResult::Success);
  EXPECT_EQ(runs.Entered(), 2u);
}

TEST(TargetTurns, EntriesGoWhenNobodyHoldsOrWaits) {
  const std::shared_ptr<TargetTurns> turns = TargetTurns::Make();
  const auto soon = [] { return std::chrono::steady_clock::now() + kShort; };
  {
    const auto held = turns->Take("10.0.0.1:102", soon());
    ASSERT_TRUE(held);
    EXPECT_EQ(turns->Targets(), 1u);
    EXPECT_FALSE(turns->Take("10.0.0.1:102", soon()));  // the wait ends at its deadline
    EXPECT_EQ(turns->Targets(), 1u);                    // the holder's entry stays
    EXPECT_TRUE(turns->Take("10.0.0.1:1102", soon()));  // another port, another PLC
  }
  EXPECT_EQ(turns->Targets(), 0u);
  EXPECT_TRUE(turns->Take("10.0.0.1:102", soon()));
  EXPECT_EQ(turns->Targets(), 0u);
}

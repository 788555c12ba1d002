// exporter_load_test.cpp -- tolvimark-exporter under probes at once and
// against PLCs that do not answer in time: the bound of a probe, the limit of
// probes connecting at once, one connection per PLC however many probes want
// it, and many PLCs probed side by side, each answered with its own values.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <iterator>
#include <latch>
#include <thread>

#include "e2e/plc_runs.h"
#include "exporter/exporter_fixture.h"
#include "support/document_checks.h"
#include "support/silent_peer.h"

using namespace tolvimark;

using namespace testing_support;
using namespace exporter_test;
using e2e::Header;
using e2e::StartPlc;
namespace sim = tolvimark::sim;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);
constexpr int kPorts = 19750;  // one port per test, numbered below

// A PLC whose counter 1 holds `pieces`, with counter 12 and a REAL beside it.
sim::Options LinePlc(const std::string& address, int pieces) {
  sim::Options options = e2e::PlcAt(address);
  options.counters = {{1, {static_cast<std::uint8_t>(pieces >> 8), static_cast<std::uint8_t>(pieces)}},
                      {12, {0x01, 0x2C}}};
  options.dataBlocks[10] = {0, 0, 0, 0, 0x41, 0xAC, 0x00, 0x00};
  return options;
}
const std::string kLineItems = "* Z1:Pieces;pcs\r\n* Z12:Press strokes\r\n* DB10.DBD4:Oven;\xb0" "C;Real\r\n";

// Runs `probes` GETs of the exporter at once, each on a client of its own; their answers in order.
std::vector<Answer> AtOnce(const Exporter& exporter, const std::vector<std::string>& probes) {
  std::vector<Answer> answers(probes.size());
  std::latch start(static_cast<std::ptrdiff_t>(probes.size()));
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < probes.size(); ++i) {
    threads.emplace_back([&, i] {
      httplib::Client client = exporter.Client();
      start.arrive_and_wait();
      answers[i] = Get(client, probes[i]);
    });
  }
  for (std::thread& thread : threads) thread.join();
  return answers;
}

}  // namespace

// A PLC that takes the connection and never answers: the probe ends within its
// bound (plus a margin for a loaded machine, a bound of correctness, not of
// speed), whether the bound comes from the scrape timeout header less the
// offset, from --probe.timeout, or is the floor of 0.1 s. Below 2.3 s not even
// the shortest waits of a run fit (2 s + 3 x 100 ms), so the probe answers the
// timeout document; from a bound that they fit in on, the run's waits are set
// from it and the run ends by itself with its own connection error.
TEST(ExporterBounds, ASilentPlcIsAnsweredWithinTheBound) {
  Sandbox box;
  const struct {
    const char* header;  // X-Prometheus-Scrape-Timeout-Seconds; nullptr: none
    double bound;
    const char* shown;   // as the timeout document shows the bound; nullptr: the run's own error
  } cases[] = {{nullptr, 2, "2"}, {"2", 1.5, "1.5"}, {"0.3", 0.1, "0.1"}, {"3", 2.5, nullptr}};
  constexpr int kCases = static_cast<int>(std::size(cases));
  std::vector<std::unique_ptr<SilentPeer>> peers;
  for (int i = 0; i < kCases; ++i) {
    peers.push_back(std::make_unique<SilentPeer>(Address(kAddresses, i)));
    ASSERT_TRUE(peers.back()->Listening());
    box.Write("Silent" + std::to_string(i) + ".prf", Header(Address(kAddresses, i)) + kLineItems);
  }
  Exporter exporter(box, Port(kPorts, 0), {"--probe.timeout=2s", "--probe.timeout-offset=500ms"});
  httplib::Client client = exporter.Client();
  for (int i = 0; i < kCases; ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.header != nullptr ? std::string("header ") + c.header : "no header");
    httplib::Headers headers;
    if (c.header != nullptr) headers.emplace("X-Prometheus-Scrape-Timeout-Seconds", c.header);
    const auto start = std::chrono::steady_clock::now();
    const Answer probe = Get(client, "/probe?module=Silent" + std::to_string(i), headers);
    const double took = e2e::SecondsSince(start);
    EXPECT_LT(took, c.bound + 5) << "the probe outlasted its bound of " << c.bound << " s";
    ASSERT_EQ(probe.status, 200) << probe.body;
    EXPECT_EQ(probe.Header("Content-Type"), kMetricsType);
    ExpectPromtoolAccepts(probe.body);
    const std::string error = c.shown != nullptr
                                  ? "\ntolvimark_error_info{select=\"All\",text=\"Probe: ran out of time after " +
                                        std::string(c.shown) + " s\"} 1\n"
                                  : "\ntolvimark_error_info{select=\"All\",text=\"Unit Connection: SPS ";
    for (const std::string& part : {std::string("\ntolvimark_up{select=\"All\"} 0\n"),
                                    std::string("\ntolvimark_errors{select=\"All\"} 1\n"), error})
      EXPECT_NE(probe.body.find(part), std::string::npos) << part << "\n" << probe.body;
    EXPECT_EQ(probe.body.find("tolvimark_value"), std::string::npos) << probe.body;
    EXPECT_GE(peers[static_cast<std::size_t>(i)]->Accepted(), 1) << "the probe never connected";
  }
  const std::string metrics = Get(client, "/metrics").body;
  for (int i = 0; i < kCases; ++i)
    EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Silent" + std::to_string(i) +
                                       "\",result=\"" + (cases[i].shown != nullptr ? "timeout" : "plc_error") +
                                       "\"}"),
              1)
        << metrics;
}

// --probe.max-concurrent 1: while a slow PLC's probe holds the only place, a
// probe of another PLC waits out its bound and gets 503, connecting nothing.
TEST(ExporterOverload, OneProbeBeyondTheLimitGets503AfterItsBound) {
  Sandbox box;
  sim::Options slow = LinePlc(Address(kAddresses, 4), 7);
  slow.readDelayMs = 4000;
  auto slowPlc = StartPlc(slow);
  auto fastPlc = StartPlc(LinePlc(Address(kAddresses, 5), 8));
  box.Write("Slow.prf", Header(Address(kAddresses, 4)) + kLineItems);
  box.Write("Fast.prf", Header(Address(kAddresses, 5)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 1), {"--probe.max-concurrent=1"});

  Answer first;
  std::atomic<bool> firstDone{false};
  std::thread holder([&] {
    httplib::Client client = exporter.Client();
    first = Get(client, "/probe?module=Slow", {{"X-Prometheus-Scrape-Timeout-Seconds", "30"}});
    firstDone = true;
  });
  ASSERT_TRUE(Eventually([&] { return slowPlc->ReadDelaysAtOnce() == 1; })) << exporter.Log();
  httplib::Client client = exporter.Client();
  const Answer refused = Get(client, "/probe?module=Fast", {{"X-Prometheus-Scrape-Timeout-Seconds", "1.5"}});
  const bool slowStillReading = !firstDone;
  holder.join();

  EXPECT_TRUE(slowStillReading) << "the slow probe ended before the refusal; the test shows nothing";
  EXPECT_EQ(refused.status, 503) << refused.body;
  EXPECT_TRUE(refused.Header("Content-Type").starts_with("text/plain")) << refused.Header("Content-Type");
  EXPECT_EQ(refused.body.substr(0, refused.body.find_last_not_of('\n') + 1),
            "too many probes at once (1): try again later");
  EXPECT_EQ(fastPlc->MostConnectionsAtOnce(), 0);
  ASSERT_EQ(first.status, 200) << first.body;
  EXPECT_NE(first.body.find("tolvimark_value{select=\"All\",channel=\"Z1:Pieces\",unit=\"pcs\"} 7\n"),
            std::string::npos)
      << first.body;

  const std::string metrics = Get(client, "/metrics").body;
  EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Fast\",result=\"overloaded\"}"), 1)
      << metrics;
  EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Slow\",result=\"success\"}"), 1)
      << metrics;
  // With the place free again the next probe runs.
  EXPECT_EQ(Get(client, "/probe?module=Fast").status, 200);
}

// A PLC with one connection resource, probed 20 times at once: the probes take
// turns, so it never sees two connections, and every probe gets its values.
TEST(ExporterTurns, TwentyProbesOfOnePlcNeverConnectTwiceAtOnce) {
  Sandbox box;
  sim::Options options = LinePlc(Address(kAddresses, 6), 322);
  options.maxConnections = 1;
  options.readDelayMs = 20;  // each probe holds its connection a while
  auto plc = StartPlc(options);
  box.Write("Line3.prf", Header(Address(kAddresses, 6)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 2));
  httplib::Client client = exporter.Client();
  const Answer single = Get(client, "/probe?module=Line3");
  ASSERT_EQ(single.status, 200);
  ASSERT_NE(single.body.find("tolvimark_up{select=\"All\"} 1\n"), std::string::npos) << single.body;
  const std::string expected = WithDurationMasked(single.body);

  const std::vector<Answer> answers = AtOnce(exporter, std::vector<std::string>(20, "/probe?module=Line3"));
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].status, 200) << "probe " << i;
    EXPECT_EQ(WithDurationMasked(answers[i].body), expected) << "probe " << i;
  }
  EXPECT_EQ(plc->MostConnectionsAtOnce(), 1);
  const std::string metrics = Get(client, "/metrics").body;
  EXPECT_EQ(SampleValue(metrics, "tolvimark_exporter_probes_total{module=\"Line3\",result=\"success\"}"), 21)
      << metrics;
}

// Ten PLCs, five probes each, all 50 at once through one profile and the
// target: each answer is the one its PLC gave alone.
TEST(ExporterLoad, FiftyProbesOfTenPlcsAtOnceEachAsItsSingleRun) {
  constexpr int kPlcs = 10;
  Sandbox box;
  std::vector<std::unique_ptr<sim::Simulator>> plcs;
  std::vector<std::string> single;
  for (int i = 0; i < kPlcs; ++i) plcs.push_back(StartPlc(LinePlc(Address(kAddresses, 7 + i), 100 + i)));
  box.Write("Line3.prf", Header(Address(kAddresses, 7)) + kLineItems);
  Exporter exporter(box, Port(kPorts, 3));
  httplib::Client client = exporter.Client();
  const auto ProbeOf = [](int plc) { return "/probe?module=Line3&target=" + Address(kAddresses, 7 + plc % kPlcs); };
  for (int i = 0; i < kPlcs; ++i) {
    const Answer alone = Get(client, ProbeOf(i));
    ASSERT_EQ(alone.status, 200);
    ASSERT_NE(alone.body.find("channel=\"Z1:Pieces\",unit=\"pcs\"} " + std::to_string(100 + i) + "\n"),
              std::string::npos)
        << alone.body;
    single.push_back(WithDurationMasked(alone.body));
  }

  std::vector<std::string> probes;
  for (int i = 0; i < 5 * kPlcs; ++i) probes.push_back(ProbeOf(i));
  const std::vector<Answer> answers = AtOnce(exporter, probes);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].status, 200) << "probe " << i;
    EXPECT_EQ(WithDurationMasked(answers[i].body), single[i % kPlcs]) << "probe " << i;
  }
  for (int i = 0; i < kPlcs; ++i) EXPECT_EQ(plcs[static_cast<std::size_t>(i)]->MostConnectionsAtOnce(), 1) << i;
}

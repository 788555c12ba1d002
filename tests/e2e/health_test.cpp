// health_test.cpp -- the CPU's health items in every dialect, against the
// simulator serving its system status lists: values, a CPU in STOP and back
// in RUN, a refused list, an empty diagnostic buffer, a reply cut short, the
// identity as each document's text, every value of the table answered.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <span>

#include "model/health_values.h"
#include "e2e/plc_runs.h"
#include "support/addresses.h"
#include "support/document_checks.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

const std::string kItems =
    "* CPU.State:CPU\r\n* CPU.CycleMin:Cycle min\r\n* CPU.CycleMax:Cycle max\r\n* CPU.Connections:In use\r\n"
    "* CPU.ConnectionsFree:Free\r\n* CPU.DiagEvent:Diag\r\n* CPU.Identity:CPU\r\n* Z1:Pieces;pcs\r\n";

sim::Options HealthyPlc(const std::string& address) {
  sim::Options options = PlcAt(address);
  options.counters = {{1, {0x00, 0x07}}};
  options.cpu.cycleMinMs = 3;
  options.cpu.cycleMaxMs = 15;
  options.cpu.connections = {1, 2, 3, 4, 5};
  options.cpu.diagnostics = {{0x4302, {2026, 5, 17, 8, 30, 0, 0}}, {0x1381, {2026, 5, 17, 8, 0, 0, 0}}};
  options.cpu.orderNumber = "6ES7 315-2EH14-0AB0";
  options.cpu.firmware = {3, 2, 6};
  return options;
}

ProcessResult RunHealth(const std::string& address, const std::string& items, const char* sensor,
                  std::vector<std::string> arguments = {"Line3.prf", "Slct=All"}, Sandbox* traced = nullptr) {
  Sandbox own;
  Sandbox& box = traced != nullptr ? *traced : own;
  box.Write("Line3.prf", Header(address, "S7-300") + items);
  return RunSensorIn(box, sensor, arguments);
}

const std::string kDescription = "(SPS) Line 3 press shop: Counter-Values for Slct=All";

}  // namespace

TEST(HealthItems, EveryItemInEveryDialect) {
  const std::string address = Address(kAddresses, 0);
  auto plc = StartPlc(HealthyPlc(address));
  const std::string identity = "6ES7 315-2EH14-0AB0 V3.2.6";
  const struct {
    const char* sensor;
    std::vector<std::string> expected;  // the whole document, or parts of it
    bool whole;
  } cases[] = {
      {"tolvimark-json",
       {"{\"ok\":true,\"state\":\"ok\",\"description\":\"" + kDescription +
        "\",\"channels\":[{\"name\":\"Z1:Pieces\",\"value\":7,\"unit\":\"pcs\"},"
        "{\"name\":\"CPU.State:CPU\",\"value\":1,\"unit\":\"\"},"
        "{\"name\":\"CPU.CycleMin:Cycle min\",\"value\":3,\"unit\":\"ms\"},"
        "{\"name\":\"CPU.CycleMax:Cycle max\",\"value\":15,\"unit\":\"ms\"},"
        "{\"name\":\"CPU.Connections:In use\",\"value\":10,\"unit\":\"\"},"
        "{\"name\":\"CPU.ConnectionsFree:Free\",\"value\":5,\"unit\":\"\"},"
        "{\"name\":\"CPU.DiagEvent:Diag\",\"value\":17154,\"unit\":\"\"}],"
        "\"identity\":{\"name\":\"CPU.Identity:CPU\",\"order_number\":\"6ES7 315-2EH14-0AB0\",\"firmware\":"
        "\"V3.2.6\"},\"errors\":[]}\r\n"},
       true},
      {"tolvimark-nagios",
       {"OK - " + kDescription +
        " | 'Z1:Pieces'=7 'CPU.State:CPU'=1 'CPU.CycleMin:Cycle min'=3ms 'CPU.CycleMax:Cycle max'=15ms "
        "'CPU.Connections:In use'=10 'CPU.ConnectionsFree:Free'=5 'CPU.DiagEvent:Diag'=17154\n"
        "Z1:Pieces = 7 pcs\nCPU.State:CPU = 1\nCPU.CycleMin:Cycle min = 3 ms\nCPU.CycleMax:Cycle max = 15 "
        "ms\nCPU.Connections:In use = 10\nCPU.ConnectionsFree:Free = 5\nCPU.DiagEvent:Diag = 17154\n"
        "CPU.Identity:CPU = " +
        identity + "\n"},
       true},
      {"tolvimark",
       {"<Channel>CPU.State:CPU</Channel>\r\n"
        "<ValueLookup>tolvimark.cpustate</ValueLookup>\r\n<Value>1",
        "<Channel>CPU.CycleMax:Cycle max</Channel>\r\n<Unit>Custom</Unit>\r\n<CustomUnit>ms</CustomUnit>\r\n"
        "<Value>15</Value>",
        "<Channel>CPU.Connections:In use</Channel>", "<Value>10</Value>",
        "<Text>" + kDescription + " - " + identity + "</Text>"},
       false},
      {"tolvimark-prom",
       {"tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"CPU.State:CPU\",unit=\"\"} 1\n",
        "tolvimark_value{profile=\"Line3.prf\",select=\"All\",channel=\"CPU.ConnectionsFree:Free\",unit=\"\"}"
        " 5\n",
        "tolvimark_plc_info{profile=\"Line3.prf\",select=\"All\",order_number=\"6ES7 "
        "315-2EH14-0AB0\",firmware=\"V3.2.6\"} 1\n"},
       false},
      {"tolvimark-msgstat",
       {"Statistic.CPU.State_CPU: 1\r\n", "# CPU.Identity:CPU: " + identity + "\r\n"},
       false},
      {"tolvimark-context",
       {"ConText.CPU.CycleMin_Cycle_min 3, <CPU.CycleMin:Cycle min (ms)>\r\n",
        "# CPU.Identity:CPU: " + identity + "\r\n"},
       false},
  };
  for (const auto& c : cases) {
    const ProcessResult run = RunHealth(address, kItems, c.sensor);
    EXPECT_EQ(run.exitCode, 0) << c.sensor;
    if (c.whole) {
      EXPECT_EQ(run.out, c.expected[0]) << c.sensor;
    } else {
      for (const std::string& part : c.expected) {
        EXPECT_NE(run.out.find(part), std::string::npos) << c.sensor << ": " << part << "\nin: " << run.out;
      }
    }
    if (std::string_view(c.sensor) == "tolvimark") ExpectWellFormedXml(run.out);
    if (std::string_view(c.sensor) == "tolvimark-prom") ExpectPromtoolAccepts(run.out);
    if (std::string_view(c.sensor) == "tolvimark-json") ExpectJsonObject(run.out);
  }
}

TEST(HealthItems, StateFollowsTheCpuInEveryDialect) {
  const std::string address = Address(kAddresses, 1);
  sim::Options options = PlcAt(address);
  options.cpu.state = sim::CpuState::kStop;
  auto plc = StartPlc(options);
  const struct {
    const char* sensor;
    std::string stopped;
    std::string running;
  } cases[] = {
      {"tolvimark",
       "<Channel>CPU.State:CPU</Channel>\r\n"
       "<ValueLookup>tolvimark.cpustate</ValueLookup>\r\n<Value>0",
       "<Channel>CPU.State:CPU</Channel>\r\n"
       "<ValueLookup>tolvimark.cpustate</ValueLookup>\r\n<Value>1"},
      {"tolvimark-msgstat", "Statistic.CPU.State_CPU: 0\r\n", "Statistic.CPU.State_CPU: 1\r\n"},
      {"tolvimark-context", "ConText.CPU.State_CPU 0, <CPU.State:CPU (#)>", "ConText.CPU.State_CPU 1, <"},
      {"tolvimark-nagios", "'CPU.State:CPU'=0\n", "'CPU.State:CPU'=1\n"},
      {"tolvimark-prom", "channel=\"CPU.State:CPU\",unit=\"\"} 0\n",
       "channel=\"CPU.State:CPU\",unit=\"\"} 1\n"},
      {"tolvimark-json", "{\"name\":\"CPU.State:CPU\",\"value\":0,",
       "{\"name\":\"CPU.State:CPU\",\"value\":1,"},
  };
  for (const bool running : {false, true}) {
    if (running) plc->SetOperatingState(sim::CpuState::kRun);
    for (const auto& c : cases) {
      const ProcessResult run = RunHealth(address, "* CPU.State:CPU\r\n", c.sensor);
      const std::string& expected = running ? c.running : c.stopped;
      EXPECT_NE(run.out.find(expected), std::string::npos) << c.sensor << ": " << expected << "\nin: " << run.out;
    }
  }
}

TEST(HealthItems, ListsRefusedEmptyOrCutShortGiveTheirRecords) {
  const struct {
    const char* what;
    std::set<int> refused;
    std::set<int> cutShort;
    bool emptyBuffer;
    std::vector<std::string> expected;  // parts of the JSON document
  } cases[] = {
      {"a CPU that serves no cycle and no connection list (an S7-1200)", {0x0222, 0x0132}, {}, false,
       {"{\"text\":\"CPU.CycleMin-Read: SPS CPU : Item not available\",\"channel\":\"CPU.CycleMin:Cycle min\"}",
        "{\"text\":\"CPU.CycleMax-Read: SPS CPU : Item not available\",\"channel\":\"CPU.CycleMax:Cycle max\"}",
        "{\"text\":\"CPU.Connections-Read: SPS CPU : Item not available\",\"channel\":\"CPU.Connections:In use\"}",
        "{\"name\":\"CPU.State:CPU\",\"value\":1,", "{\"name\":\"CPU.DiagEvent:Diag\",\"value\":17154,",
        "{\"name\":\"Z1:Pieces\",\"value\":7,"}},
      {"the newest entry alone not served: the whole buffer", {0x01A0}, {}, false,
       {"{\"name\":\"CPU.DiagEvent:Diag\",\"value\":17154,"}},
      {"an empty diagnostic buffer", {}, {}, true,
       {"{\"name\":\"CPU.DiagEvent:Diag\",\"value\":0,",
        "{\"text\":\"CPU.DiagAge:Age: diagnostic buffer empty\",\"channel\":\"CPU.DiagAge:Age\"}"}},
      {"replies cut short", {}, {0x0132, 0x0011}, false,
       {"{\"text\":\"CPU.Connections:In use: reply too short\"", "{\"text\":\"CPU.Identity:CPU: reply too short\"",
        "{\"name\":\"CPU.CycleMax:Cycle max\",\"value\":15,"}},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const std::string address = Address(kAddresses, 2 + static_cast<int>(i));
    sim::Options options = HealthyPlc(address);
    options.cpu.refusedLists = c.refused;
    options.cpu.shortLists = c.cutShort;
    if (c.emptyBuffer) options.cpu.diagnostics.clear();
    auto plc = StartPlc(options);
    const ProcessResult run = RunHealth(address, kItems + "* CPU.DiagAge:Age\r\n", "tolvimark-json");
    EXPECT_EQ(run.exitCode, 0) << c.what;
    for (const std::string& part : c.expected) {
      EXPECT_NE(run.out.find(part), std::string::npos) << c.what << ": " << part << "\nin: " << run.out;
    }
    ExpectJsonObject(run.out);
  }
}

TEST(HealthItems, DiagnosticAgeAndTheTrace) {
  const std::string address = Address(kAddresses, 6);
  sim::Options options = HealthyPlc(address);
  // An entry of 100 s ago, by the clock the simulated PLC answers with.
  const std::time_t then = std::time(nullptr) - 100;
  std::tm local{};
#ifdef _WIN32
  localtime_s(&local, &then);
#else
  localtime_r(&then, &local);
#endif
  options.cpu.diagnostics = {{0x4302,
                              {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec, 0}}};
  auto plc = StartPlc(options);
  Sandbox box;
  const ProcessResult run =
      RunHealth(address, "* CPU.DiagAge:Age\r\n* CPU.DiagEvent:Diag\r\n", "tolvimark-json",
          {"Line3.prf", "Slct=All", "Profiler.Prf"}, &box);
  // The event before its age, in the order of the health values.
  const std::size_t event = run.out.find("{\"name\":\"CPU.DiagEvent:Diag\",\"value\":17154,");
  ASSERT_NE(event, std::string::npos) << run.out;
  const std::size_t age = run.out.find("{\"name\":\"CPU.DiagAge:Age\",\"value\":");
  ASSERT_NE(age, std::string::npos) << run.out;
  EXPECT_LT(event, age) << run.out;
  const long seconds = std::stol(run.out.substr(age + 34));
  EXPECT_GE(seconds, 99) << run.out;
  EXPECT_LE(seconds, 130) << run.out;  // however long the run took to start

  // One read for both diagnostic items, traced with its list and its record.
  const std::vector<std::string> trace = TraceMessages(box);
  EXPECT_EQ(std::count(trace.begin(), trace.end(), "Set CPU.DiagEvent, SZL=0x01A0, Index=1"), 1);
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(), [](const std::string& l) { return l.starts_with("Set CPU."); }),
            1);
  EXPECT_NE(std::find_if(trace.begin(), trace.end(), [](const std::string& l) { return l.starts_with("DMP 43 02 "); }),
            trace.end());
}

namespace {

// The number after `key` in `text`, as written there; empty when none.
std::string NumberAfter(const std::string& text, const std::string& key) {
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const std::size_t start = at + key.size();
  std::size_t end = start;
  while (end < text.size() &&
         (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '-' || text[end] == '.'))
    ++end;
  return text.substr(start, end - start);
}

// Seconds with three decimals, "3600.012", "-0.250".
bool IsMillisecondNumber(const std::string& number) {
  const std::size_t point = number.find('.');
  if (point == std::string::npos || point == 0 || number.size() - point != 4) return false;
  return std::all_of(number.begin() + (number[0] == '-' ? 1 : 0), number.end(),
                     [](char c) { return c == '.' || std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

// The PLC's clock minus the host's, against the simulator's clock set off by
// 0 and by an hour: the value within 2 s of the offset (the run's own
// duration and the second the read falls in are all it may add), in seconds
// with milliseconds, unit s, ranges judged in every dialect.
TEST(HealthItems, ClockOffsetIsThePlcsClockMinusTheHosts) {
  const std::string items = "* CPU.ClockOffset:Clock\r\n* CPU.ClockOffset:Clock off;Crit=-60:60\r\n";
  const struct {
    long long offsetSeconds;
    const char* state;
    int nagiosStatus;
  } cases[] = {{0, "ok", 0}, {3600, "critical", 2}};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE("offset " + std::to_string(c.offsetSeconds) + " s");
    const std::string address = Address(kAddresses, 7 + static_cast<int>(i));
    sim::Options options = PlcAt(address);
    options.clockOffsetMs = c.offsetSeconds * 1000;
    auto plc = StartPlc(options);
    const auto expectOffset = [&](const std::string& number, const std::string& where) {
      EXPECT_TRUE(IsMillisecondNumber(number)) << where << ": " << number;
      EXPECT_NEAR(std::stod(number.empty() ? "nan" : number), static_cast<double>(c.offsetSeconds), 2.0)
          << where;
    };

    const ProcessResult json = RunHealth(address, items, "tolvimark-json");
    ExpectJsonObject(json.out);
    for (const char* name : {"Clock", "Clock off"}) {
      expectOffset(
          NumberAfter(json.out, "{\"name\":\"CPU.ClockOffset:" + std::string(name) + "\",\"value\":"),
          json.out);
    }
    EXPECT_NE(json.out.find("\"unit\":\"s\",\"state\":\"" + std::string(c.state) + "\",\"crit\":\"-60:60\"}"),
              std::string::npos)
        << json.out;

    const ProcessResult prtg = RunHealth(address, items, "tolvimark");
    ExpectWellFormedXml(prtg.out);
    expectOffset(NumberAfter(prtg.out, "<CustomUnit>s</CustomUnit>\r\n<Float>1</Float>\r\n<Value>"),
                 prtg.out);
    EXPECT_NE(prtg.out.find("<LimitMode>1</LimitMode>\r\n<LimitMaxError>60</LimitMaxError>\r\n"
                            "<LimitMinError>-60</LimitMinError>"),
              std::string::npos)
        << prtg.out;

    const ProcessResult nagios = RunHealth(address, items, "tolvimark-nagios");
    EXPECT_EQ(nagios.exitCode, c.nagiosStatus) << nagios.out;
    expectOffset(NumberAfter(nagios.out, "'CPU.ClockOffset:Clock'="), nagios.out);
    EXPECT_NE(nagios.out.find("s 'CPU.ClockOffset:Clock off'="), std::string::npos) << nagios.out;
  }
}

// Every row of the table of health values, against the simulator through
// the real Snap7: each is answered with a value (a row whose list the CPU
// does not serve would be an error record), and the values come in the
// table's order whatever the profile's.
TEST(HealthItems, EveryValueOfTheTableIsAnsweredInItsOrder) {
  const std::string address = Address(kAddresses, 9);
  auto plc = StartPlc(HealthyPlc(address));
  const std::span<const HealthRow> rows = HealthRows();
  std::string items;
  for (auto row = rows.rbegin(); row != rows.rend(); ++row)
    items += "* CPU." + std::string(row->word) + ":x\r\n";
  const ProcessResult run = RunHealth(address, items, "tolvimark-json");
  EXPECT_EQ(run.exitCode, 0) << run.out;
  EXPECT_NE(run.out.find("\"errors\":[]"), std::string::npos) << run.out;
  std::size_t previous = 0;
  for (const HealthRow& row : rows) {
    const std::string name = "\"name\":\"CPU." + std::string(row.word) + ":x\",";
    const std::size_t at = run.out.find(row.meaning == HealthMeaning::Identity ? "\"identity\":{" + name
                                                                               : "{" + name + "\"value\":");
    ASSERT_NE(at, std::string::npos) << row.word << "\nin: " << run.out;
    // The identity is the document's own member, after the channels.
    if (row.meaning == HealthMeaning::Identity) continue;
    EXPECT_GT(at, previous) << row.word << "\nin: " << run.out;
    previous = at;
  }
  ExpectJsonObject(run.out);
}

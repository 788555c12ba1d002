// plc_runs.h -- what the end-to-end tests share: profiles, a simulated PLC
// for one test, and the trace's messages.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "simulator.h"
#include "support/addresses.h"
#include "support/plc.h"
#include "support/sandbox.h"

namespace tolvimark::e2e {

namespace sim = tolvimark::sim;

/// The header of a profile for the PLC at `address`.
inline std::string Header(const std::string& address, const std::string& type = "S7-1500") {
  return "IP-Addr....: " + address + "\r\nSPS-Rack...: 0\r\nSPS-Slot...: 2\r\nSPS-Type...: " + type +
         "\r\nSPS-Profile: Line3\r\nDescription: Line 3 press shop\r\n";
}

using testing_support::PlcAt;
using testing_support::TraceMessages;

/// A simulated PLC, started, for the length of a test.
inline std::unique_ptr<sim::Simulator> StartPlc(sim::Options options) {
  auto plc = std::make_unique<sim::Simulator>(std::move(options));
  EXPECT_TRUE(plc->Start()) << plc->Error();
  return plc;
}

inline std::unique_ptr<sim::Simulator> StartPlc(const std::string& address,
                                                std::map<int, sim::CounterBytes> counters,
                                                std::set<int> failing = {}) {
  sim::Options options = PlcAt(address);
  options.counters = std::move(counters);
  options.failing = std::move(failing);
  return StartPlc(std::move(options));
}

/// Seconds since `start`.
inline double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace tolvimark::e2e

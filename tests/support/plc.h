// plc.h -- a simulated PLC as the tests start it.
#pragma once

#include <string>

#include "simulator.h"

namespace tolvimark::testing_support {

/// Options of a simulated PLC at `address` that ends by itself after two
/// minutes, so that a hung test still ends.
inline tolvimark::sim::Options PlcAt(const std::string& address) {
  tolvimark::sim::Options options;
  options.address = address;
  options.lifetimeMs = 120000;
  return options;
}

}  // namespace tolvimark::testing_support

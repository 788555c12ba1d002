// addresses.h -- the loopback addresses the tests listen on and connect to,
// 127.0.x.y, from one table: each test source has a block of its own, and
// everything else that listens on loopback (scripts, the benchmarks, tests
// not yet written) a block kept free for it. Blocks never overlap: the
// compiler checks it. A test source takes its addresses as
//
//   constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);
//   ... Address(kAddresses, 0) ...   // "127.0.0.x", the block's first
//
// A block's `first` counts on past 255 into the next /24: 257 is 127.0.1.1.
// A block stays within one /24 and leaves out its .0 and .255.
//
// so a source cannot take another's block, and one not in the table does not
// compile. 127.0.0.1 stays a literal where a test means the default address.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tolvimark::testing_support {

/// Addresses 127.0.0.first to 127.0.0.(first + count - 1); from 256 on,
/// 127.0.1.(first - 256) and so on.
struct AddressBlock {
  /// The test source (path from the top, ".cpp") that takes them, or who
  /// else listens there: a script, with the addresses it keeps literally, or
  /// tests still being written, which take the block over when they adopt
  /// this table.
  std::string_view owner;
  int first = 0;
  int count = 0;
};

inline constexpr AddressBlock kAddressBlocks[] = {
    {"the default: the example profiles, tools/demo.sh, tools/check-release.sh", 1, 1},
    {"tests/unit/two_runs_test.cpp", 2, 3},
    {"tools/check-no-icmp.sh", 5, 1},
    {"bench/requests.sh and bench/run.sh", 7, 3},
    {"tests/unit/plc_test.cpp", 10, 40},
    {"tests/e2e/run_test.cpp", 50, 10},
    {"tests/e2e/health_test.cpp", 60, 10},
    {"tests/e2e/exact_values_test.cpp", 70, 10},
    {"tests/e2e/requests_test.cpp", 80, 10},
    {"tests/e2e/thresholds_test.cpp", 90, 10},
    {"tests/e2e/fault_test.cpp", 100, 12},
    {"kept free: further simulator tests", 112, 8},
    {"tests/e2e/profile_limits_test.cpp", 120, 4},
    {"sim/tests/sim_delay_test.cpp", 124, 3},
    {"tools/valgrind.sh", 127, 1},
    {"tests/e2e/hostile_peer_test.cpp", 128, 2},
    {"tests/e2e/bad_input_test.cpp", 130, 10},
    {"tests/e2e/areas_test.cpp", 140, 10},
    {"tests/e2e/dialects_test.cpp", 150, 10},
    {"sim/tests/sim_protocol_test.cpp", 160, 20},
    {"tests/e2e/connection_test.cpp", 180, 10},
    {"tests/monitors/check-node-exporter.sh", 190, 4},
    {"tests/monitors/check-monitor-setups.sh", 194, 3},
    {"tests/unit/plc_clock_test.cpp", 197, 1},
    {"tests/e2e/readme_prtg_test.cpp", 198, 1},
    {"sim/tests/sim_clock_test.cpp", 199, 1},
    {"sim/tests/sim_test.cpp", 200, 10},
    {"sim/tests/sim_tool_test.cpp", 210, 10},
    {"sim/tests/sim_area_test.cpp", 220, 10},
    {"tests/snap7/snap7_wait_test.cpp", 230, 10},
    {"kept free: the packaging checks (tests/packaging, tools/check-deb.sh)", 240, 10},
    {"tests/e2e/hints_test.cpp", 250, 5},
    {"tests/e2e/types_test.cpp", 257, 20},
    {"sim/tests/sim_types_test.cpp", 277, 10},
    {"tests/packaging/check-exporter-deb.sh", 287, 4},
    {"tests/monitors/check-exporter-prometheus.sh", 291, 5},
    {"sim/tests/sim_connections_test.cpp", 296, 4},
    {"kept free: further checks of the exporter's package and set-up", 300, 2},
    {"tests/exporter/exporter_test.cpp", 302, 24},
    {"tests/exporter/exporter_load_test.cpp", 326, 23},
    {"bench/exporter_bench.sh, its simulators on ports 10000 to 10099", 349, 1},
    {"tests/exporter/exporter_http_test.cpp", 350, 16},
    {"sim/tests/sim_ua_test.cpp", 366, 8},
    {"tests/e2e/ua_security_runs_test.cpp", 374, 4},
    {"bench/opcua_bench.sh", 378, 2},
    {"kept free: further tests beyond the exporter's", 380, 63},
    {"tests/e2e/ua_runs_test.cpp", 443, 20},
    {"tests/unit/ua_connection_test.cpp", 463, 10},
    {"tests/e2e/arrays_test.cpp", 473, 10},
    {"bench/probe_floor.sh, its simulators and relays on ports 10000 to 10099", 483, 2},
    {"tests/exporter/exporter_credentials_test.cpp", 485, 10},
    {"tests/exporter/exporter_web_test.cpp", 495, 8},
    {"tests/monitors/check-migration-alerts.sh", 503, 7},
    // 127.0.2.x and 127.0.3.x: the address forms (support/address_forms.h) reach .1, .8 and .10 of a /24 of their own.
    {"tests/e2e/address_forms_test.cpp", 513, 10},
    {"tests/exporter/exporter_targets_test.cpp", 769, 10},
    // 127.0.5.x: the OPC UA tests against the node-opcua servers.
    {"tests/opcua/opcua_servers_test.cpp", 1281, 24},
    {"tests/opcua/sensor_runs_test.cpp", 1305, 20},
};

namespace addresses_detail {

constexpr bool Overlap(const AddressBlock& a, const AddressBlock& b) {
  return a.first < b.first + b.count && b.first < a.first + a.count;
}

constexpr bool EachBlockOnLoopbackAndAlone() {
  for (const AddressBlock& a : kAddressBlocks) {
    const int host = a.first % 256;
    if (a.count < 1 || a.first < 1 || a.first > 0xFFFF || host < 1 || host + a.count - 1 > 254) return false;
    for (const AddressBlock& b : kAddressBlocks)
      if (&a != &b && (Overlap(a, b) || a.owner == b.owner)) return false;
  }
  return true;
}

// True when `file`, a path as __FILE__ gives it, is the test source `owner`.
constexpr bool IsSource(std::string_view file, std::string_view owner) {
  if (!owner.ends_with(".cpp") || !file.ends_with(owner)) return false;
  const std::size_t before = file.size() - owner.size();
  return before == 0 || file[before - 1] == '/' || file[before - 1] == '\\';
}

}  // namespace addresses_detail

static_assert(addresses_detail::EachBlockOnLoopbackAndAlone(),
              "two address blocks overlap or share an owner, or a block leaves the .1-.254 of its /24");

/// The block of the test source `file` (pass __FILE__). Called in a constant
/// expression, a source not in the table does not compile.
consteval AddressBlock BlockOf(std::string_view file) {
  for (const AddressBlock& block : kAddressBlocks)
    if (addresses_detail::IsSource(file, block.owner)) return block;
  throw std::logic_error("this test source has no block in support/addresses.h");
}

/// Address `n` of `block`, counted from 0: "127.0.x.y". One beyond the block
/// throws, which fails the test that asks for it.
inline std::string Address(const AddressBlock& block, int n) {
  if (n < 0 || n >= block.count)
    throw std::out_of_range("address " + std::to_string(n) + " of " + std::string(block.owner) + ", which has " +
                            std::to_string(block.count) + ": see support/addresses.h");
  const int at = block.first + n;
  return "127.0." + std::to_string(at / 256) + "." + std::to_string(at % 256);
}

}  // namespace tolvimark::testing_support

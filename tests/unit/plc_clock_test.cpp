// plc_clock_test.cpp -- the PLC's clock as the sensor's client reads it from
// a simulated PLC whose clock is off by a set offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>

#include "plc/snap7_connection.h"
#include "simulator.h"
#include "support/addresses.h"
#include "support/hostile_peer.h"
#include "support/plc.h"

using namespace tolvimark;

namespace sim = tolvimark::sim;
using testing_support::Address;

namespace {

constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

// The host's local time at `t`, as the PLC clock's fields read.
DateTime LocalAt(std::time_t t) {
  const std::tm* local = std::localtime(&t);
  if (local == nullptr) return kZeroDateTime;
  return {local->tm_year + 1900, local->tm_mon + 1, local->tm_mday,
          local->tm_hour,        local->tm_min,     local->tm_sec};
}

std::string Text(const DateTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                t.second);
  return text;
}

}  // namespace

// The clock the run reads is the host's local time plus the offset, to the second Snap7's
// client gives: whatever second passed between just before and just after the read.
TEST(PlcClock, TheClientReadsTheHostsLocalTimePlusTheOffset) {
  const struct {
    long long offsetSeconds;
    std::uint16_t port;
  } cases[] = {{0, 102}, {3600, 10102}};
  for (const auto& c : cases) {
    SCOPED_TRACE("offset " + std::to_string(c.offsetSeconds) + " s");
    sim::Options options = testing_support::PlcAt(Address(kAddresses, 0));
    options.port = c.port;
    options.clockOffsetMs = c.offsetSeconds * 1000;
    sim::Simulator plc(options);
    ASSERT_TRUE(plc.Start()) << plc.Error();
    Snap7Connection client;
    client.Prepare({std::nullopt, c.port, std::nullopt});
    ASSERT_TRUE(client.ConnectByRackAndSlot(Address(kAddresses, 0), 0, 2).Ok());

    const std::time_t before = std::time(nullptr);
    ClockReading reading;
    ASSERT_TRUE(client.ReadClock(reading).Ok());
    const std::time_t after = std::time(nullptr);
    const DateTime clock = reading.time;

    // time() may lag the clock the simulator reads by a few milliseconds
    // (Linux serves it from a coarser clock), so one second more may show.
    bool matched = false;
    for (std::time_t t = before; t <= after + 1 && !matched; ++t)
      matched = clock == LocalAt(t + static_cast<std::time_t>(c.offsetSeconds));
    EXPECT_TRUE(matched) << "PLC clock " << Text(clock) << ", expected "
                         << Text(LocalAt(before + static_cast<std::time_t>(c.offsetSeconds))) << " or up to "
                         << after - before << " s later";
  }

  // The milliseconds the clock reply carries, two BCD digits and the third
  // in the high nibble before the weekday, from a peer that sends them as
  // set. A BCD digit beyond 9 in any field is no clock, as a month 13 is
  // none: Snap7's std::tm would read the year's 2A as 30. After the
  // simulator, on its port.
  const DateTime set{2026, 5, 17, 8, 30, 15};
  const struct {
    std::string bytes;  // year, month, day, hour, minute, second, milliseconds and weekday
    DateTime time;
    int milliseconds;
  } replies[] = {{std::string("\x26\x05\x17\x08\x30\x15\x25\x31", 8), set, 253},
                 {std::string("\x26\x05\x17\x08\x30\x15\x99\x97", 8), set, 999},
                 {std::string("\x26\x05\x17\x08\x30\x15\x00\x01", 8), set, 0},
                 {std::string("\x26\x05\x17\x08\x30\x15\x9A\x01", 8), kZeroDateTime, 0},
                 {std::string("\x26\x05\x17\x08\x30\x15\x12\xA1", 8), kZeroDateTime, 0},
                 {std::string("\x2A\x05\x17\x08\x30\x15\x25\x31", 8), kZeroDateTime, 0},
                 {std::string("\xA6\x05\x17\x08\x30\x15\x25\x31", 8), kZeroDateTime, 0},
                 {std::string("\x26\x0B\x17\x08\x30\x15\x25\x31", 8), kZeroDateTime, 0},
                 {std::string("\x26\x05\x0F\x08\x30\x15\x25\x31", 8), kZeroDateTime, 0},
                 {std::string("\x26\x05\x17\x0A\x30\x15\x25\x31", 8), kZeroDateTime, 0},
                 {std::string("\x26\x05\x17\x08\x2F\x15\x25\x31", 8), kZeroDateTime, 0},
                 {std::string("\x26\x05\x17\x08\x30\x0C\x25\x31", 8), kZeroDateTime, 0},
                 {std::string("\x26\x13\x17\x08\x30\x15\x25\x31", 8), kZeroDateTime, 0}};  // month 13
  for (const auto& r : replies) {
    SCOPED_TRACE(testing::PrintToString(r.bytes));
    const std::string& time = r.bytes;
    testing_support::HostilePeer peer(
        Address(kAddresses, 0), [&](const testing_support::PeerRequest& request) {
          using Kind = testing_support::PeerRequest::Kind;
          if (request.kind == Kind::Negotiation)
            return testing_support::PeerReply{testing_support::NegotiationReply(request)};
          return testing_support::PeerReply{testing_support::ClockReply(request, time)};
        });
    ASSERT_TRUE(peer.Listening());
    Snap7Connection client;
    ASSERT_TRUE(client.ConnectByRackAndSlot(Address(kAddresses, 0), 0, 2).Ok());
    ClockReading clock{kZeroDateTime, -1};
    ASSERT_TRUE(client.ReadClock(clock).Ok());
    EXPECT_EQ(clock.time, r.time) << Text(clock.time);
    EXPECT_EQ(clock.milliseconds, r.milliseconds) << r.milliseconds;
  }
}

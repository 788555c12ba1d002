// The PLC clock the simulator serves, the host's local time plus its clock
// offset: the offset's text form, the clock reply byte by byte, and the tool's
// --clock-offset read by Snap7's client. Over loopback.
// clang-format off
// Snap7's headers first (see simulator.cpp).
#include "snap7_libmain.h"
// clang-format on

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "raw_client.h"
#include "sim_formats.h"
#include "simulator.h"
#include "support/addresses.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

using namespace tolvimark;

namespace sim = tolvimark::sim;

namespace {

using testing_support::Address;
constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

using Bytes = std::vector<std::uint8_t>;

long long NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::uint8_t Bcd(int v) { return static_cast<std::uint8_t>((v / 10) << 4 | v % 10); }

// The DATE_AND_TIME of the host's local time at `ms` since the epoch, worked out here from
// std::localtime: BCD year, month, day, hour, minute, second, the first two digits of the
// milliseconds, then the last digit and the weekday (1 = Sunday).
Bytes DateAndTimeAt(long long ms) {
  const long long part = ((ms % 1000) + 1000) % 1000;
  const auto seconds = static_cast<std::time_t>((ms - part) / 1000);
  const std::tm *t = std::localtime(&seconds);
  if (t == nullptr) return {};
  const int millis = static_cast<int>(part);
  return {Bcd(t->tm_year % 100), Bcd(t->tm_mon + 1),
          Bcd(t->tm_mday),       Bcd(t->tm_hour),
          Bcd(t->tm_min),        Bcd(t->tm_sec),
          Bcd(millis / 10),      static_cast<std::uint8_t>((millis % 10) << 4 | (t->tm_wday + 1))};
}

// True when `clock` is the DATE_AND_TIME of some millisecond from `from` to `to`, shifted by `offsetMs`.
bool ClockWithin(const Bytes &clock, long long from, long long to, long long offsetMs) {
  for (long long ms = from; ms <= to; ++ms)
    if (DateAndTimeAt(ms + offsetMs) == clock) return true;
  return false;
}

std::string Hex(const Bytes &bytes) {
  std::string text;
  char byte[4];
  for (const std::uint8_t b : bytes) {
    std::snprintf(byte, sizeof byte, "%02X ", b);
    text += byte;
  }
  return text;
}

}  // namespace

TEST(SimClockOffset, SecondsWithASignAndUpToThreeDecimals) {
  const struct {
    const char *text;
    long long ms;
  } good[] = {{"0", 0},
              {"3600", 3600000},
              {"-1.5", -1500},
              {"+0.250", 250},
              {"-0.001", -1},
              {"0007.05", 7050},
              {"315360000", 315360000000LL},
              {"-315360000.000", -315360000000LL}};
  for (const auto &c : good) {
    sim::Options o;
    EXPECT_EQ(sim::ApplyClockOffset(c.text, o), std::nullopt) << c.text;
    EXPECT_EQ(o.clockOffsetMs, c.ms) << c.text;
  }
  const char *bad[] = {"",
                       "-",
                       "+",
                       "1.",
                       ".5",
                       "1.2345",
                       "1e3",
                       "1,5",
                       " 1",
                       "1 ",
                       "--1",
                       "0x10",
                       "one",
                       "315360000.001",
                       "315360001",
                       "-315360001",
                       "99999999999999999999999999"};
  for (const char *text : bad) {
    sim::Options o;
    o.clockOffsetMs = 42;
    const auto error = sim::ApplyClockOffset(text, o);
    ASSERT_TRUE(error.has_value()) << text;
    EXPECT_EQ(error->rfind("bad clock offset \"" + std::string(text) + "\": expected seconds", 0), 0u)
        << *error;
    EXPECT_EQ(o.clockOffsetMs, 42) << text << ": a bad offset changes nothing";
  }
  sim::Options tooFar;
  tooFar.address = Address(kAddresses, 0);
  tooFar.clockOffsetMs = sim::kMaxClockOffsetMs + 1;
  sim::Simulator s(tooFar);
  EXPECT_FALSE(s.Start());
  EXPECT_EQ(s.Error(), "the clock offset must be at most ten years either way");
}

// The reply as Snap7's server lays it out, with the clock to the millisecond: an offset
// back by a second and a half takes the seconds and the milliseconds back.
TEST(SimClock, AnswersTheClockReadWithItsOffsetToTheMillisecond) {
  sim::Options o;
  o.address = Address(kAddresses, 0);
  o.lifetimeMs = 60000;
  o.clockOffsetMs = -1500;
  sim::Simulator s(o);
  ASSERT_TRUE(s.Start()) << s.Error();
  tolvimark::simtest::RawClient raw;
  ASSERT_TRUE(raw.Connect(Address(kAddresses, 0).c_str(), 480));

  // Userdata, sequence 0x0102; parameters 00 01 12, length 4, 11, clock group 47, read 01;
  // data 0A 00 00 00.
  const Bytes request = {0x32, 0x07, 0x00, 0x00, 0x01, 0x02, 0x00, 0x08, 0x00, 0x04, 0x00,
                         0x01, 0x12, 0x04, 0x11, 0x47, 0x01, 0x00, 0x0A, 0x00, 0x00, 0x00};
  const long long before = NowMs();
  const Bytes answer = raw.Exchange(request);
  const long long after = NowMs();
  ASSERT_EQ(answer.size(), 36u) << Hex(answer);
  EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 28),
            (Bytes{0x32, 0x07, 0x00, 0x00, 0x01, 0x02, 0x00, 0x0C, 0x00, 0x0E, 0x00, 0x01, 0x12, 0x08,
                   0x12, 0x87, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x09, 0x00, 0x0A, 0x00, 0x20}))
      << Hex(answer);
  const Bytes clock(answer.begin() + 28, answer.end());
  EXPECT_TRUE(ClockWithin(clock, before, after, -1500))
      << "PLC clock " << Hex(clock) << ", host then " << Hex(DateAndTimeAt(before - 1500)) << "shifted";
}

// The times the CPU stamps itself come from the same clock: when it entered its state
// (list 0424, record bytes 12-19) and the time now (list 0222).
TEST(SimClock, TheCpusOwnTimeStampsCarryTheOffset) {
  sim::Options o;
  o.address = Address(kAddresses, 0);
  o.port = 10103;
  o.lifetimeMs = 60000;
  o.clockOffsetMs = 7200250;
  const long long created = NowMs();
  sim::Simulator s(o);
  ASSERT_TRUE(s.Start()) << s.Error();
  S7Object c = Cli_Create();
  std::uint16_t port = o.port;
  Cli_SetParam(c, p_u16_RemotePort, &port);
  ASSERT_EQ(Cli_ConnectTo(c, o.address.c_str(), 0, 2), 0);
  const auto stamp = [c](int id, int index) {
    static TS7SZL szl;
    int size = static_cast<int>(sizeof szl);
    const int rc = Cli_ReadSZL(c, id, index, &szl, size);
    return rc == 0 && size >= 4 + 20 ? Bytes(szl.Data + 12, szl.Data + 20) : Bytes{};
  };
  const Bytes entered = stamp(0x0424, 0);
  const long long before = NowMs();
  const Bytes now = stamp(0x0222, 1);
  const long long after = NowMs();
  Cli_Destroy(c);
  EXPECT_TRUE(ClockWithin(entered, created, before, 7200250)) << "entered " << Hex(entered);
  EXPECT_TRUE(ClockWithin(now, before, after, 7200250)) << "now " << Hex(now);
}

#ifndef _WIN32
// The tool's --clock-offset reaches the clock Snap7's client reads (whole seconds).
TEST(SimClock, TheToolServesItsClockOffset) {
  const std::string address = Address(kAddresses, 0);
  FILE *p = popen((std::string(TOLVIMARK_SIM_EXE) + " --address " + address +
                   " --port 10102 --clock-offset -86399.750 --lifetime-s 2")
                      .c_str(),
                  "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, ("tolvimark-sim listening on " + address + ":10102\n").c_str());

  S7Object c = Cli_Create();
  std::uint16_t port = 10102;
  Cli_SetParam(c, p_u16_RemotePort, &port);
  ASSERT_EQ(Cli_ConnectTo(c, address.c_str(), 0, 2), 0);
  const long long before = NowMs();
  tm clock{};
  EXPECT_EQ(Cli_GetPlcDateTime(c, clock), 0);
  const long long after = NowMs();
  Cli_Destroy(c);

  bool matched = false;
  for (long long ms = before; ms <= after && !matched; ++ms) {
    const Bytes expected = DateAndTimeAt(ms - 86399750);
    matched = expected[0] == Bcd(clock.tm_year % 100) && expected[1] == Bcd(clock.tm_mon + 1) &&
              expected[2] == Bcd(clock.tm_mday) && expected[3] == Bcd(clock.tm_hour) &&
              expected[4] == Bcd(clock.tm_min) && expected[5] == Bcd(clock.tm_sec) &&
              (expected[7] & 0x0F) == clock.tm_wday + 1;
  }
  EXPECT_TRUE(matched) << "PLC clock " << clock.tm_year + 1900 << "-" << clock.tm_mon + 1 << "-"
                       << clock.tm_mday << " " << clock.tm_hour << ":" << clock.tm_min << ":" << clock.tm_sec
                       << ", host then " << Hex(DateAndTimeAt(before - 86399750)) << "shifted";
  const int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
#endif

// types_test.cpp -- the S7 data types PLC programs keep (64-bit numbers,
// durations, dates and times, characters and strings), read by every sensor
// executable from the simulator, in combined requests and one by one.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <regex>

#include "e2e/plc_runs.h"
#include "support/document_checks.h"
#include "support/documents.h"
#include "support/run_script.h"

using namespace testing_support;
using namespace e2e;

namespace {

constexpr AddressBlock kAddresses = BlockOf(__FILE__);

using Bytes = std::vector<std::uint8_t>;

// A local date and time with its milliseconds.
struct Stamp {
  std::tm time{};
  int ms = 0;
};

// The host's local time `offsetS` seconds from now: the simulated PLC's
// clock runs on it.
Stamp LocalTimeIn(long offsetS) {
  const auto now = std::chrono::system_clock::now() + std::chrono::seconds(offsetS);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  Stamp stamp;
#ifdef _WIN32
  localtime_s(&stamp.time, &seconds);
#else
  localtime_r(&seconds, &stamp.time);
#endif
  stamp.ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return stamp;
}

std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10)); }

// DATE_AND_TIME: BCD year, month, day, hour, minute, second, ms and weekday.
Bytes DateAndTime(const Stamp& s) {
  const std::tm& t = s.time;
  return {Bcd(t.tm_year % 100),
          Bcd(t.tm_mon + 1),
          Bcd(t.tm_mday),
          Bcd(t.tm_hour),
          Bcd(t.tm_min),
          Bcd(t.tm_sec),
          Bcd(s.ms / 10),
          static_cast<std::uint8_t>((s.ms % 10) << 4 | (t.tm_wday + 1))};
}

// DTL: year word, month, day, weekday, hour, minute, second, nanoseconds.
Bytes Dtl(const Stamp& s) {
  const std::tm& t = s.time;
  const int year = t.tm_year + 1900;
  const std::uint32_t ns = static_cast<std::uint32_t>(s.ms) * 1000000 + 123456;
  return {static_cast<std::uint8_t>(year >> 8),
          static_cast<std::uint8_t>(year),
          static_cast<std::uint8_t>(t.tm_mon + 1),
          static_cast<std::uint8_t>(t.tm_mday),
          static_cast<std::uint8_t>(t.tm_wday + 1),
          static_cast<std::uint8_t>(t.tm_hour),
          static_cast<std::uint8_t>(t.tm_min),
          static_cast<std::uint8_t>(t.tm_sec),
          static_cast<std::uint8_t>(ns >> 24),
          static_cast<std::uint8_t>(ns >> 16),
          static_cast<std::uint8_t>(ns >> 8),
          static_cast<std::uint8_t>(ns)};
}

// "2024-05-17T08:30:00.250", or the date alone.
std::string IsoText(const Stamp& s, bool withTime = true) {
  char text[32];
  const std::tm& t = s.time;
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  std::string iso = text;
  if (!withTime) return iso;
  std::snprintf(text, sizeof text, "T%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec, s.ms);
  return iso + text;
}

// Days from 1990-01-01 to the stamp's date, as a DATE holds them.
std::uint16_t DaysSince1990(const Stamp& s) {
  std::tm day = s.time;
  day.tm_hour = 12;  // clear of any change of daylight saving time
  day.tm_min = day.tm_sec = 0;
  day.tm_isdst = -1;
  std::tm start{};
  start.tm_year = 90;
  start.tm_mday = 1;
  start.tm_hour = 12;
  start.tm_isdst = -1;
  return static_cast<std::uint16_t>(std::lround(std::difftime(std::mktime(&day), std::mktime(&start)) / 86400));
}

void Put(Bytes& block, std::size_t at, const Bytes& bytes) {
  if (block.size() < at + bytes.size()) block.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
}

// The PLC of the profile below, with its stamps taken from the clock now.
struct TypedPlc {
  sim::Options options;
  Stamp hourAgo = LocalTimeIn(-3600);
  Stamp inHalfAnHour = LocalTimeIn(1800);
  Stamp twoDaysAgo = LocalTimeIn(-2 * 86400);
};

TypedPlc MakeTypedPlc(const std::string& address) {
  TypedPlc plc;
  plc.options = PlcAt(address);
  Bytes db(160, 0);
  Put(db, 0, {0x40, 0x93, 0x4A, 0x45, 0x6D, 0x5C, 0xFA, 0xAD});  // LREAL 1234.5678
  Put(db, 8, {0xFF, 0xFF, 0xFF, 0xFD, 0xE7, 0x8E, 0xE6, 0x00});  // LINT -9000000000
  Put(db, 16, Bytes(8, 0xFF));                                     // ULINT 2^64 - 1
  Put(db, 24, {0xFF, 0xFF, 0xFA, 0x24});                          // TIME -1500 ms
  Put(db, 28, {0x00, 0x00, 0x00, 0x00, 0x59, 0x68, 0x2F, 0xFA});  // LTIME 1500000250 ns
  Put(db, 36, {0x21, 0x27});                                      // S5TIME 127 s
  Put(db, 38, {0x01, 0xD2, 0xEC, 0x3A});                          // TOD 08:30:00.250
  const std::uint16_t days = DaysSince1990(plc.twoDaysAgo);
  Put(db, 42, {static_cast<std::uint8_t>(days >> 8), static_cast<std::uint8_t>(days)});
  Put(db, 44, DateAndTime(plc.hourAgo));
  Put(db, 52, Dtl(plc.hourAgo));
  Put(db, 64, {0x80});                                            // CHAR: the euro sign
  Put(db, 66, {0x00, 0xE4});                                      // WCHAR: a-umlaut
  // STRING[16]: "Rye & <Salt> |" and a euro sign.
  Put(db, 70, {16, 15, 'R', 'y', 'e', ' ', '&', ' ', '<', 'S', 'a', 'l', 't', '>', ' ', '|', 0x80});
  // WSTRING[8]: "Jürgen" and an emoji, a surrogate pair.
  Put(db, 90, {0, 8, 0, 8, 0, 'J', 0, 0xFC, 0, 'r', 0, 'g', 0, 'e', 0, 'n', 0xD8, 0x3D, 0xDE, 0x00});
  Put(db, 110, DateAndTime(plc.inHalfAnHour));
  Put(db, 118, {0x24, 0x13, 0x17, 0x08, 0x30, 0x00, 0x25, 0x06});  // month 13
  Put(db, 126, {10, 6, 'a', 'b', 'c', 'd', 'e', 'f'});              // 6 characters, 4 asked for
  Put(db, 136, {0x7F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // LREAL NaN
  Put(db, 144, {0x05, 0x26, 0x5C, 0x00});                          // TOD 24:00:00.000
  plc.options.dataBlocks[10] = db;
  return plc;
}

const char* const kItems =
    "* DB10.DBB0:Energy;kWh;LReal\r\n"
    "* DB10.DBB8:Total;;LInt\r\n"
    "* DB10.DBB16:Big;;ULInt\r\n"
    "* DB10.DBD24:Run time;;Time\r\n"
    "* DB10.DBB28:Long run;;LTime\r\n"
    "* DB10.DBW36:Delay;;S5Time\r\n"
    "* DB10.DBD38:Shift start;;TOD\r\n"
    "* DB10.DBW42:Day;;Date\r\n"
    "* DB10.DBB44:Batch end;;DT;Crit=~:3600\r\n"
    "* DB10.DBB52:Batch start;;DTL\r\n"
    "* DB10.DBB64:Grade;;Char\r\n"
    "* DB10.DBW66:Shift;;WChar\r\n"
    "* DB10.DBB70:Recipe;;String[16]\r\n"
    "* DB10.DBB90:Operator;;WString[8]\r\n"
    "* DB10.DBB110:Next batch;;DT\r\n"
    "* DB10.DBB118:Bad stamp;;DT\r\n"
    "* DB10.DBB126:Short recipe;;String[4]\r\n"
    "* DB10.DBB136:Probe;;LReal\r\n"
    "* DB10.DBD144:Midnight;;TOD\r\n";

// The document with the ages, which depend on when the run read the PLC's
// clock, written as "<1h>" (about an hour), "<2d>" (two days and the time
// since midnight) and "<-30min>"; each checked to lie where it must.
std::string WithAgesMasked(std::string document) {
  const struct {
    std::regex pattern;
    const char* mask;
  } ages[] = {
      {std::regex(R"(36[0-9][0-9]\.[0-9]{3})"), "<1h>"},
      {std::regex(R"(-1(7[0-9]{2}|800)\.[0-9]{3})"), "<-30min>"},
      {std::regex(R"(\b(1[7-9]|2[0-5])[0-9]{4}\.[0-9]{3})"), "<2d>"},
  };
  for (const auto& age : ages) document = std::regex_replace(document, age.pattern, age.mask);
  return document;
}

}  // namespace

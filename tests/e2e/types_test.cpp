// types_test.cpp -- the S7 data types PLC programs keep (64-bit numbers,
// durations, dates and times, characters and strings), read by every sensor
// executable from the simulator, in combined requests and one by one.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <regex>

#include "e2e/plc_runs.h"
#include "sim_formats.h"
#include "support/dialect_table.h"
#include "support/document_checks.h"
#include "support/documents.h"

using namespace tolvimark;

using namespace testing_support;
using namespace e2e;

namespace {

// Lays out PLC memory byte by byte, lets the sensors read it and compares whole documents or
// chosen lines. MakeTypedPlc fills data block 10, partly with Put and partly with the simulator's
// own parsers; kItems and kBadItems name the same offsets, so block and profiles must change
// together. Dates are taken from the clock, which makes their ages differ from run to run:
// WithAgesMasked replaces ages in the output by marks, and WithStamps sets the exact stamps into
// the expected text. Further tests cover invalid values, strings longer than a request and control
// characters.
constexpr AddressBlock kAddresses = BlockOf(__FILE__);

using Bytes = std::vector<std::uint8_t>;

// A local date and time with its milliseconds.
struct Stamp {
  // std::tm counts years from 1900, months from 0 and weekdays from 0 for Sunday, so the encoders
  // below add 1900 or 1 where their format needs it.
  std::tm time{};
  // Kept beside the time because std::tm has no field finer than a second; 0 to 999.
  int ms = 0;
};

// The host's local time `offsetS` seconds from now: the simulated PLC's
// clock runs on it.
Stamp LocalTimeIn(long offsetS) {
  // The offset is added before the split, so the seconds and the milliseconds come from one
  // reading of the clock.
  const auto now = std::chrono::system_clock::now() + std::chrono::seconds(offsetS);
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  Stamp stamp;
#ifdef _WIN32
  // The Windows function takes the result first, the POSIX one takes it last; both fill the
  // caller's struct.
  localtime_s(&stamp.time, &seconds);
#else
  localtime_r(&seconds, &stamp.time);
#endif
  // Milliseconds since the epoch, of which the remainder by 1000 is the part below a second.
  // Offsets are whole seconds and leave it unchanged.
  stamp.ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  return stamp;
}

// The tens go into the high four bits, the units into the low four: 47 becomes 0x47. Good for 0 to
// 99 only; 100 would give 0xA0, which is no BCD.
std::uint8_t Bcd(int value) { return static_cast<std::uint8_t>((value / 10) << 4 | (value % 10)); }

// DATE_AND_TIME: BCD year, month, day, hour, minute, second, ms and weekday.
Bytes DateAndTime(const Stamp& s) {
  const std::tm& t = s.time;
  // The year keeps its last two digits. The milliseconds are spread over two bytes, and the last
  // one shares its low half with the weekday, 1 for Sunday: 257 ms on a Friday give 25 and 76.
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
  // The full year goes into a word, high byte first: 2024 is 0x07E8, stored as 07 E8.
  const int year = t.tm_year + 1900;
  // The extra 123456 ns lie below a millisecond and must not show: the expected text has three
  // decimals, as for DATE_AND_TIME. At most 999123456, which fits into 32 bits.
  const std::uint32_t ns = static_cast<std::uint32_t>(s.ms) * 1000000 + 123456;
  // Plain binary here, not BCD. Each cast keeps the lowest eight bits of the shifted number, so
  // the shifts by 24, 16, 8 and 0 write the nanoseconds high byte first.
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
  // The date is copied out before the buffer is used again for the time.
  std::string iso = text;
  if (!withTime) return iso;
  std::snprintf(text, sizeof text, "T%02d:%02d:%02d.%03d", t.tm_hour, t.tm_min, t.tm_sec, s.ms);
  return iso + text;
}

void Put(Bytes& block, std::size_t at, const Bytes& bytes) {
  // The block grows when the bytes reach past its end and never shrinks, with zeros in any gap.
  // Resizing must come before the copy, which writes into existing elements; bytes already at that
  // place are overwritten.
  if (block.size() < at + bytes.size()) block.resize(at + bytes.size());
  std::copy(bytes.begin(), bytes.end(), block.begin() + static_cast<std::ptrdiff_t>(at));
}

// The PLC of the profile below, with its stamps taken from the clock now.
struct TypedPlc {
  sim::Options options;
  // The stamps are taken when the struct is created and stay with the options, so the block and
  // the expected documents use the same moments.
  Stamp hourAgo = LocalTimeIn(-3600);
  Stamp inHalfAnHour = LocalTimeIn(1800);
  // Stored as a DATE, which drops the time of day; the age is therefore counted from that day's
  // midnight.
  Stamp twoDaysAgo = LocalTimeIn(-2 * 86400);
};

TypedPlc MakeTypedPlc(const std::string& address) {
  TypedPlc plc;
  plc.options = PlcAt(address);
  // Zeros wherever nothing is put. The last value set ends at byte 148, so 160 bytes hold them
  // all.
  Bytes db(160, 0);
  Put(db, 0, {0x40, 0x93, 0x4A, 0x45, 0x6D, 0x5C, 0xFA, 0xAD});  // LREAL 1234.5678
  // Two's complement in 32 bits: 0xFFFFFA24 lies 0x5DC, or 1500, below zero.
  Put(db, 24, {0xFF, 0xFF, 0xFA, 0x24});                          // TIME -1500 ms
  // The first digit is the time base, 2 for one second, and the other three are the count in BCD:
  // 127 * 1 s, shown as 127000 ms.
  Put(db, 36, {0x21, 0x27});                                      // S5TIME 127 s
  Put(db, 44, DateAndTime(plc.hourAgo));
  // The same moment as the DATE_AND_TIME at byte 44, in the other format, so both channels show
  // one stamp.
  Put(db, 52, Dtl(plc.hourAgo));
  // 0x80 is the euro sign in Windows-1252, not in Latin-1. Dialects with UTF-8 documents show it
  // as E2 82 AC, the others as the byte 80.
  Put(db, 64, {0x80});                                            // CHAR: the euro sign
  // STRING[16]: "Rye & <Salt> |" and a euro sign.
  Put(db, 70, {16, 15, 'R', 'y', 'e', ' ', '&', ' ', '<', 'S', 'a', 'l', 't', '>', ' ', '|', 0x80});
  // WSTRING[8]: "Jürgen" and an emoji, a surrogate pair.
  Put(db, 90, {0, 8, 0, 8, 0, 'J', 0, 0xFC, 0, 'r', 0, 'g', 0, 'e', 0, 'n', 0xD8, 0x3D, 0xDE, 0x00});
  // Half an hour ahead, which gives a negative age of about -1800 seconds.
  Put(db, 110, DateAndTime(plc.inHalfAnHour));
  Put(db, 118, {0x24, 0x13, 0x17, 0x08, 0x30, 0x00, 0x25, 0x06});  // month 13
  // The PLC's own maximum is 10, so the string is sound in itself; it is the profile's String[4]
  // that it exceeds.
  Put(db, 126, {10, 6, 'a', 'b', 'c', 'd', 'e', 'f'});              // 6 characters, 4 asked for
  // All exponent bits are set and the fraction is not zero, which makes it a NaN in IEEE 754.
  Put(db, 136, {0x7F, 0xF8, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});  // LREAL NaN
  // 0x05265C00 is 86400000 ms, one more than the last valid time of day, 23:59:59.999.
  Put(db, 144, {0x05, 0x26, 0x5C, 0x00});                          // TOD 24:00:00.000
  // Must come before the loop below: the typed entries write into this same data block, and
  // assigning it later would wipe them out.
  plc.options.dataBlocks[10] = db;
  // The others as the simulator's typed values set them.
  const struct {
    // Each parser returns nothing on success and the error text otherwise.
    std::optional<std::string> (*apply)(std::string_view, sim::Options&);
    std::string entry;
  } typed[] = {{sim::ApplyLInt, "DB10.8=-9000000000"},
               {sim::ApplyULInt, "DB10.16=18446744073709551615"},
               {sim::ApplyLTime, "DB10.28=1500.00025"},
               {sim::ApplyTod, "DB10.38=08:30:00.250"},
               {sim::ApplyDate, "DB10.42=" + IsoText(plc.twoDaysAgo, false)},
               {sim::ApplyWChar, "DB10.66=ä"}};
  for (const auto& t : typed) {
    // A failure is recorded and the loop goes on. The fatal assertions of GoogleTest need a
    // function that returns void, and this one returns the PLC.
    if (auto err = t.apply(t.entry, plc.options)) ADD_FAILURE() << *err;
  }
  return plc;
}

// The fields after the name are unit, type and range. Only Energy names a unit; numbers from the
// time types get ms or s by themselves. The batch ended an hour before the PLC was built, so its
// age is a little over 3600 by the time it is read, and Crit=~:3600 makes it critical.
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
    "* DB10.DBB110:Next batch;;DT\r\n";

// Values that are no values of their type, and a string longer than its N.
const char* const kBadItems =
    "* DB10.DBB118:Bad stamp;;DT\r\n"
    "* DB10.DBB126:Short recipe;;String[4]\r\n"
    "* DB10.DBB136:Probe;;LReal\r\n"
    "* DB10.DBD144:Midnight;;TOD\r\n";

// The document with the ages, which depend on when the run read the PLC's
// clock, written as "<1h>" (about an hour), "<2d>" (two days and the time
// since midnight) and "<-30min>"; each checked to lie where it must.
std::string WithAgesMasked(std::string document) {
  // The patterns take 3600 to 3699, -1700 to -1800, and 170000 to 259999 seconds, each with three
  // decimals. The decimals keep other numbers out: the bound 3600 has none, and 30600250 has no
  // point. Two days ago counted from midnight lies between 172800 and 259200.
  const struct {
    std::regex pattern;
    const char* mask;
  } ages[] = {
      {std::regex(R"(\b36[0-9][0-9]\.[0-9]{3})"), "<1h>"},
      {std::regex(R"(-1(7[0-9]{2}|800)\.[0-9]{3})"), "<-30min>"},
      {std::regex(R"(\b(1[7-9]|2[0-5])[0-9]{4}\.[0-9]{3})"), "<2d>"},
  };
  // An age outside its span stays a number, so the comparison with the expected document fails and
  // shows it.
  for (const auto& age : ages) document = std::regex_replace(document, age.pattern, age.mask);
  return document;
}

// The stamps of `plc` where a document's text has "{H}" (an hour ago),
// "{F}" (in half an hour) and "{D}" (two days ago, the date alone).
std::string WithStamps(std::string text, const TypedPlc& plc) {
  // The date-only mark takes the short form of IsoText, the two others the form with milliseconds.
  const std::pair<const char*, std::string> stamps[] = {
      {"{H}", IsoText(plc.hourAgo)}, {"{F}", IsoText(plc.inHalfAnHour)}, {"{D}", IsoText(plc.twoDaysAgo, false)}};
  for (const auto& [mark, stamp] : stamps) {
    // Replaces every occurrence of a mark. The 3 is the length of "{H}" and its like, so a longer
    // mark would need another number here; the loop ends because no stamp contains a mark.
    for (std::size_t at; (at = text.find(mark)) != std::string::npos;) text.replace(at, 3, stamp);
  }
  return text;
}

}  // namespace

TEST(Types, EveryTypeInEveryDialectInCombinedAndSingleRequests) {
  const std::string address = Address(kAddresses, 0);
  // Kept for the whole test, because its stamps are needed again for the expected text.
  const TypedPlc plc = MakeTypedPlc(address);
  auto server = StartPlc(plc.options);
  // Expected output with marks for ages and stamps. Strings and characters are no PRTG values, so
  // the XML has them in its Text element, escaped. The two plain line dialects write Windows-1252:
  // the euro sign is 80, and the emoji, which that code page lacks, becomes "?". Nagios turns the
  // string's "|" into "_", since that character starts the performance data. In JSON the ages are
  // bare numbers, so their marks stand without quotes.
  const ByDialect<std::string> documents = {
      {OutputDialect::Xml,
       CrLf({"",
             "<Prtg>",
             "",
             "<Result><Channel>DB10.DBB0:Energy</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>kWh</CustomUnit>",
             "<Float>1</Float>",
             "<Value>1234.5678</Value></Result>",
             "",
             "<Result><Channel>DB10.DBB8:Total</Channel>",
             "<Value>-9000000000</Value></Result>",
             "",
             "<Result><Channel>DB10.DBB16:Big</Channel>",
             "<Value>18446744073709551615</Value></Result>",
             "",
             "<Result><Channel>DB10.DBD24:Run time</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>ms</CustomUnit>",
             "<Value>-1500</Value></Result>",
             "",
             "<Result><Channel>DB10.DBB28:Long run</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>ms</CustomUnit>",
             "<Float>1</Float>",
             "<Value>1500.00025</Value></Result>",
             "",
             "<Result><Channel>DB10.DBW36:Delay</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>ms</CustomUnit>",
             "<Value>127000</Value></Result>",
             "",
             "<Result><Channel>DB10.DBD38:Shift start</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>ms</CustomUnit>",
             "<Value>30600250</Value></Result>",
             "",
             "<Result><Channel>DB10.DBW42:Day</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>s</CustomUnit>",
             "<Float>1</Float>",
             "<Value><2d></Value></Result>",
             "",
             "<Result><Channel>DB10.DBB44:Batch end</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>s</CustomUnit>",
             "<Float>1</Float>",
             "<LimitMode>1</LimitMode>",
             "<LimitMaxError>3600</LimitMaxError>",
             "<LimitErrorMsg>critical range ~:3600</LimitErrorMsg>",
             "<Value><1h></Value></Result>",
             "",
             "<Result><Channel>DB10.DBB52:Batch start</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>s</CustomUnit>",
             "<Float>1</Float>",
             "<Value><1h></Value></Result>",
             "",
             "<Result><Channel>DB10.DBB110:Next batch</Channel>",
             "<Unit>Custom</Unit>",
             "<CustomUnit>s</CustomUnit>",
             "<Float>1</Float>",
             "<Value><-30min></Value></Result>",
             "",
             "<Text>(SPS) Line 3 press shop: Counter-Values for Slct=All - DB10.DBD38:Shift start: 08:30:00.250 - DB10.DBW42:Day: {D} - DB10.DBB44:Batch end: {H} - DB10.DBB52:Batch start: {H} - DB10.DBB64:Grade: \xe2\x82\xac - DB10.DBW66:Shift: \xc3\xa4 - DB10.DBB70:Recipe: Rye &amp; &lt;Salt&gt; |\xe2\x82\xac - DB10.DBB90:Operator: J\xc3\xbcrgen\xf0\x9f\x98\x80 - DB10.DBB110:Next batch: {F}</Text>",
             "",
             "</Prtg>",
             ""})},
      {OutputDialect::MessageStatistic,
       CrLf({"Message.DB10.DBB0_Energy: DB10.DBB0:Energy (kWh)",
             "Statistic.DB10.DBB0_Energy: 1234.5678",
             "",
             "Message.DB10.DBB8_Total: DB10.DBB8:Total (#)",
             "Statistic.DB10.DBB8_Total: -9000000000",
             "",
             "Message.DB10.DBB16_Big: DB10.DBB16:Big (#)",
             "Statistic.DB10.DBB16_Big: 18446744073709551615",
             "",
             "Message.DB10.DBD24_Run_time: DB10.DBD24:Run time (ms)",
             "Statistic.DB10.DBD24_Run_time: -1500",
             "",
             "Message.DB10.DBB28_Long_run: DB10.DBB28:Long run (ms)",
             "Statistic.DB10.DBB28_Long_run: 1500.00025",
             "",
             "Message.DB10.DBW36_Delay: DB10.DBW36:Delay (ms)",
             "Statistic.DB10.DBW36_Delay: 127000",
             "",
             "Message.DB10.DBD38_Shift_start: DB10.DBD38:Shift start (ms)",
             "Statistic.DB10.DBD38_Shift_start: 30600250",
             "",
             "# DB10.DBD38:Shift start: 08:30:00.250",
             "Message.DB10.DBW42_Day: DB10.DBW42:Day (s)",
             "Statistic.DB10.DBW42_Day: <2d>",
             "",
             "# DB10.DBW42:Day: {D}",
             "Message.DB10.DBB44_Batch_end: DB10.DBB44:Batch end (s)",
             "Statistic.DB10.DBB44_Batch_end: <1h>",
             "",
             "# DB10.DBB44:Batch end: {H}",
             "Message.DB10.DBB52_Batch_start: DB10.DBB52:Batch start (s)",
             "Statistic.DB10.DBB52_Batch_start: <1h>",
             "",
             "# DB10.DBB52:Batch start: {H}",
             "# DB10.DBB64:Grade: \x80",
             "# DB10.DBW66:Shift: \xe4",
             "# DB10.DBB70:Recipe: Rye & <Salt> |\x80",
             "# DB10.DBB90:Operator: J\xfcrgen?",
             "# (SPS) Line 3 press shop: Counter-Values for Slct=All",
             ""})},
      {OutputDialect::ConText,
       CrLf({"ConText.DB10.DBB0_Energy 1234.5678, <DB10.DBB0:Energy (kWh)>",
             "ConText.DB10.DBB8_Total -9000000000, <DB10.DBB8:Total (#)>",
             "ConText.DB10.DBB16_Big 18446744073709551615, <DB10.DBB16:Big (#)>",
             "ConText.DB10.DBD24_Run_time -1500, <DB10.DBD24:Run time (ms)>",
             "ConText.DB10.DBB28_Long_run 1500.00025, <DB10.DBB28:Long run (ms)>",
             "ConText.DB10.DBW36_Delay 127000, <DB10.DBW36:Delay (ms)>",
             "ConText.DB10.DBD38_Shift_start 30600250, <DB10.DBD38:Shift start (ms)>",
             "# DB10.DBD38:Shift start: 08:30:00.250",
             "ConText.DB10.DBW42_Day <2d>, <DB10.DBW42:Day (s)>",
             "# DB10.DBW42:Day: {D}",
             "ConText.DB10.DBB44_Batch_end <1h>, <DB10.DBB44:Batch end (s)>",
             "# DB10.DBB44:Batch end: {H}",
             "ConText.DB10.DBB52_Batch_start <1h>, <DB10.DBB52:Batch start (s)>",
             "# DB10.DBB52:Batch start: {H}",
             "# DB10.DBB64:Grade: \x80",
             "# DB10.DBW66:Shift: \xe4",
             "# DB10.DBB70:Recipe: Rye & <Salt> |\x80",
             "# DB10.DBB90:Operator: J\xfcrgen?",
             "ConText.DB10.DBB110_Next_batch <-30min>, <DB10.DBB110:Next batch (s)>",
             "# DB10.DBB110:Next batch: {F}",
             "# (SPS) Line 3 press shop: Counter-Values for Slct=All",
             ""})},
      {OutputDialect::Nagios,
       "CRITICAL - DB10.DBB44:Batch end = <1h> s ({H}) (critical ~:3600) | 'DB10.DBB0:Energy'=1234.5678 'DB10.DBB8:Total'=-9000000000 'DB10.DBB16:Big'=18446744073709551615 'DB10.DBD24:Run time'=-1500ms 'DB10.DBB28:Long run'=1500.00025ms 'DB10.DBW36:Delay'=127000ms 'DB10.DBD38:Shift start'=30600250ms 'DB10.DBW42:Day'=<2d>s 'DB10.DBB44:Batch end'=<1h>s;;~:3600 'DB10.DBB52:Batch start'=<1h>s 'DB10.DBB110:Next batch'=<-30min>s\n"
       "DB10.DBB0:Energy = 1234.5678 kWh\n"
       "DB10.DBB8:Total = -9000000000\n"
       "DB10.DBB16:Big = 18446744073709551615\n"
       "DB10.DBD24:Run time = -1500 ms\n"
       "DB10.DBB28:Long run = 1500.00025 ms\n"
       "DB10.DBW36:Delay = 127000 ms\n"
       "DB10.DBD38:Shift start = 30600250 ms (08:30:00.250)\n"
       "DB10.DBW42:Day = <2d> s ({D})\n"
       "DB10.DBB44:Batch end = <1h> s ({H}) (critical ~:3600)\n"
       "DB10.DBB52:Batch start = <1h> s ({H})\n"
       "DB10.DBB64:Grade = \xe2\x82\xac\n"
       "DB10.DBW66:Shift = \xc3\xa4\n"
       "DB10.DBB70:Recipe = Rye & <Salt> _\xe2\x82\xac\n"
       "DB10.DBB90:Operator = J\xc3\xbcrgen\xf0\x9f\x98\x80\n"
       "DB10.DBB110:Next batch = <-30min> s ({F})\n"},
      {OutputDialect::Prometheus,
       GaugeHead("tolvimark_value") +
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB0:Energy\",unit=\"kWh\"} 1234.5678\n"
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB8:Total\",unit=\"\"} -9000000000\n"
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB16:Big\",unit=\"\"} 18446744073709551615\n"
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBD24:Run time\",unit=\"ms\"} -1500\n"
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB28:Long run\",unit=\"ms\"} 1500.00025\n"
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBW36:Delay\",unit=\"ms\"} 127000\n"
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBD38:Shift start\",unit=\"ms\"} 30600250\n"
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBW42:Day\",unit=\"s\"} <2d>\n"
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB44:Batch end\",unit=\"s\"} <1h>\n"
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB52:Batch start\",unit=\"s\"} <1h>\n"
       "tolvimark_value{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB110:Next batch\",unit=\"s\"} <-30min>\n"
       + GaugeHead("tolvimark_state") +
       "tolvimark_state{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB44:Batch end\"} 2\n"
       + GaugeHead("tolvimark_up") +
       "tolvimark_up{profile=\"Oven.prf\",select=\"All\"} 1\n"
       + GaugeHead("tolvimark_errors") +
       "tolvimark_errors{profile=\"Oven.prf\",select=\"All\"} 0\n"
       + GaugeHead("tolvimark_text_info") +
       "tolvimark_text_info{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB64:Grade\",text=\"\xe2\x82\xac\"} 1\n"
       "tolvimark_text_info{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBW66:Shift\",text=\"\xc3\xa4\"} 1\n"
       "tolvimark_text_info{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB70:Recipe\",text=\"Rye & <Salt> |\xe2\x82\xac\"} 1\n"
       "tolvimark_text_info{profile=\"Oven.prf\",select=\"All\",channel=\"DB10.DBB90:Operator\",text=\"J\xc3\xbcrgen\xf0\x9f\x98\x80\"} 1\n"
       + GaugeHead("tolvimark_description_info") +
       "tolvimark_description_info{profile=\"Oven.prf\",select=\"All\",text=\"(SPS) Line 3 press shop: Counter-Values for Slct=All\"} 1\n"},
      {OutputDialect::Json,
       "{\"ok\":true,\"state\":\"critical\",\"description\":\"(SPS) Line 3 press shop: Counter-Values for Slct=All\",\"channels\":[{\"name\":\"DB10.DBB0:Energy\",\"value\":1234.5678,\"unit\":\"kWh\"},{\"name\":\"DB10.DBB8:Total\",\"value\":-9000000000,\"unit\":\"\"},{\"name\":\"DB10.DBB16:Big\",\"value\":18446744073709551615,\"unit\":\"\"},{\"name\":\"DB10.DBD24:Run time\",\"value\":-1500,\"unit\":\"ms\"},{\"name\":\"DB10.DBB28:Long run\",\"value\":1500.00025,\"unit\":\"ms\"},{\"name\":\"DB10.DBW36:Delay\",\"value\":127000,\"unit\":\"ms\"},{\"name\":\"DB10.DBD38:Shift start\",\"value\":30600250,\"unit\":\"ms\",\"text\":\"08:30:00.250\"},{\"name\":\"DB10.DBW42:Day\",\"value\":<2d>,\"unit\":\"s\",\"text\":\"{D}\"},{\"name\":\"DB10.DBB44:Batch end\",\"value\":<1h>,\"unit\":\"s\",\"text\":\"{H}\",\"state\":\"critical\",\"crit\":\"~:3600\"},{\"name\":\"DB10.DBB52:Batch start\",\"value\":<1h>,\"unit\":\"s\",\"text\":\"{H}\"},{\"name\":\"DB10.DBB64:Grade\",\"value\":\"\xe2\x82\xac\",\"unit\":\"\"},{\"name\":\"DB10.DBW66:Shift\",\"value\":\"\xc3\xa4\",\"unit\":\"\"},{\"name\":\"DB10.DBB70:Recipe\",\"value\":\"Rye & <Salt> |\xe2\x82\xac\",\"unit\":\"\"},{\"name\":\"DB10.DBB90:Operator\",\"value\":\"J\xc3\xbcrgen\xf0\x9f\x98\x80\",\"unit\":\"\"},{\"name\":\"DB10.DBB110:Next batch\",\"value\":<-30min>,\"unit\":\"s\",\"text\":\"{F}\"}],\"errors\":[]}\r\n"},
  };
  Sandbox box;
  // The first pass leaves the request line out and reads in combined requests, the second reads
  // the items one by one. Both must give the same documents.
  for (const char* mode : {"", "SPS-Request: Single\r\n"}) {
    // The request setting goes between the header and the items; the file is written anew for each
    // mode.
    box.Write("Oven.prf", Header(address) + mode + kItems);
    for (const DialectRow& dialect : kDialects) {
      const std::string* document = ExpectedFor(documents, dialect);
      // An executable whose dialect has no entry in the table is passed over.
      if (document == nullptr) continue;
      const ProcessResult run = RunSensorIn(box, dialect.executable, {"Oven.prf", "Slct=All"});
      // Critical: the batch end's age is in its critical range.
      EXPECT_EQ(run.exitCode, dialect.exitStatus == ExitStatusRule::Plugin ? 2 : 0)
          << dialect.executable << " " << mode;
      // Each side is adapted: the output loses its varying ages, the expected text gains the exact
      // stamps. The age marks stand in the expected text as they are.
      EXPECT_EQ(WithAgesMasked(run.out), WithStamps(*document, plc)) << dialect.executable << " " << mode;
      EXPECT_EQ(run.err, "") << dialect.executable;
      // Parses the output as the sensor wrote it. With the marks in place it would no longer
      // parse: "<1h>" is neither a JSON number nor XML text.
      ExpectParsedAsItsDialect(dialect.dialect, run.out);
    }
  }
}

TEST(Types, ValuesThatAreNoValuesOfTheirTypeAreRecords) {
  const std::string address = Address(kAddresses, 1);
  // No stamp appears in the expected records, so the options are all that is kept.
  auto server = StartPlc(MakeTypedPlc(address).options);
  Sandbox box;
  for (const char* mode : {"", "SPS-Request: Single\r\n"}) {
    box.Write("Oven.prf", Header(address) + mode + kBadItems);
    // The whole document is compared, so no value may stand beside the four errors. Three of them
    // quote the raw bytes; the string's error gives its length and the profile's limit instead, 6
    // of 4.
    EXPECT_EQ(RunSensorIn(box, "tolvimark-context", {"Oven.prf", "Slct=All"}).out,
              CrLf({"# Error: DB10.DBB118:Bad stamp: DT value invalid (24 13 17 08 30 00 25 06)",
                    "# Error: DB10.DBB126:Short recipe: STRING length invalid (6 of 4)",
                    "# Error: DB10.DBB136:Probe: LREAL value not a number (7F F8 00 00 00 00 00 00)",
                    "# Error: DB10.DBD144:Midnight: TOD value invalid (05 26 5C 00)", ""}))
        << mode;
  }
}

TEST(Types, StringsLongerThanARequestAmongSmallValues) {
  // A PDU of 240 bytes carries 221 bytes of one value: a STRING[254] that
  // starts between two small values crosses a request's end, and a
  // WSTRING[300] (604 bytes) takes three. Each is shown once, whole, and the
  // values around them are read in the same requests.
  const std::string address = Address(kAddresses, 2);
  sim::Options options = PlcAt(address);
  // The small PDU forces the split: 256 bytes of STRING and 604 of WSTRING do not fit into 221,
  // and 604 needs 221 + 221 + 162.
  options.pduLength = 240;
  Bytes db(1000, 0);
  // 0x1234 is 4660. The three words around the strings have different values, so a shifted offset
  // would show at once.
  Put(db, 0, {0x12, 0x34});
  // Maximum and actual length, both 254, the most a STRING can hold. With its 254 characters it
  // fills bytes 10 to 265, right up to the next word.
  Bytes recipe{254, 254};
  for (int i = 0; i < 254; ++i) recipe.push_back(static_cast<std::uint8_t>('a' + i % 26));
  Put(db, 10, recipe);
  // 0x5678 is 22136, directly behind the string: one byte too many or too few in the string's last
  // part would spoil it.
  Put(db, 266, {0x56, 0x78});
  // A WSTRING has its two lengths as words: 0x012C is 300, given as maximum and as actual length.
  Bytes name{0x01, 0x2C, 0x01, 0x2C};
  // Two bytes for each character, high byte first, from U+0410 to U+042F. The low byte ends at
  // 0x2F, so the high byte stays 04. With the header this fills bytes 300 to 903.
  for (int i = 0; i < 300; ++i) name.insert(name.end(), {0x04, static_cast<std::uint8_t>(0x10 + i % 32)});
  Put(db, 300, name);
  Put(db, 904, {0x9A, 0xBC});
  options.dataBlocks[10] = db;
  auto server = StartPlc(options);

  // Built by the same rule as the bytes in the block, so the text must come back with no letter
  // lost, doubled or moved at a request's end.
  std::string letters;
  for (int i = 0; i < 254; ++i) letters += static_cast<char>('a' + i % 26);
  std::string cyrillic;  // U+0410 to U+042F, over and over
  for (int i = 0; i < 300; ++i) {
    // UTF-8 in two bytes, which is right from U+0080 to U+07FF. For 0x410 the upper bits give
    // 0x10, hence D0, and the lower six give 0x10, hence 90.
    const int code = 0x410 + i % 32;
    cyrillic += static_cast<char>(0xC0 | (code >> 6));
    cyrillic += static_cast<char>(0x80 | (code & 0x3F));
  }
  const std::string expected =
      "{\"ok\":true,\"state\":\"ok\",\"description\":\"(SPS) Line 3 press shop: Counter-Values for "
      "Slct=All\",\"channels\":[{\"name\":\"DB10.DBW0:Before\",\"value\":4660,\"unit\":\"Value\"},"
      "{\"name\":\"DB10.DBB10:Recipe\",\"value\":\"" + letters + "\",\"unit\":\"\"},"
      "{\"name\":\"DB10.DBW266:Between\",\"value\":22136,\"unit\":\"Value\"},"
      "{\"name\":\"DB10.DBB300:Name\",\"value\":\"" + cyrillic + "\",\"unit\":\"\"},"
      "{\"name\":\"DB10.DBW904:After\",\"value\":39612,\"unit\":\"Value\"}],\"errors\":[]}\r\n";
  Sandbox box;
  // String without a length reads up to the full 254 characters, as the expected text shows;
  // WString names its 300.
  const std::string items =
      "* DB10.DBW0:Before\r\n* DB10.DBB10:Recipe;;String\r\n* DB10.DBW266:Between\r\n"
      "* DB10.DBB300:Name;;WString[300]\r\n* DB10.DBW904:After\r\n";
  for (const char* mode : {"", "SPS-Request: Single\r\n"}) {
    box.Write("Oven.prf", Header(address) + mode + items);
    // The third argument turns on the trace that is read back below.
    const ProcessResult run = RunSensorIn(box, "tolvimark-json", {"Oven.prf", "Slct=All", "Profiler.Prf"});
    EXPECT_EQ(run.out, expected) << mode;
    // The trace dumps every byte of each value.
    const std::vector<std::string> trace = TraceMessages(box);
    const auto dump = std::find(trace.begin(), trace.end(), "Set DB10.DBB300, Items=1, Size=604");
    // These two assertions must stop the test: dump[1] below would otherwise read past the end of
    // the list.
    ASSERT_NE(dump, trace.end()) << mode;
    ASSERT_NE(dump + 1, trace.end());
    // "DMP " has 4 characters, and each byte takes 3, two hex digits and a space: 4 + 604 * 3 =
    // 1816. One line thus holds the whole value, although it came in three requests.
    EXPECT_EQ(dump[1].size(), 4 + 604 * 3u) << mode;
    // The two length words, then the first two characters, U+0410 and U+0411.
    EXPECT_TRUE(dump[1].starts_with("DMP 01 2C 01 2C 04 10 04 11 ")) << mode;
  }
}

TEST(Types, ControlCharactersOfAPlcTextAreNoneInAnyDialect) {
  // C0 (a tab among them), DEL and C1 (U+0085 of a WSTRING, U+0081 of the
  // STRING's undefined Windows-1252 byte 81) are shown as "?", in Nagios as
  // "_"; an entity in the CPU's identity is text, as in a STRING.
  const std::string address = Address(kAddresses, 3);
  sim::Options options = PlcAt(address);
  // The ampersand is escaped like any other, so the XML must show "A&amp;amp;B"; the plugin writes
  // the text unchanged.
  options.cpu.orderNumber = "A&amp;B";
  // Two length bytes of 8 and then eight characters, three of them to be replaced, which gives
  // "a?b?c?&d".
  Bytes db{8, 8, 'a', '\t', 'b', 0x7F, 'c', 0x81, '&', 'd'};
  // The block has 10 bytes so far and Put extends it to 20. The WSTRING holds three characters: x,
  // U+0085 and a tab.
  Put(db, 10, {0, 3, 0, 3, 0x00, 'x', 0x00, 0x85, 0x00, 0x09});
  options.dataBlocks[10] = db;
  auto server = StartPlc(options);
  Sandbox box;
  box.Write("Oven.prf", Header(address, "S7-300") +
                            "* DB10.DBB0:Recipe;;String[8]\r\n* DB10.DBB10:Name;;WString[3]\r\n* CPU.Identity:CPU\r\n");
  const struct {
    const char* executable;
    std::vector<std::string> texts;  // the lines that carry the texts, whole
  } cases[] = {
      {"tolvimark",
       {"<Text>(SPS) Line 3 press shop: Counter-Values for Slct=All - DB10.DBB0:Recipe: a?b?c?&amp;d - "
        "DB10.DBB10:Name: x?? - A&amp;amp;B "}},
      {"tolvimark-msgstat", {"# DB10.DBB0:Recipe: a?b?c?&d", "# DB10.DBB10:Name: x??"}},
      {"tolvimark-context", {"# DB10.DBB0:Recipe: a?b?c?&d", "# DB10.DBB10:Name: x??"}},
      {"tolvimark-nagios", {"DB10.DBB0:Recipe = a_b_c_&d", "DB10.DBB10:Name = x__", "CPU.Identity:CPU = A&amp;B "}},
  };
  for (const auto& c : cases) {
    const ProcessResult run = RunSensorIn(box, c.executable, {"Oven.prf", "Slct=All"});
    for (const std::string& text : c.texts) {
      // The line feed put before both texts ties the match to the start of a line, the first line
      // of the output included. What follows is left open: the identity goes on after the order
      // number.
      EXPECT_NE(("\n" + run.out).find("\n" + text), std::string::npos) << c.executable << ": " << text << "\n" << run.out;
    }
  }
}

// The typed values (--string, --wstring, --dtl, --dt and their lines in a values file): the bytes
// each stores, as a real Snap7 client reads them from the simulator over loopback, and the
// messages of bad ones.
// clang-format off
// Snap7's headers first (see simulator.cpp).
#include "snap7_libmain.h"
// clang-format on

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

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
// The tests that start a simulator each take their own index into this block: 0 for the round trip
// of all types, 1 for the tool, 2 for the array test. A further test that listens needs an index
// none of these uses.
constexpr testing_support::AddressBlock kAddresses = testing_support::BlockOf(__FILE__);

// Snap7's result code for a read outside what the server holds. The first test expects it for the
// byte right after a value, which proves the block is no longer than the value needs.
constexpr int kAddressOutOfRange = 0x00900000;

using Bytes = std::vector<std::uint8_t>;
using Apply = std::optional<std::string> (*)(std::string_view, sim::Options &);

// `head`, then 00 up to `total` bytes.
Bytes Padded(Bytes head, std::size_t total) {
  // A total smaller than the head would cut the head off without notice, so callers pass the full
  // size of the type: 256 for a STRING of maximum 254, as 254 characters follow the two length
  // bytes.
  head.resize(total, 0x00);
  return head;
}

// Reads count bytes from byte start of an area and hands back the buffer whatever happened; the
// client's result goes to rc. A caller must look at rc as well, since the buffer alone cannot tell
// a failed read from a good one. For the merkers the db argument has no meaning to Snap7, so
// callers pass 0.
Bytes Read(S7Object client, int area, int db, int start, std::size_t count, int &rc) {
  // The filler is not 00 because many expected values contain or consist of zeros. With a zeroed
  // buffer a read that delivered nothing would match REAL words of 0 or the tail of a short
  // STRING; EE makes it stand out.
  Bytes got(count, 0xEE);
  // With S7WLByte both the start and the amount count bytes, so the buffer of count bytes is
  // exactly what the client fills.
  rc = Cli_ReadArea(client, area, db, start, static_cast<int>(count), S7WLByte, got.data());
  return got;
}

}  // namespace

// Each entry in a data block of its own, so that the block's length shows how many bytes it wrote.
TEST(SimTypes, EachEntryStoresTheBytesOfItsType) {
  // All rows go into one set of options, so no two may touch the same bytes. Data blocks are told
  // apart by number, and the merker rows keep clear of each other at M10, M30 and M40. S5TIME
  // shows how a row is derived: 127000 ms is too long for three digits of 10 ms or 100 ms, so it
  // becomes 127 times 1 s, base 2, and is stored as 21 27. In contrast 1000 ms is 100 times 10 ms,
  // base 0, hence 01 00, while 10000 ms needs base 1 and gives 11 00.
  const struct {
    // The function under test for this row. All types share this signature, which returns no value
    // on success and a message on refusal, so one loop can drive the whole table.
    Apply apply;
    // The text as a user types it after the option: address, for some types a size or maximum
    // after a colon, then the values. The first row uses a V address and is read back from data
    // block 1, which fixes where V bytes live.
    const char *entry;
    int db, start;  // db 0: the merkers
    // For a data block the length of this list is part of the expectation, as the block must end
    // right after it. The DATE 2024-05-17 is day 12555, so 31 0B. The LTIME 1500.00025 ms is
    // 1500000250 ns, so its low four bytes are 59 68 2F FA. In DATE_AND_TIME the last byte carries
    // two things: .999 with a Friday gives 99 and then 96, the third digit of the ms above the
    // weekday 6. The row at M10 lists one byte more than its four, to show that the next merker is
    // still 00.
    Bytes bytes;
  } cases[] = {
      // STRING: maximum length, actual length, Windows-1252 characters, 00 up to maximum + 2.
      {sim::ApplyString, "V0=Batch 4711", 1, 0,
       Padded({0xFE, 0x0A, 'B', 'a', 't', 'c', 'h', ' ', '4', '7', '1', '1'}, 256)},
      {sim::ApplyString, "DB2.4:8=Grüße", 2, 4, {0x08, 0x05, 'G', 'r', 0xFC, 0xDF, 'e', 0x00, 0x00, 0x00}},
      {sim::ApplyString, "DB3.0:3=€™", 3, 0, {0x03, 0x02, 0x80, 0x99, 0x00}},
      {sim::ApplyString, "DB4.0:2=", 4, 0, {0x02, 0x00, 0x00, 0x00}},
      {sim::ApplyString, "DB5.0:4=ABCD", 5, 0, {0x04, 0x04, 'A', 'B', 'C', 'D'}},
      {sim::ApplyString, "DB6.65279=x", 6, 65279, Padded({0xFE, 0x01, 'x'}, 256)},  // the last that fits
      {sim::ApplyString, "M10:2=ab", 0, 10, {0x02, 0x02, 'a', 'b', 0x00}},
      // WSTRING: the lengths as words, UTF-16BE units (U+1F600 as D83D DE00), 00 up to 2 * maximum + 4.
      {sim::ApplyWString, "DB7.0=Grüße 😀", 7, 0,
       Padded({0x00, 0xFE, 0x00, 0x08, 0x00, 'G', 0x00, 'r',  0x00, 0xFC,
               0x00, 0xDF, 0x00, 'e',  0x00, ' ', 0xD8, 0x3D, 0xDE, 0x00},
              512)},
      {sim::ApplyWString, "DB8.2:3=€😀", 8, 2, {0x00, 0x03, 0x00, 0x03, 0x20, 0xAC, 0xD8, 0x3D, 0xDE, 0x00}},
      {sim::ApplyWString, "DB9.0:1=", 9, 0, {0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},
      // DTL: year word, month, day, weekday (1 = Sunday), hour, minute, second, nanoseconds double word.
      {sim::ApplyDtl,
       "DB10.60=2024-05-17T08:30:00.250",
       10,
       60,
       {0x07, 0xE8, 5, 17, 6, 8, 30, 0, 0x0E, 0xE6, 0xB2, 0x80}},
      {sim::ApplyDtl,
       "DB11.0=2024-02-29T23:59:59.999999999",
       11,
       0,
       {0x07, 0xE8, 2, 29, 5, 23, 59, 59, 0x3B, 0x9A, 0xC9, 0xFF}},
      {sim::ApplyDtl, "DB12.0=1970-01-01T00:00:00", 12, 0, {0x07, 0xB2, 1, 1, 5, 0, 0, 0, 0, 0, 0, 0}},
      {sim::ApplyDtl,
       "DB13.0=2262-12-31 00:00:00.5",
       13,
       0,
       {0x08, 0xD6, 12, 31, 4, 0, 0, 0, 0x1D, 0xCD, 0x65, 0x00}},
      // DATE_AND_TIME in BCD: the year's last two digits, the ms in three digits, then the weekday.
      {sim::ApplyDateAndTime,
       "DB14.80=2024-05-17T08:30:00.250",
       14,
       80,
       {0x24, 0x05, 0x17, 0x08, 0x30, 0x00, 0x25, 0x06}},
      {sim::ApplyDateAndTime,
       "DB15.0=1999-12-31T23:59:59.999",
       15,
       0,
       {0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x99, 0x96}},
      {sim::ApplyDateAndTime,
       "DB16.0=2000-02-29t12:00:00.5",
       16,
       0,
       {0x00, 0x02, 0x29, 0x12, 0x00, 0x00, 0x50, 0x03}},
      {sim::ApplyDateAndTime,
       "DB17.0=2089-12-31T00:00:00.07",
       17,
       0,
       {0x89, 0x12, 0x31, 0x00, 0x00, 0x00, 0x07, 0x07}},
      // Int of a byte, a word, a double word: two's complement, the size in either case.
      {sim::ApplyInt, "DB20.0:B=-128", 20, 0, {0x80}},
      {sim::ApplyInt, "DB21.0:b=+127", 21, 0, {0x7F}},
      {sim::ApplyInt, "DB22.0:W=-1200", 22, 0, {0xFB, 0x50}},
      {sim::ApplyInt, "DB23.0:W=-32768", 23, 0, {0x80, 0x00}},
      {sim::ApplyInt, "DB24.0:D=2147483647", 24, 0, {0x7F, 0xFF, 0xFF, 0xFF}},
      {sim::ApplyInt, "DB25.0:D=-2147483648", 25, 0, {0x80, 0x00, 0x00, 0x00}},
      {sim::ApplyInt, "M30:D=-1", 0, 30, {0xFF, 0xFF, 0xFF, 0xFF}},
      // Bcd: two digits to a byte, zeros before.
      {sim::ApplyBcd, "DB26.0:B=99", 26, 0, {0x99}},
      {sim::ApplyBcd, "DB27.0:W=7", 27, 0, {0x00, 0x07}},
      {sim::ApplyBcd, "DB28.0:D=12345678", 28, 0, {0x12, 0x34, 0x56, 0x78}},
      // REAL and LREAL: IEEE 754 big-endian, the nearest value.
      {sim::ApplyReal, "DB29.0=0.1", 29, 0, {0x3D, 0xCC, 0xCC, 0xCD}},
      {sim::ApplyReal, "DB30.0=-0", 30, 0, {0x80, 0x00, 0x00, 0x00}},
      {sim::ApplyReal, "DB31.0=3.4028235e38", 31, 0, {0x7F, 0x7F, 0xFF, 0xFF}},
      {sim::ApplyReal, "DB32.0=1E-45", 32, 0, {0x00, 0x00, 0x00, 0x01}},
      {sim::ApplyLReal, "DB33.0=1234.5678", 33, 0, {0x40, 0x93, 0x4A, 0x45, 0x6D, 0x5C, 0xFA, 0xAD}},
      {sim::ApplyLReal, "DB34.0=-.25e-2", 34, 0, {0xBF, 0x64, 0x7A, 0xE1, 0x47, 0xAE, 0x14, 0x7B}},
      // LINT and ULINT to the last digit, never through a double.
      {sim::ApplyLInt, "DB35.0=-9000000000", 35, 0, {0xFF, 0xFF, 0xFF, 0xFD, 0xE7, 0x8E, 0xE6, 0x00}},
      {sim::ApplyLInt, "DB36.0=-9223372036854775808", 36, 0, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      {sim::ApplyLInt, "DB37.0=9223372036854775807", 37, 0, {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {sim::ApplyULInt, "DB38.0=18446744073709551615", 38, 0, Bytes(8, 0xFF)},
      {sim::ApplyULInt, "DB39.0=9007199254740993", 39, 0, {0x00, 0x20, 0, 0, 0, 0, 0, 0x01}},
      // TIME in ms; LTIME in ns from ms with up to six decimals.
      {sim::ApplyTime, "DB40.0=-1500", 40, 0, {0xFF, 0xFF, 0xFA, 0x24}},
      {sim::ApplyTime, "DB41.0=2147483647", 41, 0, {0x7F, 0xFF, 0xFF, 0xFF}},
      {sim::ApplyLTime, "DB42.0=1500.00025", 42, 0, {0x00, 0x00, 0x00, 0x00, 0x59, 0x68, 0x2F, 0xFA}},
      {sim::ApplyLTime, "DB43.0=-0.000001", 43, 0, Bytes(8, 0xFF)},
      {sim::ApplyLTime,
       "DB44.0=9223372036854.775807",
       44,
       0,
       {0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {sim::ApplyLTime, "DB45.0=-9223372036854.775808", 45, 0, {0x80, 0, 0, 0, 0, 0, 0, 0}},
      // S5TIME: the base in bits 4 and 5 (10 ms, 100 ms, 1 s, 10 s), the smallest that holds it.
      {sim::ApplyS5Time, "DB46.0=127000", 46, 0, {0x21, 0x27}},
      {sim::ApplyS5Time, "DB47.0=9990", 47, 0, {0x09, 0x99}},
      {sim::ApplyS5Time, "DB48.0=1000", 48, 0, {0x01, 0x00}},
      {sim::ApplyS5Time, "DB49.0=10000", 49, 0, {0x11, 0x00}},
      {sim::ApplyS5Time, "DB50.0=9990000", 50, 0, {0x39, 0x99}},
      {sim::ApplyS5Time, "DB51.0=0", 51, 0, {0x00, 0x00}},
      // TIME_OF_DAY: ms since midnight.
      {sim::ApplyTod, "DB52.0=08:30:00.250", 52, 0, {0x01, 0xD2, 0xEC, 0x3A}},
      {sim::ApplyTod, "DB53.0=23:59:59.999", 53, 0, {0x05, 0x26, 0x5B, 0xFF}},
      {sim::ApplyTod, "DB54.0=12:00:00.5", 54, 0, {0x02, 0x93, 0x2F, 0xF4}},
      // DATE: days since 1990-01-01, every word a day.
      {sim::ApplyDate, "DB55.0=1990-01-01", 55, 0, {0x00, 0x00}},
      {sim::ApplyDate, "DB56.0=2024-05-17", 56, 0, {0x31, 0x0B}},
      {sim::ApplyDate, "DB57.0=2168-12-31", 57, 0, {0xFF, 0x62}},
      {sim::ApplyDate, "DB58.0=2169-06-06", 58, 0, {0xFF, 0xFF}},
      // CHAR in Windows-1252, WCHAR as its UTF-16 unit.
      {sim::ApplyChar, "DB59.0=€", 59, 0, {0x80}},
      {sim::ApplyChar, "DB60.0=ä", 60, 0, {0xE4}},
      {sim::ApplyWChar, "DB61.0=ä", 61, 0, {0x00, 0xE4}},
      {sim::ApplyWChar, "DB62.0=€", 62, 0, {0x20, 0xAC}},
      // Arrays: elements of one byte packed, longer ones at even distances (a STRING[5] of 7 bytes
      // every 8 bytes, the gap 00 in a new block); blanks around numbers dropped.
      {sim::ApplyReal,
       "DB63.0=1.5, 2 ,-3.25",
       63,
       0,
       {0x3F, 0xC0, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0xC0, 0x50, 0x00, 0x00}},
      {sim::ApplyInt, "DB64.0:B=1,-1,2", 64, 0, {0x01, 0xFF, 0x02}},
      {sim::ApplyInt, "DB65.0:W=1,-2,300", 65, 0, {0x00, 0x01, 0xFF, 0xFE, 0x01, 0x2C}},
      {sim::ApplyString,
       "DB66.0:5=Press,Oven",
       66,
       0,
       {0x05, 0x05, 'P', 'r', 'e', 's', 's', 0x00, 0x05, 0x04, 'O', 'v', 'e', 'n', 0x00}},
      {sim::ApplyString,
       "DB67.0:4=a\\,b,\\\\,c\\d",
       67,
       0,
       {0x04, 0x03, 'a', ',', 'b', 0x00, 0x04, 0x01, '\\', 0x00, 0x00, 0x00, 0x04, 0x03, 'c', '\\', 'd',
        0x00}},
      {sim::ApplyString, "DB68.0:2=,", 68, 0, {0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00}},
      {sim::ApplyWString,
       "DB69.0:1=a,€",
       69,
       0,
       {0x00, 0x01, 0x00, 0x01, 0x00, 'a', 0x00, 0x01, 0x00, 0x01, 0x20, 0xAC}},
      {sim::ApplyChar, "DB70.0=a,\\,,\\\\", 70, 0, {'a', ',', '\\'}},
      {sim::ApplyBcd, "DB71.0:B=12,34,5", 71, 0, {0x12, 0x34, 0x05}},
      {sim::ApplyTod, "DB72.0=00:00:00,00:00:01", 72, 0, {0, 0, 0, 0, 0, 0, 0x03, 0xE8}},
      {sim::ApplyDtl, "DB73.0=1970-01-01T00:00:00,1970-01-02T00:00:00", 73, 0, {0x07, 0xB2, 1, 1, 5, 0,
                                                                                0,    0,    0, 0, 0, 0,
                                                                                0x07, 0xB2, 1, 2, 6, 0,
                                                                                0,    0,    0, 0, 0, 0}},
      // Bits from the one named on, eight to a byte, on into the next.
      {sim::ApplyBool, "DB74.0.0=1,0,1,1", 74, 0, {0x0D}},
      {sim::ApplyBool, "DB75.0.6=1,1,1,1", 75, 0, {0xC0, 0x03}},
      {sim::ApplyBool, "M40.7=1", 0, 40, {0x80}},
  };
  // One set of options collects every row, so the single simulator below serves all the values at
  // once and a row that spilled into a neighbour's bytes would show up there.
  sim::Options o;
  o.address = Address(kAddresses, 0);
  // The simulator has to outlast the whole client session, which makes two reads for nearly every
  // row.
  o.lifetimeMs = 60000;
  // An assertion that stops the test, because a refused row would leave its block missing and the
  // reads further down would report that as a wrong value. All rows must be applied before the
  // simulator is built from the options.
  for (const auto &c : cases) ASSERT_EQ(c.apply(c.entry, o), std::nullopt) << c.entry;
  sim::Simulator plc(o);
  // Without a running server every read would fail for the same reason, so the test stops here and
  // shows the simulator's own error text.
  ASSERT_TRUE(plc.Start()) << plc.Error();
  S7Object client = Cli_Create();
  // Rack 0 and slot 1 are what the client names in its connection request; the port is the
  // client's default, 102.
  ASSERT_EQ(Cli_ConnectTo(client, o.address.c_str(), 0, 1), 0);
  // Each row is checked from both sides: its own bytes must match, and in a data block the byte
  // after them must not exist. For the Int -128 at DB20.0 that means byte 0 is 80 and a read of
  // byte 1 is refused.
  for (const auto &c : cases) {
    // Data block 0 is no block an entry names, so the table can use the number to mark a merker
    // row.
    const int area = c.db == 0 ? S7AreaMK : S7AreaDB;
    int rc = -1;
    EXPECT_EQ(Read(client, area, c.db, c.start, c.bytes.size(), rc), c.bytes) << c.entry;
    // Kept as a statement of its own: inside one comparison the order in which the read and rc are
    // evaluated is not fixed, so rc could be looked at before the read sets it.
    EXPECT_EQ(rc, 0) << c.entry;
    // Byte 65534 is the last one an entry may reach. The STRING at DB6.65279 fills 256 bytes and
    // ends exactly there, 65279 + 256 being 65535, so no further byte is left to probe. The
    // merkers are left out because they are one area of fixed size and do not end with a value.
    if (area == S7AreaDB && c.start + c.bytes.size() < 65535) {
      // The bytes returned are dropped on purpose; only the result code says whether the block
      // goes on.
      Read(client, area, c.db, c.start + static_cast<int>(c.bytes.size()), 1, rc);
      EXPECT_EQ(rc, kAddressOutOfRange) << c.entry << ": the block ends after the value";
    }
  }
  // The client goes before the simulator, which is a local object and ends only when the test
  // returns.
  Cli_Destroy(client);
}

// Besides the wording, the rows fix which complaint wins when an entry has more than one fault. A
// DTL at DB10.65523 just fits, since 65523 + 12 is 65535, and a second one would run past the end;
// with x as the second element the message is about element 2 and not about the length. So the
// elements are parsed before the range is checked.
TEST(SimTypes, BadValuesSayWhyAndChangeNothing) {
  // The byte counts in the messages include the gaps inside an array but none after the last
  // element. Two STRING[5] take 7 bytes each at a distance of 8, so 8 + 7 = 15, and from M242 they
  // would reach byte 256. The two bits from M255.7 count as 2 bytes because the second lies in
  // byte 256. A WSTRING of maximum 16382 has 2 * 16382 + 4 = 32768 bytes and from 32768 on would
  // end at 65535, one too far.
  const struct {
    Apply apply;
    // Some entries hold a lone byte E9, which is not valid UTF-8, to reach the decoding error. In
    // the literal a hex escape runs on over any hex digit that follows, so the character after it
    // has to be something else, here a z or the end of the text.
    const char *entry;
    // Values that would round to something else are refused and not stored changed: 1e-46 is
    // nearer to 0 than to the smallest REAL and gets a message, whereas 1E-45 in the table of good
    // values is stored as that smallest one. Equally 3.4028236e38 is refused and 3.4028235e38 is
    // the largest REAL.
    const char *message;  // how the error begins
  } cases[] = {
      {sim::ApplyString, "DB10.20", "bad STRING value \"DB10.20\": no '='"},
      {sim::ApplyString, "X1=a", "bad STRING value \"X1=a\": bad address \"X1\": unknown area"},
      {sim::ApplyString, "DB10.20:0=a",
       "bad STRING value \"DB10.20:0=a\": the maximum length must be 1 to 254"},
      {sim::ApplyString, "DB10.20:255=a",
       "bad STRING value \"DB10.20:255=a\": the maximum length must be 1 to 254"},
      {sim::ApplyString, "DB10.20:4=Batch",
       "bad STRING value \"DB10.20:4=Batch\": the text has 5 characters, more than its maximum 4"},
      {sim::ApplyString, "DB10.20=Ω", "bad STRING value \"DB10.20=Ω\": Windows-1252 has no \"Ω\" (U+03A9)"},
      {sim::ApplyString, "DB10.20=a😀",
       "bad STRING value \"DB10.20=a😀\": Windows-1252 has no \"😀\" (U+1F600)"},
      {sim::ApplyString, "DB10.20=a\xE9z",
       "bad STRING value \"DB10.20=a\xE9z\": the text is not UTF-8 at its byte 2"},
      {sim::ApplyString, "DB10.65280=a",
       "bad STRING value \"DB10.65280=a\": its 256 bytes run past byte 65534"},
      {sim::ApplyString, "M251:4=a", "bad STRING value \"M251:4=a\": its 6 bytes run past byte 255"},
      {sim::ApplyWString, "DB10.0:16383=a",
       "bad WSTRING value \"DB10.0:16383=a\": the maximum length must be 1 to 16382"},
      {sim::ApplyWString, "DB10.0:2=a😀",
       "bad WSTRING value \"DB10.0:2=a😀\": the text takes 3 UTF-16 units, more than its maximum 2"},
      {sim::ApplyWString, "DB10.32768:16382=a",
       "bad WSTRING value \"DB10.32768:16382=a\": its 32768 bytes run past byte 65534"},
      {sim::ApplyDtl, "DB10.0=2023-02-29T00:00:00",
       "bad DTL value \"DB10.0=2023-02-29T00:00:00\": 2023-02-29 does not exist"},
      {sim::ApplyDtl, "DB10.0=2024-04-31T00:00:00",
       "bad DTL value \"DB10.0=2024-04-31T00:00:00\": 2024-04-31 does not exist"},
      {sim::ApplyDtl, "DB10.0=1969-12-31T23:59:59",
       "bad DTL value \"DB10.0=1969-12-31T23:59:59\": the year must be 1970 to 2262"},
      {sim::ApplyDtl, "DB10.0=2263-01-01T00:00:00",
       "bad DTL value \"DB10.0=2263-01-01T00:00:00\": the year must be 1970 to 2262"},
      {sim::ApplyDtl, "DB10.0=2024-05-17T24:00:00",
       "bad DTL value \"DB10.0=2024-05-17T24:00:00\": 24:00:00 is no time of day"},
      {sim::ApplyDtl, "DB10.0=2024-05-17T08:30:00.1234567890",
       "bad DTL value \"DB10.0=2024-05-17T08:30:00.1234567890\": the second has at most 9 decimals"},
      {sim::ApplyDtl, "DB10.0=2024-05-17T08:30:00.",
       "bad DTL value \"DB10.0=2024-05-17T08:30:00.\": not a date and time"},
      {sim::ApplyDtl, "DB10.0=2024-5-17T08:30:00",
       "bad DTL value \"DB10.0=2024-5-17T08:30:00\": not a date and time"},
      {sim::ApplyDtl, "DB10.0:4=2024-05-17T08:30:00",
       "bad DTL value \"DB10.0:4=2024-05-17T08:30:00\": bad address \"DB10.0:4\""},
      {sim::ApplyDtl, "DB10.65524=2024-05-17T08:30:00",
       "bad DTL value \"DB10.65524=2024-05-17T08:30:00\": its 12 bytes run past byte 65534"},
      {sim::ApplyDateAndTime, "DB10.0=1989-12-31T23:59:59",
       "bad DATE_AND_TIME value \"DB10.0=1989-12-31T23:59:59\": the year must be 1990 to 2089"},
      {sim::ApplyDateAndTime, "DB10.0=2090-01-01T00:00:00",
       "bad DATE_AND_TIME value \"DB10.0=2090-01-01T00:00:00\": the year must be 1990 to 2089"},
      {sim::ApplyDateAndTime, "DB10.0=2024-05-17T08:30:00.2500",
       "bad DATE_AND_TIME value \"DB10.0=2024-05-17T08:30:00.2500\": the second has at most 3 decimals"},
      {sim::ApplyInt, "DB10.0:B=-129",
       "bad Int value \"DB10.0:B=-129\": Int of a byte runs from -128 to 127"},
      {sim::ApplyInt, "DB10.0:W=32768",
       "bad Int value \"DB10.0:W=32768\": Int of a word runs from -32768 to 32767"},
      {sim::ApplyInt, "DB10.0:D=2147483648",
       "bad Int value \"DB10.0:D=2147483648\": Int of a double word runs from -2147483648 to 2147483647"},
      {sim::ApplyInt, "DB10.0:W=99999999999999999999999",
       "bad Int value \"DB10.0:W=99999999999999999999999\": Int of a word runs from -32768 to 32767"},
      {sim::ApplyInt, "DB10.0=5",
       "bad Int value \"DB10.0=5\": Int needs its size after the address: ADDR:B, ADDR:W or ADDR:D"},
      {sim::ApplyInt, "DB10.0:Q=5",
       "bad Int value \"DB10.0:Q=5\": Int needs its size after the address: ADDR:B, ADDR:W or ADDR:D"},
      {sim::ApplyInt, "DB10.0:W=1.5", "bad Int value \"DB10.0:W=1.5\": \"1.5\" is no whole number"},
      {sim::ApplyInt, "DB10.0:W=1,x,3",
       "bad Int value \"DB10.0:W=1,x,3\": element 2 of 3: \"x\" is no whole number"},
      {sim::ApplyInt, "DB10.0:W=1,,3",
       "bad Int value \"DB10.0:W=1,,3\": element 2 of 3: \"\" is no whole number"},
      {sim::ApplyInt, "DB10.0:W=--1", "bad Int value \"DB10.0:W=--1\": \"--1\" is no whole number"},
      {sim::ApplyBcd, "DB10.0:B=100", "bad Bcd value \"DB10.0:B=100\": Bcd of a byte runs from 0 to 99"},
      {sim::ApplyBcd, "DB10.0:W=-1", "bad Bcd value \"DB10.0:W=-1\": Bcd of a word runs from 0 to 9999"},
      {sim::ApplyBcd, "DB10.0:D=100000000",
       "bad Bcd value \"DB10.0:D=100000000\": Bcd of a double word runs from 0 to 99999999"},
      {sim::ApplyReal, "DB10.0=3.4028236e38",
       "bad REAL value \"DB10.0=3.4028236e38\": REAL runs from -3.4028235e38 to 3.4028235e38"},
      {sim::ApplyReal, "DB10.0=-1e39",
       "bad REAL value \"DB10.0=-1e39\": REAL runs from -3.4028235e38 to 3.4028235e38"},
      {sim::ApplyReal, "DB10.0=1e-46",
       "bad REAL value \"DB10.0=1e-46\": REAL holds no magnitude between 0 and 1.4e-45"},
      {sim::ApplyReal, "DB10.0=nan", "bad REAL value \"DB10.0=nan\": \"nan\" is no number"},
      {sim::ApplyReal, "DB10.0=inf", "bad REAL value \"DB10.0=inf\": \"inf\" is no number"},
      {sim::ApplyReal, "DB10.0=1e", "bad REAL value \"DB10.0=1e\": \"1e\" is no number"},
      {sim::ApplyReal, "DB10.0=.", "bad REAL value \"DB10.0=.\": \".\" is no number"},
      {sim::ApplyReal, "DB10.0=0x10", "bad REAL value \"DB10.0=0x10\": \"0x10\" is no number"},
      {sim::ApplyLReal, "DB10.0=1.8e308",
       "bad LREAL value \"DB10.0=1.8e308\": LREAL runs from -1.7976931348623157e308 to "
       "1.7976931348623157e308"},
      {sim::ApplyLReal, "DB10.0=-1e99999",
       "bad LREAL value \"DB10.0=-1e99999\": LREAL runs from -1.7976931348623157e308 to "
       "1.7976931348623157e308"},
      {sim::ApplyLReal, "DB10.0=1e-99999",
       "bad LREAL value \"DB10.0=1e-99999\": LREAL holds no magnitude between 0 and 4.9e-324"},
      {sim::ApplyLInt, "DB10.0=9223372036854775808",
       "bad LINT value \"DB10.0=9223372036854775808\": LINT runs from -9223372036854775808 to "
       "9223372036854775807"},
      {sim::ApplyLInt, "DB10.0=-9223372036854775809",
       "bad LINT value \"DB10.0=-9223372036854775809\": LINT runs from -9223372036854775808 to "
       "9223372036854775807"},
      {sim::ApplyULInt, "DB10.0=-1",
       "bad ULINT value \"DB10.0=-1\": ULINT runs from 0 to 18446744073709551615"},
      {sim::ApplyULInt, "DB10.0=18446744073709551616",
       "bad ULINT value \"DB10.0=18446744073709551616\": ULINT runs from 0 to 18446744073709551615"},
      {sim::ApplyTime, "DB10.0=2147483648",
       "bad TIME value \"DB10.0=2147483648\": TIME runs from -2147483648 to 2147483647 ms"},
      {sim::ApplyTime, "DB10.0=-2147483649",
       "bad TIME value \"DB10.0=-2147483649\": TIME runs from -2147483648 to 2147483647 ms"},
      {sim::ApplyTime, "DB10.0=1.5", "bad TIME value \"DB10.0=1.5\": \"1.5\" is no whole number"},
      {sim::ApplyLTime, "DB10.0=9223372036854.775808",
       "bad LTIME value \"DB10.0=9223372036854.775808\": LTIME runs from -9223372036854.775808 to "
       "9223372036854.775807 ms"},
      {sim::ApplyLTime, "DB10.0=-9223372036854.775809",
       "bad LTIME value \"DB10.0=-9223372036854.775809\": LTIME runs from -9223372036854.775808 to "
       "9223372036854.775807 ms"},
      {sim::ApplyLTime, "DB10.0=18446744073709551616",
       "bad LTIME value \"DB10.0=18446744073709551616\": LTIME runs from -9223372036854.775808 to "
       "9223372036854.775807 ms"},
      {sim::ApplyLTime, "DB10.0=1.0000001",
       "bad LTIME value \"DB10.0=1.0000001\": LTIME has at most 6 decimals of a millisecond"},
      {sim::ApplyLTime, "DB10.0=1.", "bad LTIME value \"DB10.0=1.\": \"1.\" is no number of milliseconds"},
      {sim::ApplyLTime, "DB10.0=1e3", "bad LTIME value \"DB10.0=1e3\": \"1e3\" is no number of milliseconds"},
      {sim::ApplyS5Time, "DB10.0=1001",
       "bad S5TIME value \"DB10.0=1001\": S5TIME holds no 1001 ms: three digits times 10 ms, 100 ms, 1 s or "
       "10 s"},
      {sim::ApplyS5Time, "DB10.0=5",
       "bad S5TIME value \"DB10.0=5\": S5TIME holds no 5 ms: three digits times 10 ms, 100 ms, 1 s or 10 s"},
      {sim::ApplyS5Time, "DB10.0=9990001",
       "bad S5TIME value \"DB10.0=9990001\": S5TIME runs from 0 to 9990000 ms"},
      {sim::ApplyS5Time, "DB10.0=-10", "bad S5TIME value \"DB10.0=-10\": S5TIME runs from 0 to 9990000 ms"},
      {sim::ApplyTod, "DB10.0=24:00:00",
       "bad TIME_OF_DAY value \"DB10.0=24:00:00\": 24:00:00 is no time of day"},
      {sim::ApplyTod, "DB10.0=08:60:00",
       "bad TIME_OF_DAY value \"DB10.0=08:60:00\": 08:60:00 is no time of day"},
      {sim::ApplyTod, "DB10.0=8:30:00", "bad TIME_OF_DAY value \"DB10.0=8:30:00\": not a time of day"},
      {sim::ApplyTod, "DB10.0=08:30:00.", "bad TIME_OF_DAY value \"DB10.0=08:30:00.\": not a time of day"},
      {sim::ApplyTod, "DB10.0=08:30:00.2500",
       "bad TIME_OF_DAY value \"DB10.0=08:30:00.2500\": the second has at most 3 decimals"},
      {sim::ApplyDate, "DB10.0=1989-12-31",
       "bad DATE value \"DB10.0=1989-12-31\": DATE runs from 1990-01-01 to 2169-06-06"},
      {sim::ApplyDate, "DB10.0=2169-06-07",
       "bad DATE value \"DB10.0=2169-06-07\": DATE runs from 1990-01-01 to 2169-06-06"},
      {sim::ApplyDate, "DB10.0=2023-02-29",
       "bad DATE value \"DB10.0=2023-02-29\": 2023-02-29 does not exist"},
      {sim::ApplyDate, "DB10.0=2024-5-17", "bad DATE value \"DB10.0=2024-5-17\": not a date"},
      {sim::ApplyDate, "DB10.0=2024-05-17T00:00:00",
       "bad DATE value \"DB10.0=2024-05-17T00:00:00\": not a date"},
      {sim::ApplyChar, "DB10.0=ab", "bad CHAR value \"DB10.0=ab\": a CHAR is one character, not 2"},
      {sim::ApplyChar, "DB10.0=", "bad CHAR value \"DB10.0=\": a CHAR is one character, not 0"},
      {sim::ApplyChar, "DB10.0=Ω", "bad CHAR value \"DB10.0=Ω\": Windows-1252 has no \"Ω\" (U+03A9)"},
      {sim::ApplyChar, "DB10.0=a,\xE9",
       "bad CHAR value \"DB10.0=a,\xE9\": element 2 of 2: the text is not UTF-8 at its byte 1"},
      {sim::ApplyWChar, "DB10.0=😀",
       "bad WCHAR value \"DB10.0=😀\": a WCHAR is one UTF-16 unit; \"😀\" (U+1F600) takes two"},
      {sim::ApplyWChar, "DB10.0=ab", "bad WCHAR value \"DB10.0=ab\": a WCHAR is one character, not 2"},
      {sim::ApplyBool, "DB10.0=1", "bad BOOL value \"DB10.0=1\": a bit address ends in its bit, .0 to .7"},
      {sim::ApplyBool, "DB10.0.8=1",
       "bad BOOL value \"DB10.0.8=1\": a bit address ends in its bit, .0 to .7"},
      {sim::ApplyBool, "M10=1", "bad BOOL value \"M10=1\": a bit address ends in its bit, .0 to .7"},
      {sim::ApplyBool, "X10.1=1", "bad BOOL value \"X10.1=1\": bad address \"X10\": unknown area"},
      {sim::ApplyBool, "M10.1=2", "bad BOOL value \"M10.1=2\": a bit is 0 or 1, not \"2\""},
      {sim::ApplyBool, "M10.1=1,true",
       "bad BOOL value \"M10.1=1,true\": element 2 of 2: a bit is 0 or 1, not \"true\""},
      {sim::ApplyBool, "M255.7=1,1", "bad BOOL value \"M255.7=1,1\": its 2 bytes run past byte 255"},
      {sim::ApplyReal, "M252=1,2", "bad REAL value \"M252=1,2\": its 8 bytes run past byte 255"},
      {sim::ApplyString, "M242:5=a,b", "bad STRING value \"M242:5=a,b\": its 15 bytes run past byte 255"},
      {sim::ApplyInt, "M254:B=1,2,3", "bad Int value \"M254:B=1,2,3\": its 3 bytes run past byte 255"},
      {sim::ApplyDtl, "DB10.65523=2024-05-17T08:30:00,x",
       "bad DTL value \"DB10.65523=2024-05-17T08:30:00,x\": element 2 of 2: not a date and time"},
  };
  for (const auto &c : cases) {
    // New options for each row, so that the check for untouched options at the end of the loop
    // speaks of this row alone.
    sim::Options o;
    const auto err = c.apply(c.entry, o);
    // Stops the test when an entry is accepted, since the next line reads the message and an empty
    // optional has none.
    ASSERT_TRUE(err) << c.entry;
    // Only as much of the message as the table gives is compared, so a message may go on, for
    // instance after an unknown area, without breaking the row. A message shorter than the
    // expected text still fails, because substr then returns all there is and the two differ.
    EXPECT_EQ(err->substr(0, std::string_view(c.message).size()), c.message) << *err;
    // The merkers are compared with a freshly initialised object of their own type. Rows such as
    // 1,x,3, whose first element is good, show here that nothing is written until every element
    // has been accepted.
    EXPECT_TRUE(o.dataBlocks.empty() && o.merkers == decltype(o.merkers){}) << c.entry;
  }
}

// The gaps of an array and the bits a list does not reach keep what was set before; where values
// overlap the later one wins.
TEST(SimTypes, AnArrayLeavesItsGapsAndTheOtherBitsAsTheyWere) {
  // The order of the rows matters: the first fills 13 bytes with EE, and what later rows leave
  // alone can be recognised by it. Byte 8 shows the bits: EE is 1110 1110, the list clears bits 2
  // to 7, and bits 0 and 1 stay, which gives 02. In byte 9 the list sets bit 0 and clears bit 1,
  // so EE becomes ED. In M3 bit 0 comes from one row and bits 1 and 2 from the next, 0 and 1,
  // together 05.
  const std::pair<Apply, const char *> entries[] = {
      {sim::ApplyData, "DB10.0=EEEEEEEEEEEEEEEEEEEEEEEEEE"},  // 13 bytes
      {sim::ApplyString, "DB10.0:1=a,b"},                     // 3 bytes every 4: bytes 3 and 7 kept
      {sim::ApplyBool, "DB10.8.2=0,0,0,0,0,0,1,0"},           // bits 2 to 7 of byte 8, 0 and 1 of byte 9
      {sim::ApplyInt, "DB10.11:B=1"},
      {sim::ApplyInt, "DB10.11:B=2"},
      {sim::ApplyBool, "M3.0=1"},
      {sim::ApplyBool, "M3.1=0,1"},
  };
  sim::Options o;
  o.address = Address(kAddresses, 2);
  o.lifetimeMs = 60000;
  // Applied strictly in table order to the same options, as each row builds on what the ones
  // before it left behind.
  for (const auto &[apply, entry] : entries) ASSERT_EQ(apply(entry, o), std::nullopt) << entry;
  sim::Simulator plc(o);
  ASSERT_TRUE(plc.Start()) << plc.Error();
  S7Object client = Cli_Create();
  ASSERT_EQ(Cli_ConnectTo(client, o.address.c_str(), 0, 1), 0);
  int rc = -1;
  // Thirteen bytes are read, which is the size the first row gave the block. Bytes 10 and 12 are
  // in no later row and must still be EE; byte 11 was set to 1 and then to 2.
  EXPECT_EQ(Read(client, S7AreaDB, 10, 0, 13, rc),
            (Bytes{0x01, 0x01, 'a', 0xEE, 0x01, 0x01, 'b', 0xEE, 0x02, 0xED, 0xEE, 0x02, 0xEE}));
  // This check carries more weight here than elsewhere: the expected bytes contain EE, the value
  // Read fills its buffer with, so those bytes alone would not reveal a read that delivered
  // nothing.
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(Read(client, S7AreaMK, 0, 3, 1, rc), (Bytes{0x05}));
  EXPECT_EQ(rc, 0);
  Cli_Destroy(client);
}

TEST(SimTypes, AValuesFileTakesTheTypedValuesAfterTheirWord) {
  // The same path serves both files of this test. Opening it for writing empties it, so nothing of
  // the first text is left when the second is written.
  const std::string path = testing::TempDir() + "tolvimark-sim-types.values";
  // Binary mode keeps the line ends as written on every platform; one line ends in CR LF, the
  // others in LF, and both must load. The stream is a temporary, so the file is flushed and closed
  // at the end of this statement, before the loader opens it.
  std::ofstream(path, std::ios::binary) << "# the word in either case, one blank or more after it\n"
                                           "string DB10.0:6=Grüße\r\n"
                                           "WSTRING DB10.8:2=😀\n"
                                           "Dtl   DB10.20=2024-05-17T08:30:00.250\n"
                                           "dt DB10.32=2024-05-17T08:30:00.250\n"
                                           "int DB11.0:W=-2, 3\n"
                                           "BCD DB11.4:B=42\n"
                                           "real DB11.6=1.5, 2\n"
                                           "lreal DB11.14=-0\n"
                                           "lint DB11.22=-1\n"
                                           "ulint DB11.30=256\n"
                                           "time DB11.38=-1500\n"
                                           "ltime DB11.42=0.000001\n"
                                           "s5time DB11.50=127000\n"
                                           "tod DB11.52=00:00:01\n"
                                           "date DB11.56=2024-05-17\n"
                                           "char DB11.58=\\,,€\n"
                                           "wchar DB11.60=ä\n"
                                           "bool DB11.62.1=1,1\n"
                                           "string DB12.0:3=a b,c\\,d \n";
  sim::Options o;
  // Success also depends on the blank at the end of the last line being dropped: with it the
  // second text would be four characters long and be refused for a maximum of 3.
  ASSERT_EQ(sim::LoadValueFile(path, o), std::nullopt);
  // The lines leave a hole: the WSTRING[2] fills bytes 8 to 15 and the DTL starts at 20, so the
  // four bytes between are the block's 00. Here the options are looked at directly, without a
  // simulator or a client.
  EXPECT_EQ(o.dataBlocks[10],
            (Bytes{0x06, 0x05, 'G', 'r', 0xFC, 0xDF, 'e', 0x00,                             // STRING[6]
                   0x00, 0x02, 0x00, 0x02, 0xD8, 0x3D, 0xDE, 0x00, 0x00, 0x00, 0x00, 0x00,  // WSTRING[2]
                   0x07, 0xE8, 5, 17, 6, 8, 30, 0, 0x0E, 0xE6, 0xB2, 0x80,                  // DTL
                   0x24, 0x05, 0x17, 0x08, 0x30, 0x00, 0x25, 0x06}));                       // DATE_AND_TIME
  // Each line starts at the next even byte, so the one-byte Bcd at byte 4 is followed by a 00 at
  // byte 5. The bits named from 62.1 on are bits 1 and 2 of the last byte, hence 06, and that byte
  // ends the block.
  EXPECT_EQ(o.dataBlocks[11], (Bytes{0xFF, 0xFE, 0x00, 0x03,                                // int
                                     0x42, 0x00,                                            // bcd
                                     0x3F, 0xC0, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00,        // real
                                     0x80, 0,    0,    0,    0,    0,    0,    0,           // lreal
                                     0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,        // lint
                                     0,    0,    0,    0,    0,    0,    0x01, 0x00,        // ulint
                                     0xFF, 0xFF, 0xFA, 0x24,                                // time
                                     0,    0,    0,    0,    0,    0,    0,    0x01,        // ltime
                                     0x21, 0x27,                                            // s5time
                                     0x00, 0x00, 0x03, 0xE8,                                // tod
                                     0x31, 0x0B,                                            // date
                                     ',',  0x80,                                            // char
                                     0x00, 0xE4,                                            // wchar
                                     0x06}));                                               // bool
  // A text list keeps its blanks, but not the line's last.
  EXPECT_EQ(o.dataBlocks[12], (Bytes{0x03, 0x03, 'a', ' ', 'b', 0x00, 0x03, 0x03, 'c', ',', 'd'}));

  // A bad typed line is named by its line, and nothing of the file is applied.
  std::ofstream(path, std::ios::binary) << "DB11.0=01\ndt DB11.8=2023-02-29T00:00:00\n";
  // Fresh options, since the ones above already hold blocks and could not show that the bad file
  // adds none.
  sim::Options before;
  const auto err = sim::LoadValueFile(path, before);
  ASSERT_TRUE(err);
  // Searching backwards from position 0 can match only at the very start, so a result of 0 means
  // that the message begins with this text; any other outcome is npos. The 2 is the line in the
  // file, counted from 1.
  EXPECT_EQ(err->rfind(path + ":2: bad DATE_AND_TIME value \"DB11.8=2023-02-29T00:00:00\": 2023-02-29 " +
                           "does not exist",
                       0),
            0u)
      << *err;
  // The first line of the file is good by itself, so an empty result shows that the loader did not
  // keep what it had read before the bad line.
  EXPECT_TRUE(before.dataBlocks.empty());
  std::remove(path.c_str());
}

// Each example of the README's table of typed values stores the bytes the table shows, and the
// README's values file loads.
TEST(SimTypes, TheReadmesExamplesHoldTheirBytes) {
  // Ties the option words in the README to their functions. An example whose option has no entry
  // here fails the test, so a new typed option with a row in the README needs one too.
  const std::map<std::string, Apply> byOption = {
      {"string", sim::ApplyString},  {"wstring", sim::ApplyWString}, {"dtl", sim::ApplyDtl},
      {"dt", sim::ApplyDateAndTime}, {"int", sim::ApplyInt},         {"bcd", sim::ApplyBcd},
      {"real", sim::ApplyReal},      {"lreal", sim::ApplyLReal},     {"lint", sim::ApplyLInt},
      {"ulint", sim::ApplyULInt},    {"time", sim::ApplyTime},       {"ltime", sim::ApplyLTime},
      {"s5time", sim::ApplyS5Time},  {"tod", sim::ApplyTod},         {"date", sim::ApplyDate},
      {"char", sim::ApplyChar},      {"wchar", sim::ApplyWChar},     {"bool", sim::ApplyBool}};
  std::ifstream readme(TOLVIMARK_README, std::ios::binary);
  // Without the file the loop would find no example at all, and only the count at the end would
  // fail, without saying why.
  ASSERT_TRUE(readme);
  // Takes a table row whose last cell starts with an option and its entry in code quotes, then a
  // colon and the bytes. The four groups are the option, the address, the values and the hex
  // bytes: for --real DB1.0=1.5 with 3F C0 00 00 they are real, DB1.0, 1.5 and the four pairs. The
  // address needs letters, a number and a dot, so rows of any other shape are passed over.
  const std::regex example(
      "^\\| [^|]+ \\| .* \\| `--([a-z0-9]+) ([A-Z]+[0-9]+\\.[^=`]*)=([^`]*)`: `([0-9A-F ]+)`");
  const std::regex fence("^```");
  std::string valuesFile;
  // Three flags steer one pass over the README: whether the line lies in the simulator's section,
  // whether it is inside the values file, and whether that file's heading has been seen with its
  // code block still to come or still open.
  bool inSection = false, inFile = false, afterFileHeading = false;
  int examples = 0;
  for (std::string line; std::getline(readme, line);) {
    // Only a heading of the second level switches the section. A line starting with three hash
    // signs has no blank in third place and does not match, so subsections stay part of the
    // section around them.
    if (line.rfind("## ", 0) == 0) inSection = line == "## The PLC simulator";
    if (!inSection) continue;
    if (line.rfind("**The counters file**", 0) == 0) afterFileHeading = true;
    // Fences count only once the heading has been seen. The first one opens the values file and
    // the next one closes it and withdraws the flag, so code blocks further down are not
    // collected.
    if (afterFileHeading && std::regex_search(line, fence)) {
      // Tested before inFile is flipped: it is true here only at the closing fence.
      if (inFile) afterFileHeading = false;
      inFile = !inFile;
      // Keeps the fence lines themselves out of the collected file, where the loader would meet
      // them as entries.
      continue;
    }
    // getline strips the line end, and the loader needs one after each entry.
    if (inFile) valuesFile += line + "\n";
    // The match refers into line and does not copy it, so line must stay unchanged until the body
    // has finished with the groups.
    std::smatch m;
    if (!std::regex_search(line, m, example)) continue;
    ++examples;
    const auto apply = byOption.find(m[1]);
    // Has to stop the test, because the iterator is used further down and end() cannot be.
    ASSERT_NE(apply, byOption.end()) << line;
    // Options for this example alone; otherwise the check for exactly one block would count the
    // blocks of earlier examples.
    sim::Options o;
    // Puts the entry together again just as it stands in the README, so the text a reader would
    // copy is what gets parsed.
    const std::string entry = m[2].str() + "=" + m[3].str();
    ASSERT_EQ(apply->second(entry, o), std::nullopt) << line;
    Bytes expected;
    std::istringstream hex(m[4]);
    // The stream splits at blanks, and each pair is read in base 16, so that 0E becomes 14.
    for (std::string pair; hex >> pair;)
      expected.push_back(static_cast<std::uint8_t>(std::stoi(pair, nullptr, 16)));
    // An example must write to one data block. One that wrote to the merkers would leave no block
    // and fail here, before the first block is taken.
    ASSERT_EQ(o.dataBlocks.size(), 1u) << line;
    // The value ends the block; the bytes before it are the new block's 00.
    const Bytes &block = o.dataBlocks.begin()->second;
    // Guards the subtraction below: with a block shorter than the expected bytes, the iterator
    // would land before its beginning.
    ASSERT_GE(block.size(), expected.size()) << line;
    // The start of the value is found from the end, so the address need not be parsed here. A DTL
    // at byte 60 gives a block of 72 bytes, of which the last 12 are compared.
    EXPECT_EQ(Bytes(block.end() - static_cast<std::ptrdiff_t>(expected.size()), block.end()), expected)
        << line;
    // The other half of the block, from its beginning to the value; in the case of a DTL at byte
    // 60 these are 60 bytes.
    EXPECT_TRUE(std::all_of(block.begin(), block.end() - static_cast<std::ptrdiff_t>(expected.size()),
                            [](std::uint8_t b) { return b == 0; }))
        << line;
  }
  // A pattern that no longer fits the README would match nothing and let the loop pass, so the
  // number of examples is fixed. It changes with each row added or taken away. The map above has
  // 18 options, so at least two of them have no example in this form.
  EXPECT_EQ(examples, 16);
  const std::string path = testing::TempDir() + "tolvimark-sim-readme.values";
  std::ofstream(path, std::ios::binary) << valuesFile;
  sim::Options o;
  // Shows that the right code block was collected. An empty or different one might load without an
  // error and prove nothing.
  EXPECT_NE(valuesFile.find("real DB12.0="), std::string::npos) << valuesFile;
  EXPECT_EQ(sim::LoadValueFile(path, o), std::nullopt);
  // Two REALs of four bytes each. 20.5 is 1.28125 times 2 to the 4th, which gives the exponent 131
  // and the bytes 41 A4 00 00. What follows in the block is not compared.
  EXPECT_EQ(Bytes(o.dataBlocks[12].begin(), o.dataBlocks[12].begin() + 8),
            (Bytes{0x41, 0xA4, 0x00, 0x00, 0x41, 0xA8, 0x00, 0x00}));  // 20.5, 21
  std::remove(path.c_str());
}

#ifndef _WIN32
// The tool with the example values of Oven1500.prf and each typed option beside them.
TEST(SimTypes, TheToolServesTheExampleAndItsOptions) {
  const std::string address = Address(kAddresses, 1);
  // The command goes through a shell. The single quotes around the --char entry keep its
  // backslash, which the shell would otherwise remove, turning the escaped comma into a plain
  // separator. The tool is given a lifetime of 2 seconds, and all the reads below have to be done
  // within it. The paths are macros that must expand to string literals, as the one after
  // --counters is joined to its neighbours by the compiler.
  FILE *p =
      popen((std::string(TOLVIMARK_SIM_EXE) + " --address " + address +
             " --lifetime-s 2 --counters " TOLVIMARK_OVEN1500_VALUES
             " --string 'DB20.0:4=Öl' --wstring DB20.6:1=€ --dtl DB20.12=2024-05-17T08:30:00"
             " --dt DB20.24=2024-05-17T08:30:00 --int DB21.0:W=-1200,7 --bcd DB21.4:W=1234"
             " --real DB21.6=21.5 --lreal DB21.10=-0 --lint DB21.18=-2 --ulint DB21.26=1"
             " --time DB21.34=1000 --ltime DB21.38=1 --s5time DB21.46=9990000 --tod DB21.48=00:00:00.001"
             " --date DB21.52=1990-01-02 --char 'DB21.54=a,\\,' --wchar DB21.56=€ --bool DB21.58.7=1,1")
                .c_str(),
            "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {};
  // Waits until the tool has printed a line, so the client does not try to connect before there is
  // anything to connect to. If the tool ends without printing, fgets returns null and the test
  // stops.
  ASSERT_NE(std::fgets(line, sizeof line, p), nullptr);
  EXPECT_STREQ(line, ("tolvimark-sim listening on " + address + ":102\n").c_str());
  S7Object client = Cli_Create();
  ASSERT_EQ(Cli_ConnectTo(client, address.c_str(), 0, 1), 0);
  int rc = -1;
  // Oven1500.prf: DB10.DBD0 as it was, the recipe's STRING[32] from byte 20, the DTL from 60, the
  // LREAL from 72 and the TIME from 80.
  EXPECT_EQ(Read(client, S7AreaDB, 10, 0, 4, rc), (Bytes{0x43, 0x35, 0x80, 0x00}));
  // A STRING[32] takes 34 bytes with its two lengths. The actual length is 18 because the dash is
  // one character and one byte in Windows-1252, although it takes three bytes in the UTF-8 of the
  // values file.
  EXPECT_EQ(Read(client, S7AreaDB, 10, 20, 34, rc),
            Padded({32, 18, 'R', 'y', 'e', ' ', 'b', 'r', 'e', 'a', 'd', ' ',  // "Rye bread – 1200 g",
                    0x96, ' ', '1', '2', '0', '0', ' ', 'g'},                     // the dash in Windows-1252
                   34));
  // One read covers three values that lie side by side: 12 bytes of DTL from 60, 8 of LREAL from
  // 72 and 4 of TIME from 80.
  EXPECT_EQ(Read(client, S7AreaDB, 10, 60, 24, rc),
            (Bytes{0x07, 0xE8, 5, 17, 6, 8, 30, 0, 0x0E, 0xE6, 0xB2, 0x80,  // DTL
                   0x40, 0x97, 0xC3, 0x00, 0x00, 0x00, 0x00, 0x00,          // LREAL 1520.75
                   0x01, 0x2E, 0x1F, 0xC0}));                               // TIME 19800000 ms
  EXPECT_EQ(rc, 0);
  // The four options fill the block without a gap: 6 bytes of STRING[4], 6 of WSTRING[1], 12 of
  // DTL and 8 of DATE_AND_TIME, 32 in all. Öl reaches the tool as three bytes of UTF-8 and is
  // stored as two characters.
  EXPECT_EQ(Read(client, S7AreaDB, 20, 0, 32, rc),
            (Bytes{0x04, 0x02, 0xD6, 'l', 0x00, 0x00,                       // --string
                   0x00, 0x01, 0x00, 0x01, 0x20, 0xAC,                      // --wstring
                   0x07, 0xE8, 5, 17, 6, 8, 30, 0, 0x00, 0x00, 0x00, 0x00,  // --dtl
                   0x24, 0x05, 0x17, 0x08, 0x30, 0x00, 0x00, 0x06}));       // --dt
  EXPECT_EQ(rc, 0);
  // Sixty bytes, from the two words of --int to the second bit of --bool, which lies in byte 59
  // because the list starts at the last bit of byte 58. 1 ms of LTIME is 1000000 ns, so 0F 42 40
  // at its end, and 9990000 ms of S5TIME is 999 times 10 s, so base 3 and 39 99.
  EXPECT_EQ(Read(client, S7AreaDB, 21, 0, 60, rc),
            (Bytes{0xFB, 0x50, 0x00, 0x07,                          // --int, two words
                   0x12, 0x34,                                      // --bcd
                   0x41, 0xAC, 0x00, 0x00,                          // --real
                   0x80, 0,    0,    0,    0,    0,    0,    0,     // --lreal
                   0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE,  // --lint
                   0,    0,    0,    0,    0,    0,    0,    0x01,  // --ulint
                   0x00, 0x00, 0x03, 0xE8,                          // --time
                   0,    0,    0,    0,    0,    0x0F, 0x42, 0x40,  // --ltime
                   0x39, 0x99,                                      // --s5time
                   0x00, 0x00, 0x00, 0x01,                          // --tod
                   0x00, 0x01,                                      // --date
                   'a',  ',',                                       // --char, two
                   0x20, 0xAC,                                      // --wchar
                   0x80, 0x01}));                                   // --bool, bit 7 on
  EXPECT_EQ(rc, 0);
  Cli_Destroy(client);
  // Waits for the tool to end. Nothing here tells it to stop, so it leaves when its lifetime is
  // over, and 0 means that this counts as a normal end.
  EXPECT_EQ(pclose(p), 0);

  // A bad value of each option: exit 2, and the message says what is wrong.
  for (const char *args :
       {"--string DB1.0:300=a", "--wstring DB1.0:1=ab", "--dtl DB1.0=2024-13-01T00:00:00",
        "--dt DB1.0=2024-05-17T08:30", "--int DB1.0:W=32768", "--bcd DB1.0:B=100", "--real DB1.0=1e39",
        "--lreal DB1.0=x", "--lint DB1.0=9223372036854775808", "--ulint DB1.0=-1", "--time DB1.0=1.5",
        "--ltime DB1.0=1.0000001", "--s5time DB1.0=1001", "--tod DB1.0=24:00:00", "--date DB1.0=2169-06-07",
        "--char DB1.0=ab", "--wchar DB1.0=😀", "--bool DB1.0=1", "--real M254=1"}) {
    // The pipe carries only standard output, so standard error is joined to it to catch the
    // message. The lifetime of 1 second limits the wait if the tool should accept a bad value and
    // start serving.
    const std::string command =
        std::string(TOLVIMARK_SIM_EXE) + " --lifetime-s 1 --address " + address + " " + args + " 2>&1";
    FILE *bad = popen(command.c_str(), "r");
    ASSERT_NE(bad, nullptr);
    // Collects everything the tool prints; a message longer than the buffer arrives in pieces and
    // is put together again here.
    std::string out;
    while (std::fgets(line, sizeof line, bad) != nullptr) out += line;
    // Called only after the output has been read to its end, so the tool is not cut off while it
    // still writes.
    const int status = pclose(bad);
    // What pclose returns is a wait status and not the exit code, so it has to be taken apart with
    // the macros. The first one also rules out a tool that was ended by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << args;
    // The message has to be the first thing printed, so this also shows that the tool did not
    // announce itself as listening before it refused the value.
    EXPECT_EQ(out.rfind("tolvimark-sim: bad ", 0), 0u) << args << ": " << out;
  }
}
#endif

// The simulator's text formats: the value entries of its command line
// (--counter, --timer, --data, --db, the typed values from --string to
// --bool, --fail) and of its counters/values file, with the byte addresses
// they name. Each entry fills in some of an Options.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "simulator.h"

namespace tolvimark::sim {

/// Parses "N=HHHH": decimal counter (0..kMaxCounterNumber), hex byte 0 then byte 1 ("12=012C" is 01 2C);
/// error text if bad.
std::optional<std::string> ParseCounter(std::string_view entry, int &number, CounterBytes &bytes);

/// Adds a file of "N=HHHH" lines ('#' and blank lines skipped) to `counters`; errors name file:line.
std::optional<std::string> LoadCounterFile(const std::string &path, std::map<int, CounterBytes> &counters);

/// Parses the byte address of a value or failure entry: "DB10.4", "V4" (= DB1.4), "M10" or
/// "MB10", "E0", "I0", "EB0" or "IB0" (inputs), "A0", "Q0", "AB0" or "QB0" (outputs); offsets are
/// decimal and below the area's size. Error text if bad.
std::optional<std::string> ParseValueAddress(std::string_view text, ByteAddress &address);

/// Sets bytes from "ADDR=HEX": "DB10.4=41AC0000" sets DB10 bytes 4..7 (the block grows to hold
/// them), "M10=FF" merker byte 10. Error text if bad; `options` is then unchanged.
std::optional<std::string> ApplyData(std::string_view entry, Options &options);

/// Declares a data block from "DB10=64": 64 bytes (decimal, 1..65535), zero-filled; a block that
/// is longer already (from ApplyData) stays as it is.
std::optional<std::string> ApplyBlock(std::string_view entry, Options &options);

/// Sets a STRING from "ADDR[:MAX]=TEXT" ("DB10.20:32=Batch 4711"): at ADDR (as ApplyData names it)
/// the maximum length MAX (1..254, default 254), the actual length, then TEXT, given in UTF-8 and
/// stored in Windows-1252, and 00 up to MAX + 2 bytes in all. A character Windows-1252 lacks, or a
/// text longer than MAX, is an error. A data block grows to hold it, as with ApplyData.
std::optional<std::string> ApplyString(std::string_view entry, Options &options);

/// Sets a WSTRING from "ADDR[:MAX]=TEXT": the maximum length MAX (1..16382, default 254) and the
/// actual length as big-endian words, then TEXT in UTF-16BE code units (a character past U+FFFF as a
/// surrogate pair, two units of the length), and 00 up to 2 * MAX + 4 bytes in all.
std::optional<std::string> ApplyWString(std::string_view entry, Options &options);

/// Sets a DTL from "ADDR=YYYY-MM-DDTHH:MM:SS[.fffffffff]" (1970..2262, 0 to 9 decimals): the
/// year as a big-endian word, month, day, weekday (1 = Sunday .. 7 = Saturday), hour, minute and
/// second bytes, then the nanoseconds as a big-endian double word; 12 bytes.
std::optional<std::string> ApplyDtl(std::string_view entry, Options &options);

/// Sets a DATE_AND_TIME from "ADDR=YYYY-MM-DDTHH:MM:SS[.mmm]" (1990..2089, 0 to 3 decimals): the
/// eight BCD bytes of DateAndTime (status_lists.h).
std::optional<std::string> ApplyDateAndTime(std::string_view entry, Options &options);

/// Every typed value below takes a list too, "ADDR=VALUE,VALUE,...": an array, its elements one
/// after the other as a data block lays them out, those of one byte next to each other and every
/// longer one at an even distance (the elements of a STRING[5] are 8 bytes apart; the byte between
/// them keeps what it held). In a list of texts (STRING, WSTRING, CHAR, WCHAR) "\," is a comma of
/// the text and "\\" a backslash; any other backslash stays as it is. The whole array must fit, and
/// a bad element is named by its place ("element 2 of 3: ...").

/// Sets an Int from "ADDR:B=N", "ADDR:W=N" or "ADDR:D=N": two's complement of a byte (-128 to
/// 127), a word or a double word, big-endian.
std::optional<std::string> ApplyInt(std::string_view entry, Options &options);

/// Sets a Bcd from "ADDR:B=N", "ADDR:W=N" or "ADDR:D=N": 2, 4 or 8 BCD digits, two to a byte.
std::optional<std::string> ApplyBcd(std::string_view entry, Options &options);

/// Sets a REAL (4 bytes) or an LREAL (8 bytes) from "ADDR=X", a decimal number with an optional
/// exponent rounded to the nearest value of the type; IEEE 754, big-endian.
std::optional<std::string> ApplyReal(std::string_view entry, Options &options);
std::optional<std::string> ApplyLReal(std::string_view entry, Options &options);

/// Sets an LINT or a ULINT from "ADDR=N": 8 bytes, big-endian, exact to the last digit.
std::optional<std::string> ApplyLInt(std::string_view entry, Options &options);
std::optional<std::string> ApplyULInt(std::string_view entry, Options &options);

/// Sets a TIME from "ADDR=MS", signed milliseconds as a double word.
std::optional<std::string> ApplyTime(std::string_view entry, Options &options);

/// Sets an LTIME from "ADDR=MS[.ffffff]", milliseconds with up to 6 decimals, stored as signed
/// nanoseconds in 8 bytes.
std::optional<std::string> ApplyLTime(std::string_view entry, Options &options);

/// Sets an S5TIME word from "ADDR=MS": three BCD digits times the smallest time base (10 ms,
/// 100 ms, 1 s, 10 s) that holds MS exactly, the base in bits 4 and 5 of the first byte; MS no
/// base holds (1001, or more than 9990000) is an error.
std::optional<std::string> ApplyS5Time(std::string_view entry, Options &options);

/// Sets a TIME_OF_DAY from "ADDR=HH:MM:SS[.mmm]": the milliseconds since midnight as a double word.
std::optional<std::string> ApplyTod(std::string_view entry, Options &options);

/// Sets a DATE from "ADDR=YYYY-MM-DD": the days since 1990-01-01 as an unsigned word, so from
/// 1990-01-01 (0) to 2169-06-06 (65535).
std::optional<std::string> ApplyDate(std::string_view entry, Options &options);

/// Sets a CHAR from "ADDR=C", one character Windows-1252 has, given in UTF-8.
std::optional<std::string> ApplyChar(std::string_view entry, Options &options);

/// Sets a WCHAR from "ADDR=C", one character of one UTF-16 unit (up to U+FFFF), big-endian.
std::optional<std::string> ApplyWChar(std::string_view entry, Options &options);

/// Sets bits from "ADDR.BIT=0|1[,0|1...]" ("DB10.4.0=1,0,1"): from that bit on, 8 to a byte and on
/// into the next bytes; the other bits of those bytes keep theirs.
std::optional<std::string> ApplyBool(std::string_view entry, Options &options);

/// Sets a timer from "N=HHHH" as ParseCounter reads counters ("5=2127": T5 holds 21 27).
std::optional<std::string> ApplyTimer(std::string_view entry, Options &options);

/// Applies one line of a value file: "N=HHHH", "ZN=HHHH" or "CN=HHHH" (counter N),
/// "TN=HHHH" (timer N), "DBn=LEN" (ApplyBlock), "ADDR=HEX" (ApplyData), or a typed value after
/// its word and a blank, the word in either case: "string ENTRY" (ApplyString), "wstring ENTRY"
/// (ApplyWString), "dtl ENTRY" (ApplyDtl), "dt ENTRY" (ApplyDateAndTime), and so on with the words
/// int, bcd, real, lreal, lint, ulint, time, ltime, s5time, tod, date, char, wchar and bool.
std::optional<std::string> ApplyValue(std::string_view entry, Options &options);

/// Makes reads fail: "N", "ZN" or "CN" (counter N), "TN" (timer N), "DBn" (every read of
/// the block), or a byte address (every read touching that byte).
std::optional<std::string> ApplyFailure(std::string_view what, Options &options);

/// Applies a file of ApplyValue lines ('#' and blank lines skipped); a counter or timer given
/// twice is an error; errors name file:line, and then nothing of the file is applied.
std::optional<std::string> LoadValueFile(const std::string &path, Options &options);

/// Parses an operating state: "run", "stop" or "startup", letters in either case.
std::optional<std::string> ParseCpuState(std::string_view text, CpuState &state);

/// Sets the operating state at start from "run", "stop" or "startup".
std::optional<std::string> ApplyState(std::string_view text, Options &options);

/// Sets the shortest and longest scan cycle from "MIN,MAX" in ms ("2,12").
std::optional<std::string> ApplyCycle(std::string_view entry, Options &options);

/// Sets connection counts from KIND=N pairs separated by commas, KIND one of pg, op, s7, basic
/// (in use) or free ("pg=2,s7=1,free=12"); kinds it does not name keep their counts.
std::optional<std::string> ApplyConnections(std::string_view entry, Options &options);

/// Adds a diagnostic entry older than those before it, from "ID=YYYY-MM-DDTHH:MM:SS[.mmm]", the
/// event ID in hex ("4302=2024-05-17T08:30:00.250"); at most kMaxDiagnostics.
std::optional<std::string> ApplyDiagnostic(std::string_view entry, Options &options);

/// Sets the order number: 1 to 20 printable ASCII characters.
std::optional<std::string> ApplyOrderNumber(std::string_view text, Options &options);

/// Sets the firmware version from "V3.2.6" (or "3.2.6"), each number 0 to 255.
std::optional<std::string> ApplyFirmware(std::string_view text, Options &options);

/// Sets how far the PLC's clock is ahead of the host's local time from seconds: a sign, whole
/// seconds and up to three decimals ("3600", "-1.5", "+0.250"), at most kMaxClockOffsetMs either way.
std::optional<std::string> ApplyClockOffset(std::string_view text, Options &options);

/// Makes the CPU refuse a system status list: its ID in hex, "0132", "0x0132" or "W#16#0132".
std::optional<std::string> ApplyRefusedList(std::string_view text, Options &options);

/// Cuts the reply of a list the CPU serves itself short, named as for ApplyRefusedList.
std::optional<std::string> ApplyShortList(std::string_view text, Options &options);

}  // namespace tolvimark::sim

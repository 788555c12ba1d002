// The system status lists the simulated CPU answers itself, built from the
// CpuStatus of its options. Each list's data is what a reply carries after
// the list ID and index: LENTHDR (record length), N_DR (record count), then
// the records; "record byte" k counts from the start of a record, 0-based.
//
//   0x0424, any index    the operating state, one record of 20 bytes: event ID
//                        (0-1: 4302 RUN, 4304 STOP, 4301 STARTUP), FF (2), the
//                        state (3: 08 RUN, 04 STOP, 05 STARTUP), 00 (4-11),
//                        when the state was entered (12-19, DATE_AND_TIME)
//   0x0222, index 1      OB1, one record of 28 bytes: 11 03 01 01 00 00 (0-5),
//                        last cycle = the shortest (6-7), shortest (8-9) and
//                        longest (10-11) cycle in ms, now (12-19), 00 10
//                        (20-21, OB loaded), 00 08 (22-23), 00 (24-27)
//   0x0132, index 1      communication status, one record of 40 bytes: 00 01
//                        (0-1), 1 PG and 1 OP reserved (2-3, 4-5), in use: PG
//                        (6-7), OP (8-9), S7 (12-13), S7 basic (byte 35); free
//                        (14-15), 20 % communication load (18-19), 00 03
//                        (38-39), the rest 00
//   0x0011, any index    identity, three records of 28 bytes, index 0001
//                        (module), 0006 (basic hardware), 0007 (firmware):
//                        index (0-1), order number blank padded (2-21; blanks
//                        for 0007), 00 C0 (22-23), then 00 04 00 01 (24-27),
//                        for 0007 'V' and the three version numbers
//   0x0111, index 1/6/7  the one identity record of that index
//   0x00A0, any index    the diagnostic buffer, newest first, 20 bytes each:
//                        event ID (0-1), 00 (2-11), DATE_AND_TIME (12-19)
//   0x01A0, index n      its n newest entries (fewer if it holds fewer); the
//                        reply names index 0, as a CPU does
//
// DATE_AND_TIME is BCD: year (90..99 = 1990s, 00..89 = 2000s), month, day,
// hour, minute, second, the first two digits of the milliseconds, then the
// last digit and the weekday (1 = Sunday) in one byte.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "simulator.h"

namespace tolvimark::sim {

/// What the CPU answers to the read of one list.
struct ListAnswer {
  /// Not available: error 0xD401 and return code 0x0A, no data.
  bool refused = false;
  /// The index the reply names.
  std::uint16_t index = 0;
  /// LENTHDR, N_DR and the records as sent: the first 6 bytes only for a list in shortLists.
  std::vector<std::uint8_t> data;
};

/// The answer to a read of list `id` with `index`, or nothing where Snap7's server answers
/// with its own fixed data. `state` is the operating state now, entered at `since`.
std::optional<ListAnswer> AnswerStatusList(const CpuStatus &cpu, CpuState state, const DateTime &since,
                                           const DateTime &now, int id, int index);

/// Why these values cannot be served (a number out of its range, too many diagnostic entries,
/// a bad order number or date), or nothing when they can.
std::optional<std::string> CheckCpuStatus(const CpuStatus &cpu);

/// True for the lists AnswerStatusList builds itself (those a short reply can be asked for).
bool ServesStatusList(int id);

/// The day of the week of a date, as DATE_AND_TIME and DTL count it: 1 = Sunday to 7 = Saturday.
int Weekday(int year, int month, int day);

/// True for a date and time DATE_AND_TIME can hold: 1990-01-01 00:00:00.000 to 2089-12-31 23:59:59.999.
bool ValidDateTime(const DateTime &t);

/// The eight bytes of a DATE_AND_TIME.
std::array<std::uint8_t, 8> DateAndTime(const DateTime &t);

/// The host's local time now, plus `offsetMs` milliseconds (the PLC's clock offset).
DateTime LocalNow(long long offsetMs = 0);

}  // namespace tolvimark::sim

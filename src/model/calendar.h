// calendar.h -- the one day count of the proleptic Gregorian calendar that
// the PLC's clock, its diagnostic buffer and every date type are read with.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace tolvimark {

/// Days from 1 January 1970 to the given day (negative before it).
std::int64_t DaysFromCivil(int year, int month, int day);

/// A civil date from its day count since 1 January 1970.
struct CivilDate {
  int year = 1970;
  int month = 1;
  int day = 1;
};
CivilDate CivilFromDays(std::int64_t days);

/// True when `day` is a day of `month` (1 to 12) of `year`.
bool IsDayOfMonth(int year, int month, int day);

/// A date and time and the milliseconds of its second as milliseconds since
/// 1970-01-01T00:00:00 of the same calendar, with no time zone: two local
/// times subtract, one PLC time from another.
std::int64_t MillisecondsFromEpoch(const DateTime& time, int milliseconds = 0);

}  // namespace tolvimark

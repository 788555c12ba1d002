// calendar.cpp -- days to dates and back, after the civil-from-days method:
// years begin on 1 March, so that the leap day is the last day of a year.
#include "model/calendar.h"

namespace tolvimark {

// Converts between dates and day counts, and builds the day check and the millisecond count on
// that. DaysFromCivil and CivilFromDays are inverses: both split time into eras of 400 years, or
// 146097 days, and shift by 719468 days, the distance from 1 March of year 0 to 1 January 1970.
std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = static_cast<std::int64_t>(year) - (month <= 2 ? 1 : 0);
  // Division truncates towards zero, so negative years are lowered first: year -1 belongs to era
  // -1, not 0.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yearOfEra = y - era * 400;
  // Months count from March as 0; for 1 April, (153 * 1 + 2) / 5 gives March's 31 days.
  const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

CivilDate CivilFromDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t dayOfEra = days - era * 146097;
  // Takes out the leap days before dividing, so that the era's last day, 146096, still falls in
  // year 399.
  const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  const auto day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  const auto month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  const auto year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
  return {year, month, day};
}

bool IsDayOfMonth(int year, int month, int day) {
  if (month < 1 || month > 12 || day < 1) return false;
  const int next = month == 12 ? 1 : month + 1;
  const int nextYear = month == 12 ? year + 1 : year;
  // A day past the month's end counts as far as the next month's first or further: 29 February
  // 2023 equals 1 March and is refused.
  return DaysFromCivil(year, month, day) < DaysFromCivil(nextYear, next, 1);
}

std::int64_t MillisecondsFromEpoch(const DateTime& time, int milliseconds) {
  const std::int64_t days = DaysFromCivil(time.year, time.month, time.day);
  return ((days * 24 + time.hour) * 60 + time.minute) * 60000 + time.second * 1000 + milliseconds;
}

}  // namespace tolvimark

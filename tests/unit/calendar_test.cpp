// calendar_test.cpp -- the one day count every date is read with: days to
// dates and back, which days a month has, and milliseconds since 1970.
#include "model/calendar.h"

#include <gtest/gtest.h>

#include <string>

using namespace tolvimark;

TEST(Calendar, DaysAcrossMonthEndsLeapDaysAndNewYear) {
  const struct {
    int year, month, day;
    std::int64_t days;  // since 1970-01-01
  } cases[] = {
      {1970, 1, 1, 0},       {1969, 12, 31, -1},   {1899, 12, 30, -25569},  // the zero date and time
      {1900, 2, 28, -25509}, {1900, 3, 1, -25508},                          // 1900 has no 29 February
      {2000, 2, 28, 11015},  {2000, 2, 29, 11016}, {2000, 3, 1, 11017},     // 2000 has
      {2100, 2, 28, 47540},  {2100, 3, 1, 47541},                           // 2100 has not
      {2023, 2, 28, 19416},  {2023, 3, 1, 19417},  {2024, 2, 29, 19782},   {2024, 3, 1, 19783},
      {2024, 1, 31, 19753},  {2024, 2, 1, 19754},  {2024, 4, 30, 19843},   {2024, 5, 1, 19844},
      {2024, 12, 31, 20088}, {2025, 1, 1, 20089},  {1990, 1, 1, 7305},     {2262, 12, 31, 107015},
  };
  for (const auto& c : cases) {
    const std::string date =
        std::to_string(c.year) + "-" + std::to_string(c.month) + "-" + std::to_string(c.day);
    EXPECT_EQ(DaysFromCivil(c.year, c.month, c.day), c.days) << date;
    const CivilDate back = CivilFromDays(c.days);
    EXPECT_EQ(back.year, c.year) << date;
    EXPECT_EQ(back.month, c.month) << date;
    EXPECT_EQ(back.day, c.day) << date;
    EXPECT_TRUE(IsDayOfMonth(c.year, c.month, c.day)) << date;
  }
}

TEST(Calendar, EveryDayRoundTripsAndFollowsTheDayBefore) {
  // From the zero date and time to the last day a DTL holds.
  CivilDate before = CivilFromDays(DaysFromCivil(1899, 12, 29));
  for (std::int64_t days = DaysFromCivil(1899, 12, 30); days <= DaysFromCivil(2262, 12, 31); ++days) {
    const CivilDate date = CivilFromDays(days);
    ASSERT_EQ(DaysFromCivil(date.year, date.month, date.day), days);
    ASSERT_TRUE(IsDayOfMonth(date.year, date.month, date.day)) << days;
    // The next day of the month, or the first of the next month, or New Year.
    const bool nextDay = date.year == before.year && date.month == before.month && date.day == before.day + 1;
    const bool nextMonth = date.year == before.year && date.month == before.month + 1 && date.day == 1;
    const bool newYear =
        date.year == before.year + 1 && date.month == 1 && date.day == 1 && before.month == 12;
    ASSERT_TRUE(nextDay || nextMonth || newYear) << date.year << "-" << date.month << "-" << date.day;
    before = date;
  }
}

TEST(Calendar, DaysAMonthLacks) {
  const struct {
    int year, month, day;
  } cases[] = {{2023, 2, 29}, {1900, 2, 29},  {2100, 2, 29}, {2024, 2, 30}, {2024, 4, 31}, {2024, 6, 31},
               {2024, 9, 31}, {2024, 11, 31}, {2024, 1, 32}, {2024, 1, 0},  {2024, 0, 1},  {2024, 13, 1}};
  for (const auto& c : cases)
    EXPECT_FALSE(IsDayOfMonth(c.year, c.month, c.day)) << c.year << "-" << c.month << "-" << c.day;
}

TEST(Calendar, MillisecondsFromEpoch) {
  EXPECT_EQ(MillisecondsFromEpoch({1970, 1, 1, 0, 0, 0}, 1), 1);
  EXPECT_EQ(MillisecondsFromEpoch({1969, 12, 31, 23, 59, 59}, 999), -1);
  EXPECT_EQ(MillisecondsFromEpoch({2024, 5, 17, 8, 30, 0}, 250), 1715934600250);
  EXPECT_EQ(MillisecondsFromEpoch({2024, 3, 1, 0, 0, 0}) - MillisecondsFromEpoch({2024, 2, 28, 23, 59, 59}),
            86401000);
}

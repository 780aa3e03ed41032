// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#include "cli/time_stamp.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace p05a {
namespace {

// Converts between microseconds since 1970 and time stamp text carrying an offset from UTC.
// Formatting shifts the moment by the offset, splits it by floor division into days, seconds and
// microseconds, and turns the days into a date; parsing goes the other way and takes the offset
// off again. The date arithmetic is done here in 64-bit integers, and the C library is asked only
// for the local zone's offset.
constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

// Floor division, so that moments before 1970 keep their fraction positive.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a civil date, for any year (proleptic Gregorian calendar).
std::int64_t DaysFromCivil(std::int64_t y, int m, int d) {
  // January and February count as the end of the year before, which puts the leap day last in its
  // year.
  y -= m <= 2;
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yoe = y - era * 400;
  // Days since 1 March: the months before this one take (153 * n + 2) / 5 days, which is 0, 31,
  // 61, 92 for March to June.
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days, and 719468 moves day 0 to 1970-01-01. For 2000-03-01 the
  // era is 5 and the rest 0: 730485 - 719468 = 11017.
  return era * 146097 + doe - 719468;
}

struct Civil {
  std::int64_t year;
  int month;
  int day;
};

// The inverse of DaysFromCivil: day 0 gives era 4, year 369 of it and day 306 from March, which is
// 1970-01-01.
Civil CivilFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. The last term matters on an era's final day:
  // 146096 - 100 + 4 - 1 = 145999 still gives year 399, not 400.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {yoe + era * 400 + (month <= 2), month, day};
}

std::int64_t SecondsOf(const std::tm& t) {
  return DaysFromCivil(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday) * 86400 + t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

}  // namespace

std::string FormatTimeStamp(std::int64_t unixMicroseconds, int utcOffsetSeconds, TimeDigits digits) {
  const std::int64_t local = unixMicroseconds + std::int64_t{utcOffsetSeconds} * kMicrosecondsPerSecond;
  const std::int64_t seconds = FloorDiv(local, kMicrosecondsPerSecond);
  // Never negative, thanks to the floor: -1 microsecond is second -1 and 999999, printed as
  // 23:59:59.999999 at offset 0.
  const std::int64_t micros = local - seconds * kMicrosecondsPerSecond;
  const std::int64_t days = FloorDiv(seconds, 86400);
  const std::int64_t inDay = seconds - days * 86400;
  const Civil date = CivilFromDays(days);
  const bool milli = digits == TimeDigits::Milliseconds;
  // The sign is printed on its own, so hours and minutes come from the magnitude: -12600 gives
  // "-03:30".
  const int offset = utcOffsetSeconds < 0 ? -utcOffsetSeconds : utcOffsetSeconds;
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%0*lld%c%02d:%02d",
                static_cast<long long>(date.year), date.month, date.day, static_cast<int>(inDay / 3600),
                static_cast<int>(inDay % 3600 / 60), static_cast<int>(inDay % 60), milli ? 3 : 6,
                static_cast<long long>(milli ? micros / 1000 : micros), utcOffsetSeconds < 0 ? '-' : '+', offset / 3600,
                offset % 3600 / 60);
  return text;
}

std::optional<std::int64_t> ParseTimeStamp(std::string_view text) {
  // YYYY-MM-DDTHH:MM:SS.fff[fff]+HH:MM
  std::size_t at = 0;
  // Reads exactly this many digits and moves on only if all of them are there.
  auto number = [&](std::size_t digits) -> std::optional<std::int64_t> {
    if (at + digits > text.size()) return std::nullopt;
    std::int64_t value = 0;
    for (std::size_t i = 0; i < digits; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    at += digits;
    return value;
  };
  auto mark = [&](char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
  };
  const auto year = number(4);
  if (!year || !mark('-')) return std::nullopt;
  const auto month = number(2);
  if (!month || !mark('-')) return std::nullopt;
  const auto day = number(2);
  if (!day || !mark('T')) return std::nullopt;
  const auto hour = number(2);
  if (!hour || !mark(':')) return std::nullopt;
  const auto minute = number(2);
  if (!minute || !mark(':')) return std::nullopt;
  const auto second = number(2);
  if (!second || !mark('.')) return std::nullopt;
  const std::size_t fractionStart = at;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  const std::size_t fractionDigits = at - fractionStart;
  if (fractionDigits != 3 && fractionDigits != 6) return std::nullopt;
  // The digits were counted first, as only 3 or 6 will do; now they are read, and number cannot
  // fail on them.
  at = fractionStart;
  std::int64_t micros = *number(fractionDigits);
  if (fractionDigits == 3) micros *= 1000;
  if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
  const bool behind = text[at++] == '-';
  const auto offsetHours = number(2);
  if (!offsetHours || !mark(':')) return std::nullopt;
  const auto offsetMinutes = number(2);
  if (!offsetMinutes || at != text.size()) return std::nullopt;
  // Second 60 is let through for a leap second and counts as the first second of the next minute.
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60 ||
      *offsetHours > 23 || *offsetMinutes > 59)
    return std::nullopt;
  const std::int64_t offset = (*offsetHours * 3600 + *offsetMinutes * 60) * (behind ? -1 : 1);
  const std::int64_t local = DaysFromCivil(*year, static_cast<int>(*month), static_cast<int>(*day)) * 86400 +
                             *hour * 3600 + *minute * 60 + *second;
  // Local time is ahead of UTC by the offset, so it is subtracted: 15:46 at -03:00 becomes 18:46
  // UTC.
  return (local - offset) * kMicrosecondsPerSecond + micros;
}

int LocalUtcOffset(std::int64_t unixMicroseconds) {
  const std::time_t seconds = static_cast<std::time_t>(FloorDiv(unixMicroseconds, kMicrosecondsPerSecond));
  std::tm local{};
  std::tm utc{};
#ifdef _WIN32
  // The Windows calls take the result first and the time second, the reverse of the POSIX ones.
  localtime_s(&local, &seconds);
  gmtime_s(&utc, &seconds);
#else
  localtime_r(&seconds, &local);
  gmtime_r(&seconds, &utc);
#endif
  // Both broken-down times read as if they were UTC: their difference is the zone's offset.
  return static_cast<int>(SecondsOf(local) - SecondsOf(utc));
}

// The offset is looked up for the moment itself, not for now, so an old stamp keeps the offset of
// its own season.
std::string LocalTimeStamp(std::int64_t unixMicroseconds, TimeDigits digits) {
  return FormatTimeStamp(unixMicroseconds, LocalUtcOffset(unixMicroseconds), digits);
}

std::int64_t NowMicroseconds() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace p05a

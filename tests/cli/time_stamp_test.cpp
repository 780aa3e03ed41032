// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
// The time stamps of every printed line: moments written at an offset, and the local offset itself.
#include "cli/time_stamp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

using p05a::TimeDigits;

// One row of the table: a moment in microseconds since the Unix epoch, the offset in seconds east
// of UTC (negative to the west), the digits kept, and the exact text expected.
struct StampCase {
  const char* name;
  std::int64_t unixMicroseconds;
  int offsetSeconds;
  TimeDigits digits;
  const char* text;
};

// The suite is instantiated without a name generator, so its tests are numbered; this puts the
// row's name beside the number when gtest prints the parameter.
void PrintTo(const StampCase& c, std::ostream* os) { *os << c.name; }

class StampTable : public ::testing::TestWithParam<StampCase> {};

TEST_P(StampTable, WritesTheMomentAtTheOffset) {
  const StampCase& c = GetParam();
  EXPECT_EQ(p05a::FormatTimeStamp(c.unixMicroseconds, c.offsetSeconds, c.digits), c.text);
}

// 2026-12-16T18:46:00.331123 UTC, and the last microsecond of 2024's leap day.
constexpr std::int64_t kMoment = 1797446760331123;
// One microsecond more would be 1 March, so a carry or rounding error changes the date as well as
// the time.
constexpr std::int64_t kLeapDayEnd = 1709251199999999;

// The added 800 gives .331923, which rounding would turn into .332. At +05:45, 18:46 becomes 00:31
// of the next day. For -1, division toward zero would leave second 0 and a negative fraction; the
// row needs second -1 with 999999.
INSTANTIATE_TEST_SUITE_P(Cases, StampTable,
                         ::testing::Values(StampCase{"EpochIsPlusZeroNotZ", 0, 0, TimeDigits::Microseconds,
                                                     "1970-01-01T00:00:00.000000+00:00"},
                                           StampCase{"MillisecondsCutNotRounded", kMoment + 800, -3 * 3600,
                                                     TimeDigits::Milliseconds, "2026-12-16T15:46:00.331-03:00"},
                                           StampCase{"MicrosecondsWestOfUtc", kMoment, -3 * 3600,
                                                     TimeDigits::Microseconds, "2026-12-16T15:46:00.331123-03:00"},
                                           StampCase{"OffsetWithMinutes", kMoment, 5 * 3600 + 45 * 60,
                                                     TimeDigits::Microseconds, "2026-12-17T00:31:00.331123+05:45"},
                                           StampCase{"NegativeOffsetWithMinutes", kMoment, -(9 * 3600 + 30 * 60),
                                                     TimeDigits::Microseconds, "2026-12-16T09:16:00.331123-09:30"},
                                           StampCase{"LeapDay", kLeapDayEnd, 0, TimeDigits::Microseconds,
                                                     "2024-02-29T23:59:59.999999+00:00"},
                                           StampCase{"IntoTheNextMonthEastward", kLeapDayEnd, 3600,
                                                     TimeDigits::Microseconds, "2024-03-01T00:59:59.999999+01:00"},
                                           StampCase{"BeforeTheEpochTheFractionStaysPositive", -1, 0,
                                                     TimeDigits::Microseconds, "1969-12-31T23:59:59.999999+00:00"}));

// The zone comes from TZ: POSIX rules need no zone files, and one with summer time shows the
// offset is taken at the moment, not once.
#ifndef _WIN32
class LocalZone : public ::testing::Test {
 protected:
  void Use(const char* zone) {
    // The C library may keep the zone it read earlier, so tzset must follow each change of TZ.
    setenv("TZ", zone, 1);
    tzset();
  }
  void TearDown() override {
    // An unset TZ means the system's zone while an empty one does not, so the two are restored
    // differently.
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  // Read when the fixture is constructed, before the test body changes TZ, and copied because
  // setenv may invalidate getenv's pointer.
  std::optional<std::string> saved_ = std::getenv("TZ") ? std::optional<std::string>(std::getenv("TZ")) : std::nullopt;
};

TEST_F(LocalZone, OffsetFollowsTheZoneAndItsSummerTime) {
  // POSIX counts offsets west of UTC as positive, so 3 here means -03:00; the angle brackets allow
  // a sign and digits in the zone's name.
  Use("<-03>3");
  EXPECT_EQ(p05a::LocalUtcOffset(kMoment), -3 * 3600);
  EXPECT_EQ(p05a::LocalTimeStamp(kMoment, TimeDigits::Microseconds), "2026-12-16T15:46:00.331123-03:00");
  Use("CET-1CEST,M3.5.0,M10.5.0/3");
  EXPECT_EQ(p05a::LocalUtcOffset(kMoment), 3600);
  // 2026-07-01T12:00:00 UTC, in summer time.
  EXPECT_EQ(p05a::LocalTimeStamp(1782907200000000, TimeDigits::Milliseconds), "2026-07-01T14:00:00.000+02:00");
}
#endif

}  // namespace

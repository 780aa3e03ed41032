// SPDX-FileCopyrightText: 2026 The P05a tools authors
// SPDX-License-Identifier: MIT
#pragma once
// The time stamps p05a prints: local time, ISO 8601 with the offset from UTC, so that a line means
// one moment anywhere ("2026-12-16T15:46:00.331-03:00"). No Qt here.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace p05a {

// Digits after the second: read's and scale's lines carry milliseconds, the monitor's microseconds.
enum class TimeDigits { Milliseconds = 3, Microseconds = 6 };

// A moment given in microseconds since 1970 (UTC), written at the given offset from UTC in seconds.
// The offset is always written as "+HH:MM" or "-HH:MM", never "Z", so every line has one shape.
std::string FormatTimeStamp(std::int64_t unixMicroseconds, int utcOffsetSeconds, TimeDigits digits);
// The moment a time stamp of FormatTimeStamp's shape stands for, with 3 or 6 digits after the
// second, in microseconds since 1970 (UTC); none for any other text.
std::optional<std::int64_t> ParseTimeStamp(std::string_view text);
// The local time zone's offset from UTC at that moment, summer time included.
int LocalUtcOffset(std::int64_t unixMicroseconds);
// The moment in local time.
std::string LocalTimeStamp(std::int64_t unixMicroseconds, TimeDigits digits);
// The system clock now, in microseconds since 1970.
std::int64_t NowMicroseconds();

}  // namespace p05a
